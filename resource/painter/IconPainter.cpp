// Draws the program's icons into resource/. Run by hand when an icon changes:
//   g++ -std=c++17 -fPIC IconPainter.cpp $(pkg-config --cflags --libs Qt5Gui) -o icon-painter
//   QT_QPA_PLATFORM=offscreen ./icon-painter <resource folder>
// Every icon is a simple drawing of our own: a coloured badge with a short
// label, or a plain shape for the small state icons.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <functional>

namespace {

// Side of the square canvas in pixels. The badge, its label box and the half turn in arrow() are
// computed from it, while the other shapes use fixed coordinates on a 32 pixel grid, so a new
// value would not scale them.
constexpr int Size = 32;

using Draw = std::function<void(QPainter&)>;

// The font height follows the label length and is set in pixels: up to two characters get
// pointSize + 3, so 14 by default, and three or more get pointSize - 1, so 10, which keeps a label
// such as "VCI" within the badge.
void badge(QPainter& p, const QColor& colour, const QString& label, int pointSize = 11) {
    p.setPen(QPen(colour.darker(140), 1.5));
    p.setBrush(colour);
    // The inset of 2 leaves room for the outline, which straddles the edge: half of the 1.5 wide
    // pen lies outside, so 1.25 pixels stay clear.
    p.drawRoundedRect(QRectF(2, 2, Size - 4, Size - 4), 6, 6);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(label.size() > 2 ? pointSize - 1 : pointSize + 3);
    p.setFont(font);
    // Text takes its colour from the pen, so the outline pen has to be replaced after the badge is
    // drawn.
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, Size, Size), Qt::AlignCenter, label);
}

// A disc 20 pixels wide from 6 to 26, so its centre is (16, 16). The outline is derived from the
// fill, so a caller picks a single colour.
void circle(QPainter& p, const QColor& fill) {
    p.setPen(QPen(fill.darker(160), 2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(6, 6, 20, 20));
}

// Also drawn by window() on top of its frame, so a change here alters the open-window icons too.
void play(QPainter& p) {
    p.setPen(QPen(QColor(30, 110, 40), 1.5));
    p.setBrush(QColor(60, 170, 70));
    p.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(27, 16), QPointF(8, 27)}));
}

// The square runs from 7 to 25 on both axes, which centres it on 16.
void stopSquare(QPainter& p) {
    p.setPen(QPen(QColor(140, 30, 30), 1.5));
    p.setBrush(QColor(205, 55, 55));
    p.drawRoundedRect(QRectF(7, 7, 18, 18), 3, 3);
}

// The horizontal bar is common to both signs and the vertical one turns minus into plus. Round
// caps add half the pen width at each end, so a bar from 7 to 25 covers 4.5 to 27.5.
void plusMinus(QPainter& p, const QColor& colour, bool plus) {
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    if (plus)
        p.drawLine(QPointF(16, 7), QPointF(16, 25));
}

// Draws lines only and fills nothing, so window() can put it over its frame without hiding the
// frame.
void cross(QPainter& p, const QColor& colour) {
    p.setPen(QPen(colour, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(24, 24));
    p.drawLine(QPointF(24, 8), QPointF(8, 24));
}

void magnifier(QPainter& p) {
    p.setPen(QPen(QColor(40, 80, 150), 3.5));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QRectF(4, 4, 17, 17));
    p.setPen(QPen(QColor(40, 80, 150), 5, Qt::SolidLine, Qt::RoundCap));
    // The lens has its centre at 12.5 and a radius of 8.5, so its rim meets the diagonal near
    // 18.5. Starting the handle at 19 makes the two wide strokes join.
    p.drawLine(QPointF(19, 19), QPointF(27, 27));
}

