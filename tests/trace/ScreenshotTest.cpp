// Pictures of the recording windows, for review. Offscreen in the suite
// (the picture is checked, not kept); scripts/screenshots.sh runs this under
// Xvfb and keeps the PNG files in HX_SCREENSHOT_DIR.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>

#include "TraceTestUtil.h"
#include "trace/CANLoggerWindow.h"
#include "trace/LINLoggerWindow.h"

namespace {

void shoot(QWidget& window, const QString& name) {
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 600);
    QTemporaryDir scratch;
    const QByteArray target = qgetenv("HX_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath(name), "PNG"));
}

} // namespace

TEST(Screenshots, RecordingWindows) {
    Common::CANLoggerWindow can;
    can.findChild<QLineEdit*>("pathEdit")->setText("/home/bench/logs/can_recording.asc");
    shoot(can, "can_recording_window.png");

    TraceTest::PrivateSettingsStore store;
    Common::LINLoggerWindow lin;
    lin.resize(lin.sizeHint().expandedTo(QSize(640, 560)));
    lin.findChild<QLineEdit*>("pathEdit")->setText("/home/bench/logs/lin_recording.asc");
    shoot(lin, "lin_recording_window.png");
}
