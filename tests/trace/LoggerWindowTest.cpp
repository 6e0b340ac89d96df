/*
 * Drives the CAN and LIN recording windows through their widgets, found by object name, and checks
 * what they display, what they store and what reaches the disk. A recording test sets the path
 * edit, starts, feeds records through logMessage, stops and reads the file back. Dialogs are
 * answered and inspected through a ScriptedUiPrompt that is created before the action that raises
 * them. LIN windows read and write settings, so their tests declare a PrivateSettingsStore ahead
 * of the window, which makes the store outlive it. The closing tests hold the preview text against
 * a file recorded from the same records.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <fcntl.h>
#include <unistd.h>

#include "HxTestSupport.h"
#include "TraceTestUtil.h"
#include "hxcommon/UiPrompt.h"
#include "trace/CANLogger.h"
#include "trace/CANLoggerWindow.h"
#include "trace/LINLogger.h"
#include "trace/LINLoggerWindow.h"
#include "trace/LoggerWindowBase.h"

using namespace Common;
using Kind = Common::UiPrompt::Kind;

namespace {

// Records a failure that carries the object name when the widget is missing. The check is an
// EXPECT because the ASSERT macros can only be used in functions returning void.
template <typename T>
T* child(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Tries a line edit first, then a label, then a push button, so that one call reads whichever
// widget bears the name. An unknown name fails the test and yields an empty string.
QString text(QWidget& window, const char* name) {
    if (auto* edit = window.findChild<QLineEdit*>(name))
        return edit->text();
    if (auto* label = window.findChild<QLabel*>(name))
        return label->text();
    if (auto* button = window.findChild<QPushButton*>(name))
        return button->text();
    ADD_FAILURE() << name;
    return {};
}

} // namespace

TEST(CanLoggerWindow, StartsFromTheDefaults) {
    CANLoggerWindow window;
    EXPECT_EQ(window.windowTitle(), "CAN Logger");
    EXPECT_EQ(window.size(), QSize(640, 480));
    // The default path is built from the working directory, so the expected value is computed here
    // instead of being a fixed string.
    EXPECT_EQ(text(window, "pathEdit"), QDir::currentPath() + "/logs/can_recording.asc");
    EXPECT_EQ(child<QComboBox>(window, "formatCombo")->currentIndex(), 0);
    EXPECT_EQ(child<QSpinBox>(window, "sizeSpin")->value(), 10);
    EXPECT_TRUE(child<QCheckBox>(window, "errorFramesCheck")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(window, "extraInfoCheck")->isChecked());
    EXPECT_EQ(text(window, "statusLabel"), "Ready - Timestamp format controlled by global settings");
    const QString preview = text(window, "previewLabel");
    // The newlines on both sides pin the whole line. Without the leading one, "no internal events
    // logged" would match as well.
    EXPECT_TRUE(preview.contains("\ninternal events logged\n"));
    EXPECT_FALSE(preview.contains("Index"));
    EXPECT_TRUE(preview.endsWith("End TriggerBlock"));
    EXPECT_TRUE(child<QPushButton>(window, "startButton")->isEnabled());
    // Outside a recording logMessage returns false, which tells the caller that the record was not
    // taken.
    EXPECT_FALSE(window.logMessage(TraceTest::canMessage(0, 1, {})));
}

TEST(CanLoggerWindow, FormatChangeFollowsWithTheExtensionDescriptionAndPreview) {
    CANLoggerWindow window;
    auto* format = child<QComboBox>(window, "formatCombo");
    auto* path = child<QLineEdit>(window, "pathEdit");
    // A known path is set before the switch so that the change of extension can be seen in
    // isolation: only the suffix moves, from .asc to .csv and back again.
    path->setText("logs/x.asc");
    format->setCurrentIndex(1);
    EXPECT_EQ(path->text(), "logs/x.csv");
    EXPECT_EQ(text(window, "formatDescription"), "CSV format, can be opened with Excel or data analysis tools");
    EXPECT_TRUE(text(window, "previewLabel").startsWith("Timestamp,Channel,ID,Dir,Type,DLC,Data,Flags\n"));
    format->setCurrentIndex(0);
    EXPECT_EQ(path->text(), "logs/x.asc");

    // The comparison of extensions ignores case, so .ASC already suits the ASC format and is left
    // exactly as typed.
    EXPECT_EQ(pathForFormat("logs/x.ASC", false), "logs/x.ASC");
    // Another extension is replaced, and a bare file name comes back with its folder spelled out
    // as "./".
    EXPECT_EQ(pathForFormat("x.log", true), "./x.csv");
    // An empty path must stay empty. Otherwise a mere change of format would produce a file name
    // the user never entered.
    EXPECT_EQ(pathForFormat("", true), "");
}

TEST(CanLoggerWindow, RecordsWhatTheViewPassesAndShowsTheState) {
    QTemporaryDir dir;
    CANLoggerWindow window;
    auto* path = child<QLineEdit>(window, "pathEdit");
    // The folder rec does not exist yet, so this recording works only if starting it also creates
    // the missing folder.
    path->setText(dir.filePath("rec/can.asc"));
    child<QSpinBox>(window, "sizeSpin")->setValue(0);
    child<QPushButton>(window, "startButton")->click();
    ASSERT_TRUE(window.isRecording());
    // The CAN window shows just the file name here, whereas the LIN window shows the full path.
    EXPECT_EQ(text(window, "statusLabel"), "Recording to: can.asc");
    EXPECT_EQ(text(window, "startButton"), "Stop Recording");
    EXPECT_FALSE(path->isEnabled());
    EXPECT_TRUE(window.logMessage(TraceTest::canMessage(1, 0x123, {1, 2})));
    child<QPushButton>(window, "startButton")->click();
    EXPECT_FALSE(window.isRecording());
    EXPECT_TRUE(path->isEnabled());
    EXPECT_TRUE(child<QPushButton>(window, "openButton")->isEnabled());
    const QStringList lines = TraceTest::readLines(dir.filePath("rec/can.asc"));
    // Six header lines, one record and the closing line make eight, which puts the record at index
    // 6. Its timestamp of 1 microsecond prints as 0.000000 because the first record sets the time
    // origin, and channel index 0 prints as 1.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[6], "0.000000 1 123 Rx d 2 01 02");

    ScriptedUiPrompt prompt;
    child<QPushButton>(window, "openButton")->click();
    ASSERT_EQ(prompt.count(Kind::OpenUrl), 1);
    EXPECT_EQ(prompt.last(Kind::OpenUrl)->text, QUrl::fromLocalFile(dir.filePath("rec/can.asc")).toString());
}

TEST(CanLoggerWindow, AStartThatFailsShowsTheReasonAndStaysIdle) {
    QTemporaryDir dir;
    // A plain file sits where the path needs a folder. Opening afile/x.asc therefore fails for
    // every user, which a test based on permissions could not promise when run as root.
    QFile blocker(dir.filePath("afile"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScriptedUiPrompt prompt;
    CANLoggerWindow window;
    child<QLineEdit>(window, "pathEdit")->setText(dir.filePath("afile/x.asc"));
    window.startRecording();
    EXPECT_FALSE(window.isRecording());
    ASSERT_EQ(prompt.count(Kind::Critical), 1);
    EXPECT_EQ(prompt.last(Kind::Critical)->title, "Recording Failed");
    EXPECT_EQ(prompt.last(Kind::Critical)->text, "Cannot start logging: Cannot open log file");
    EXPECT_TRUE(child<QLineEdit>(window, "pathEdit")->isEnabled());

    // With no path the button is disabled and a click would do nothing, so the next step calls
    // startRecording directly to reach the method's own check.
    child<QLineEdit>(window, "pathEdit")->clear();
    EXPECT_FALSE(child<QPushButton>(window, "startButton")->isEnabled());
    window.startRecording();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, "Please specify a log file path");
    window.onOpenFileClicked();
    EXPECT_EQ(prompt.last(Kind::Warning)->text, "No log file path specified");
}

TEST(CanLoggerWindow, ResetAndCloseAskFirst) {
    QTemporaryDir dir;
    ScriptedUiPrompt prompt;
    CANLoggerWindow window;
    child<QLineEdit>(window, "pathEdit")->setText(dir.filePath("a.csv"));
    child<QComboBox>(window, "formatCombo")->setCurrentIndex(1);
    // Answering No must leave the chosen format alone. Only the Yes further down restores the
    // defaults, and for the CAN window these include the path.
    prompt.answerButton(QMessageBox::No);
    window.onResetClicked();
    EXPECT_EQ(child<QComboBox>(window, "formatCombo")->currentIndex(), 1);
    prompt.answerButton(QMessageBox::Yes);
    window.onResetClicked();
    EXPECT_EQ(child<QComboBox>(window, "formatCombo")->currentIndex(), 0);
    EXPECT_EQ(text(window, "pathEdit"), QDir::currentPath() + "/logs/can_recording.asc");

    child<QLineEdit>(window, "pathEdit")->setText(dir.filePath("b.asc"));
    // The window has to be visible first, or the final check that it is hidden would pass without
    // any close taking place.
    window.show();
    window.startRecording();
    ASSERT_TRUE(window.isRecording());
    // Declining the question keeps the recording running. Accepting it both ends the recording and
    // hides the window.
    prompt.answerButton(QMessageBox::No);
    window.onCloseClicked();
    EXPECT_TRUE(window.isRecording());
    EXPECT_EQ(prompt.last(Kind::Question)->title, "Confirm Close");
    prompt.answerButton(QMessageBox::Yes);
    window.onCloseClicked();
    EXPECT_FALSE(window.isRecording());
    EXPECT_FALSE(window.isVisible());
}

TEST(CanLoggerWindow, AFailureDuringRecordingReturnsTheWindowToIdleWithTheReason) {
    QTemporaryDir dir;
    CANLoggerWindow window;
    child<QLineEdit>(window, "pathEdit")->setText(dir.filePath("gone.asc"));
    window.startRecording();
    ASSERT_TRUE(window.isRecording());
    // The disk fills: take the live file's descriptor to /dev/full.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    bool swapped = false;
    // Descriptors 0 to 2 are the standard streams, so the search starts at 3 and ends at the first
    // descriptor that belongs to the log file.
    for (int fd = 3; fd < 1024 && !swapped; ++fd) {
        // F_GETFD fails for a number that is not open, which skips the gaps cheaply.
        if (fcntl(fd, F_GETFD) < 0)
            continue;
        char link[64];
        // readlink does not write a terminating zero. The zero-filled buffer, read into with one
        // byte held back, keeps the result a valid string.
        char target[4096] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        if (readlink(link, target, sizeof target - 1) > 0 &&
            QString::fromLocal8Bit(target) == dir.filePath("gone.asc")) {
            // dup2 makes the logger's own descriptor number refer to /dev/full, so its writes fail
            // with "No space left on device" although the file was opened normally. The duplicate
            // stays valid after the original descriptor is closed.
            swapped = ::dup2(full, fd) == fd;
        }
    }
    ::close(full);
    // Without the swap nothing would fail, and the wait further down could only time out, so the
    // test stops here.
    ASSERT_TRUE(swapped);
    // Each record makes a line of 46 bytes with its newline, so the loop offers about 138 kB. The
    // results of logMessage are not checked because the recording may end while the loop is still
    // running.
    for (int i = 0; i < 3000; ++i)
        window.logMessage(TraceTest::canCounting(uint64_t(i), 0x10, 8));
    // The return to idle may come later than the failing write, so the state is polled instead of
    // being read once.
    ASSERT_TRUE(HxTest::waitUntil([&] { return !window.isRecording(); }));
    EXPECT_TRUE(text(window, "statusLabel").startsWith("Recording stopped: Cannot write to " + dir.filePath("gone.asc")))
        << text(window, "statusLabel").toStdString();
    EXPECT_TRUE(text(window, "statusLabel").contains("No space left on device"));
    EXPECT_EQ(text(window, "startButton"), "Start Recording");
    EXPECT_TRUE(child<QLineEdit>(window, "pathEdit")->isEnabled());
}

TEST(LinLoggerWindow, FirstRunDefaults) {
    // Declared before the window so that the window finds empty settings when it is built and the
    // store is cleared only after the window is gone.
    TraceTest::PrivateSettingsStore store;
    LINLoggerWindow window;
    EXPECT_EQ(window.windowTitle(), "LIN Logger");
    EXPECT_EQ(text(window, "pathEdit"), "");
    EXPECT_EQ(child<QComboBox>(window, "formatCombo")->currentIndex(), 0);
    EXPECT_EQ(child<QSpinBox>(window, "sizeSpin")->value(), 10);
    EXPECT_TRUE(child<QRadioButton>(window, "absoluteRadio")->isChecked());
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(window, "resolutionSpin")->value(), 0.001);
    EXPECT_FALSE(child<QCheckBox>(window, "extraInfoCheck")->isChecked());
    // The empty path of a first run leaves nothing to record to, hence the disabled button.
    EXPECT_FALSE(child<QPushButton>(window, "startButton")->isEnabled());
    EXPECT_EQ(text(window, "statusLabel"), "Ready");
    EXPECT_EQ(text(window, "previewLabel"), "");
}

TEST(LinLoggerWindow, SettingsRoundTripAndTheStoredFormatFixesTheExtension) {
    TraceTest::PrivateSettingsStore store;
    QTemporaryDir dir;
    {
        // The inner block destroys this QSettings object before the window is built, so the window
        // meets values that are already stored.
        QSettings settings;
        settings.setValue("LINLogger/FilePath", dir.filePath("logs/lin.asc"));
        settings.setValue("LINLogger/Format", 1);
    }
    {
        LINLoggerWindow window;
        EXPECT_EQ(child<QComboBox>(window, "formatCombo")->currentIndex(), 1);
        // The stored path ends in .asc but the stored format is 1, which is CSV. The format wins
        // and lin.asc becomes lin.csv.
        EXPECT_EQ(text(window, "pathEdit"), dir.filePath("logs/lin.csv"));
        EXPECT_TRUE(text(window, "previewLabel").startsWith("Timestamp,Channel,ID,PID"));
        child<QSpinBox>(window, "sizeSpin")->setValue(25);
        child<QRadioButton>(window, "relativeRadio")->setChecked(true);
        child<QDoubleSpinBox>(window, "resolutionSpin")->setValue(0.5);
        child<QCheckBox>(window, "extraInfoCheck")->setChecked(true);

        ScriptedUiPrompt prompt;
        prompt.answer(dir.filePath("chosen/other.csv"));
        window.onBrowseClicked();
        // No LastDirectory has been stored yet, so the dialog opens in the home folder even though
        // the path edit names another one.
        EXPECT_EQ(prompt.last(Kind::SaveFile)->dir, QDir::homePath());
        // Read through a fresh QSettings object while the window is still alive: the chosen folder
        // is stored at once, not at destruction.
        EXPECT_EQ(QSettings().value("LINLogger/LastDirectory").toString(), dir.filePath("chosen"));
    }
    // The first window has been destroyed by now, so these values can come only from the store.
    QSettings settings;
    EXPECT_EQ(settings.value("LINLogger/FilePath").toString(), dir.filePath("chosen/other.csv"));
    EXPECT_EQ(settings.value("LINLogger/Format").toInt(), 1);
    EXPECT_EQ(settings.value("LINLogger/FileSize").toInt(), 25);
    EXPECT_FALSE(settings.value("LINLogger/AbsoluteTimestamp").toBool());
    EXPECT_DOUBLE_EQ(settings.value("LINLogger/TimeResolution").toDouble(), 0.5);
    EXPECT_TRUE(settings.value("LINLogger/LogExtraInfo").toBool());

    LINLoggerWindow again;
    EXPECT_EQ(child<QSpinBox>(again, "sizeSpin")->value(), 25);
    EXPECT_TRUE(child<QRadioButton>(again, "relativeRadio")->isChecked());
    ScriptedUiPrompt prompt;
    prompt.answerButton(QMessageBox::Yes);
    again.onResetClicked();
    EXPECT_EQ(child<QSpinBox>(again, "sizeSpin")->value(), 10);
    // Reset brings the format back to 0, so the extension changes from .csv to .asc while folder
    // and base name stay.
    EXPECT_EQ(text(again, "pathEdit"), dir.filePath("chosen/other.asc")) << "reset keeps the path";
}

TEST(LinLoggerWindow, RelativeRecordingAndStatusLine) {
    TraceTest::PrivateSettingsStore store;
    QTemporaryDir dir;
    LINLoggerWindow window;
    child<QLineEdit>(window, "pathEdit")->setText(dir.filePath("lin.asc"));
    child<QRadioButton>(window, "relativeRadio")->setChecked(true);
    child<QDoubleSpinBox>(window, "resolutionSpin")->setValue(0.1);
    window.startRecording();
    ASSERT_TRUE(window.isRecording());
    EXPECT_EQ(text(window, "statusLabel"), "Recording to: " + dir.filePath("lin.asc"));
    EXPECT_FALSE(child<QDoubleSpinBox>(window, "resolutionSpin")->isEnabled());
    // In relative mode each line gives the time since the record before it: 1000 is written as
    // 0.000000 and 1500 as 0.000500. A resolution of 0.1 does not round this step away.
    window.logMessage(TraceTest::linMessage(1000, 0x3C, {1}, 0x11, 0x3C));
    window.logMessage(TraceTest::linMessage(1500, 0x3C, {2}, 0x12, 0x3C));
    window.stopRecording();
    const QStringList lines = TraceTest::readLines(dir.filePath("lin.asc"));
    // The LIN header has five lines, one fewer than the CAN header, so two records and the closing
    // line again make eight and the records sit at indexes 5 and 6.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[1], "base hex timestamps relative");
    EXPECT_EQ(lines[5], "0.000000 1 LIN Frame 3C 1 01 11");
    EXPECT_EQ(lines[6], "0.000500 1 LIN Frame 3C 1 02 12");
}

namespace {

// The preview's lines against the file the window records from the same
// records; the date line names the moment and may differ.
void expectPreviewIsTheFileText(LoggerWindowBase& window, const std::vector<_HxVciMessage>& records,
                                const QString& path) {
    // The preview is taken before anything is recorded, so it can depend only on the options set
    // by the caller.
    child<QPushButton>(window, "previewButton")->click();
    const QStringList preview = text(window, "previewLabel").split('\n');
    child<QLineEdit>(window, "pathEdit")->setText(path);
    child<QPushButton>(window, "startButton")->click();
    ASSERT_TRUE(window.isRecording());
    for (const _HxVciMessage& record : records)
        EXPECT_TRUE(window.logMessage(record));
    child<QPushButton>(window, "startButton")->click();
    ASSERT_FALSE(window.isRecording());
    const QStringList file = TraceTest::readLines(path);
    // The sizes must agree before the loop indexes both lists. As readLines drops the file's final
    // newline, the preview must not end with one either. A failed ASSERT leaves only this helper,
    // not the calling test.
    ASSERT_EQ(preview.size(), file.size()) << preview.join('\n').toStdString();
    for (int i = 0; i < file.size(); ++i) {
        if (file[i].startsWith("date "))
            EXPECT_TRUE(preview[i].startsWith("date ")) << preview[i].toStdString();
        else
            EXPECT_EQ(preview[i], file[i]) << "line " << i;
    }
}

} // namespace

TEST(LoggerWindowPreview, CanPreviewIsTheTextTheRecorderWrites) {
    QTemporaryDir dir;
    int n = 0;
    for (const bool csv : {false, true})
        for (const bool errors : {true, false})
            for (const bool extra : {false, true}) {
                // The helper's failures point at its own lines, so the trace adds which of the
                // eight combinations was running.
                SCOPED_TRACE(::testing::Message() << "csv " << csv << " errors " << errors << " extra " << extra);
                CANLoggerWindow window;
                child<QComboBox>(window, "formatCombo")->setCurrentIndex(csv ? 1 : 0);
                child<QCheckBox>(window, "errorFramesCheck")->setChecked(errors);
                child<QCheckBox>(window, "extraInfoCheck")->setChecked(extra);
                // The counter gives each combination a file of its own, from can0.asc to can3.asc
                // and then can4.csv to can7.csv.
                expectPreviewIsTheFileText(window, CANLogger::sampleRecords(),
                                           dir.filePath(QString("can%1.%2").arg(n++).arg(csv ? "csv" : "asc")));
            }
}

TEST(LoggerWindowPreview, LinPreviewIsTheTextTheRecorderWrites) {
    // One store serves all eight windows, so a window may start from what the previous one saved.
    // That is why format, timestamp mode and extra info are all set explicitly on every pass.
    TraceTest::PrivateSettingsStore store;
    QTemporaryDir dir;
    int n = 0;
    for (const bool csv : {false, true})
        for (const bool absolute : {true, false})
            for (const bool extra : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "csv " << csv << " absolute " << absolute << " extra " << extra);
                LINLoggerWindow window;
                child<QComboBox>(window, "formatCombo")->setCurrentIndex(csv ? 1 : 0);
                child<QRadioButton>(window, absolute ? "absoluteRadio" : "relativeRadio")->setChecked(true);
                child<QCheckBox>(window, "extraInfoCheck")->setChecked(extra);
                expectPreviewIsTheFileText(window, LINLogger::sampleRecords(),
                                           dir.filePath(QString("lin%1.%2").arg(n++).arg(csv ? "csv" : "asc")));
            }
}
