#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QMdiArea(&window));
    window.setWindowTitle(QStringLiteral("Halvex Master"));
    window.showMaximized();
    return app.exec();
}