// The shackle is drawn before the body, so the body covers the lower ends of a closed shackle: its
// legs reach y 15 and the body starts at 14.
void padlock(QPainter& p, bool open) {
    p.setPen(QPen(QColor(90, 90, 90), 3));
    // drawPath() fills as well as strokes when a brush is set, so the brush is cleared to keep the
    // shackle hollow.
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(10, 15);
    shackle.lineTo(10, 10);
    // Angles count counter-clockwise from three o'clock, so 180 with a sweep of -180 goes from the
    // left over the top to the right. arcTo() first joins the current point (10, 10) to the start
    // of the arc at (10, 9).
    shackle.arcTo(QRectF(10, 3, 12, 12), 180, -180);
    shackle.lineTo(22, open ? 8 : 15);
    // Open, the whole shackle is lifted by 2: the short right leg ends at y 6, clear of the body,
    // while the left one ends at 13 and still touches it through the pen's square cap.
    p.drawPath(open ? shackle.translated(0, -2) : shackle);
    p.setPen(QPen(QColor(150, 110, 20), 1.5));
    p.setBrush(open ? QColor(120, 190, 90) : QColor(230, 180, 40));
    p.drawRoundedRect(QRectF(6, 14, 20, 15), 3, 3);
}

// One upward shape serves the four move icons. Down is the same shape after a half turn, and toEnd
// adds a bar beyond the tip.
void arrow(QPainter& p, bool up, bool toEnd, const QColor& colour) {
    // Paired with restore() below, so the turn, pen and brush do not carry over into later
    // drawing.
    p.save();
    if (!up) {
        // Together with the rotation this maps (x, y) to (32 - x, 32 - y), so the tip at (16, 6)
        // lands on (16, 26). With the two calls swapped, the shape would end up at negative
        // coordinates, outside the image.
        p.translate(Size, Size);
        p.rotate(180);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(16, 6), QPointF(27, 18), QPointF(20, 18), QPointF(20, 28), QPointF(12, 28),
                             QPointF(12, 18), QPointF(5, 18)}));
    // The bar covers y 2 to 5, just above the tip at 6. Drawn inside the same transform, it falls
    // below the tip for a downward arrow.
    if (toEnd)
        p.drawRect(QRectF(5, 2, 22, 3));
    p.restore();
}

void chevron(QPainter& p, bool down = true) {
    p.setPen(QPen(QColor(80, 80, 80), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (down)
        p.drawPolyline(QPolygonF({QPointF(7, 12), QPointF(16, 21), QPointF(25, 12)}));
    else
        p.drawPolyline(QPolygonF({QPointF(7, 20), QPointF(16, 11), QPointF(25, 20)}));
}

void refreshArc(QPainter& p) {
    p.setPen(QPen(QColor(40, 130, 60), 4, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc() counts in sixteenths of a degree, counter-clockwise from three o'clock. Starting
    // at 90 degrees and sweeping 270 runs over the left and bottom to three o'clock and leaves the
    // upper right quarter open for the arrow head.
    p.drawArc(QRectF(6, 6, 20, 20), 90 * 16, 270 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 130, 60));
    p.drawPolygon(QPolygonF({QPointF(14, 1), QPointF(22, 6), QPointF(14, 11)}));
}

// Painting order matters: the white frame comes first, then the strip over its top 5 pixels, then
// the symbol. The flag picks both the strip colour and the symbol.
void window(QPainter& p, bool open) {
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 6, 24, 20));
    p.setBrush(open ? QColor(60, 140, 220) : QColor(200, 60, 60));
    p.drawRect(QRectF(4, 6, 24, 5));
    if (open)
        play(p);
    else
        cross(p, QColor(200, 60, 60));
}

void check(QPainter& p) {
    p.setPen(QPen(QColor(40, 130, 60), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(6, 17), QPointF(13, 24), QPointF(26, 8)}));
}

// The name is relative to the folder and may hold a subfolder, as in "vci/vci.png". Returns false
// when the image could not be written.
bool paintPng(const QString& folder, const QString& name, const Draw& draw) {
    QImage image(Size, Size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so this fill has to come before any drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter);
    // Ends the painting before the image is read, since the painter object itself lives until the
    // function returns.
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    // The result is not needed here: a folder that could not be made shows up as a failed write
    // below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The ending of the name picks the format, with PNG for anything but ".ico". Writing ICO
    // depends on Qt's ico image plugin, and without it write() returns false.
    if (name.endsWith(QLatin1String(".ico"))) {
        QImageWriter writer(path, "ico");
        return writer.write(image);
    }
    return image.save(path, "PNG");
}

} // namespace

