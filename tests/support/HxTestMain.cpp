// Test entry shared by every test binary: owns the QApplication, runs
// offscreen, fixes the locale and works in a scratch folder of its own.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Discovery runs the binary outside CTest's ENVIRONMENT, so set these here.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::setlocale(LC_ALL, "C.UTF-8");
    // Nothing a test does may reach the network: start-up scans stay off.
    setenv("HXVCI_STARTUP_SCAN", "0", 0);

    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("HXMasterTests"));
    QCoreApplication::setApplicationName(QStringLiteral("HXMasterTests"));

    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/hxtest-XXXXXX"));
    if (work.isValid())
        QDir::setCurrent(work.path());

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