// Exit codes: 0 when the icons were written, 1 when at least one failed, 2 when the folder
// argument is missing.
int main(int argc, char** argv) {
    // Has to exist before a badge is drawn, because Qt's font handling needs an application
    // object.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: icon-painter <resource folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QColor blue(45, 110, 190), green(50, 150, 80), orange(220, 130, 30), purple(120, 70, 170),
        teal(20, 140, 140), grey(110, 110, 120), red(190, 60, 60), navy(30, 60, 120);
    // Captures by value, because the returned drawing runs later, when the arguments of this call
    // are gone.
    const auto b = [](QColor c, QString t) { return [c, t](QPainter& p) { badge(p, c, t); }; };

    // Each entry pairs a path below the folder with its drawing. Names must stay unique, as a
    // later entry would overwrite an earlier file; drawings may repeat, so that two icons that
    // look alike can still change separately.
    const std::vector<std::pair<QString, Draw>> icons = {
        {"logo.ico", b(navy, "HX")},
        {"master.png", b(navy, "HX")},
        {"version.png", b(grey, "i")},
        {"vci/vci.png", b(blue, "VCI")},
        {"ethernet/ethernet.png", b(teal, "ETH")},
        {"psi5/psi5.png", b(purple, "P5")},
        {"sent/sent.png", b(orange, "SE")},
        {"vci/vci_open.png", [](QPainter& p) { window(p, true); }},
        {"vci/vci_close.png", [](QPainter& p) { window(p, false); }},
        {"vci/vci_view.png", b(blue, "V")},
        {"vci/vci_view_add.png", b(blue, "V+")},
        {"vci/vci_view_reset.png", b(blue, "V#")},
        {"vci/vci_view_close.png", b(red, "Vx")},
        {"vci/vci_send.png", b(green, "S")},
        {"vci/can_send.png", b(green, "CAN")},
        {"vci/dbc_send.png", b(green, "DBC")},
        {"vci/lin_send.png", b(teal, "LIN")},
        {"vci/ldf_send.png", b(teal, "LDF")},
        {"vci/vci_diagnose.png", b(purple, "D")},
        {"vci/vci_uds.png", b(purple, "UDS")},
        {"vci/vci_obd.png", b(purple, "OBD")},
        {"vci/vci_tester.png", b(orange, "T")},
        {"vci/dcu_test.png", b(orange, "DCU")},
        {"vci/vci_tools.png", b(grey, "X")},
        {"vci/blf_convert.png", b(grey, "BLF")},
        {"vci/vci_switch.png", b(grey, "SW")},
        {"vci/psi5_can.png", b(purple, "PSI")},
        {"vci/can_signal.png", b(blue, "CS")},
        {"vci/lin_signal.png", b(teal, "LS")},
        {"vci/device_config.png", b(navy, "DEV")},
        {"analysis.png", b(blue, "A")},
        {"settings.png", b(grey, "S")},
        {"busload.png", b(orange, "%")},
        {"electronics.png", b(grey, "ECU")},
        {"collector.png", b(teal, "COL")},
        {"ev_car.png", b(orange, "SNT")},
        {"time.png", b(navy, "T")},
        {"log.png", b(grey, "LOG")},
        {"light_on.png", [=](QPainter& p) { circle(p, QColor(60, 200, 80)); }},
        {"light_off.png", [=](QPainter& p) { circle(p, QColor(170, 170, 170)); }},
        {"channel_start.png", [](QPainter& p) { play(p); }},
        {"channel_stop.png", [](QPainter& p) { stopSquare(p); }},
        {"open_window.png", [](QPainter& p) { window(p, true); }},
        {"close_window.png", [](QPainter& p) { window(p, false); }},
        {"search.png", [](QPainter& p) { magnifier(p); }},
        {"add.png", [=](QPainter& p) { plusMinus(p, green, true); }},
        {"single_add.png", [=](QPainter& p) { plusMinus(p, green, true); }},
        {"delete.png", [=](QPainter& p) { plusMinus(p, red, false); }},
        {"single_delete.png", [=](QPainter& p) { plusMinus(p, red, false); }},
        {"clear.png", [=](QPainter& p) { cross(p, red); }},
        {"expand.png", [](QPainter& p) { chevron(p); }},
        {"collapse.png", [](QPainter& p) { chevron(p, false); }},
        {"select.png", [](QPainter& p) { check(p); }},
        {"lock.png", [](QPainter& p) { padlock(p, false); }},
        {"unlock.png", [](QPainter& p) { padlock(p, true); }},
        {"refresh.png", [](QPainter& p) { refreshArc(p); }},
        {"move_top.png", [=](QPainter& p) { arrow(p, true, true, blue); }},
        {"move_up.png", [=](QPainter& p) { arrow(p, true, false, blue); }},
        {"move_down.png", [=](QPainter& p) { arrow(p, false, false, blue); }},
        {"move_bottom.png", [=](QPainter& p) { arrow(p, false, true, blue); }},
        {"pause.png", b(grey, "II")},
        {"resume.png", [](QPainter& p) { play(p); }},
        {"record.png", [=](QPainter& p) { circle(p, red); }},
        {"save.png", b(navy, "SV")},
        {"copy.png", b(grey, "CP")},
        {"filter.png", b(teal, "F")},
        {"y_axis.png", b(blue, "Y")},
        {"dbc_import.png", b(green, "DBC")},
        {"ldf_import.png", b(teal, "LDF")},
        {"all_checked.png", [](QPainter& p) { check(p); }},
        {"all_unchecked.png", [=](QPainter& p) { circle(p, QColor(170, 170, 170)); }},
        {"single_send.png", b(green, ">")},
        {"import_file.png", b(navy, "IN")},
        {"start.png", [](QPainter& p) { play(p); }},
        {"stop.png", [](QPainter& p) { stopSquare(p); }},
        {"export_file.png", b(navy, "OUT")},
        {"sequence_send_start.png", b(green, "SEQ")},
        {"sequence_send_stop.png", b(red, "SEQ")},
        {"period_send_start.png", b(green, "PER")},
        {"period_send_stop.png", b(red, "PER")},
        {"broadcast.png", b(purple, "ALL")},
        {"message.png", b(teal, "PDU")},
        {"can_collector/temperature.png", b(red, "T")},
        {"can_collector/voltage.png", b(blue, "V")},
        {"can_collector/current.png", b(orange, "A")},
        {"can_collector/frequency.png", b(purple, "Hz")},
        {"file.png", b(grey, "F")},
        {"dbc_file.png", b(green, "DBC")},
        {"merge_document.png", b(green, "M")},
        {"id.png", b(navy, "ID")},
        {"start_square.png", [](QPainter& p) { play(p); }},
        {"stop_square.png", [](QPainter& p) { stopSquare(p); }},
        {"flow_chart.png", b(teal, "MOD")},
        {"device.png", b(navy, "DEV")},
        {"tree.png", b(teal, "TR")},
        {"data_config.png", b(blue, "BND")},
        {"signal.png", b(blue, "SIG")},
        {"visible.png", b(green, "Y")},
        {"hidden.png", b(grey, "Y")},
        {"start_time.png", [](QPainter& p) { play(p); }},
        {"stop_time.png", [](QPainter& p) { stopSquare(p); }},
        {"scroll_enable.png", b(blue, "Z")},
        {"scroll_disable.png", b(grey, "Z")},
        {"reset.png", [](QPainter& p) { refreshArc(p); }},
        {"slider.png", b(grey, "CFG")},
        {"detector.png", b(purple, "SL")},
        {"edit_finished.png", b(red, "EEP")},
    };
    // A failed icon is reported and counted but does not stop the ones after it.
    int failures = 0;
    for (const auto& [name, draw] : icons) {
        if (!paintPng(out, name, draw)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
