// The BLF converter dialog offscreen (every box through the prompt seam) and
// the ASC it writes from a python-can file, read back by python-can's
// ASCReader and asc2log to the frames python-can's BLFReader gives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>

#include "BlfTestUtil.h"
#include "hxcommon/UiPrompt.h"
#include "trace/blf/BLFConverterDialog.h"
#include "trace/blf/BLFWriters.h"

using namespace BlfTest;
using Common::ScriptedUiPrompt;
using Common::UiPrompt;

// Reaches the dialog's widgets.
class BLFConverterDialogTest : public ::testing::Test {
protected:
    QLineEdit* input() { return m_dialog.m_inputEdit; }
    QLineEdit* output() { return m_dialog.m_outputEdit; }
    QRadioButton* csv() { return m_dialog.m_csvRadio; }
    QRadioButton* asc() { return m_dialog.m_ascRadio; }
    QCheckBox* internalEvents() { return m_dialog.m_internalEvents; }
    QPushButton* start() { return m_dialog.m_startButton; }
    QPushButton* reset() { return m_dialog.m_resetButton; }
    QString log() { return m_dialog.m_log->toPlainText(); }
    QString logHtml() { return m_dialog.m_log->toHtml(); }

    // Creates the file or replaces its content and returns the path, so a call can stand where a
    // path is wanted. Without bytes the file is empty.
    QString file(const QString& name, const QByteArray& bytes = {}) {
        const QString p = m_dir.filePath(name);
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return p;
    }
    // Writes a BLF file whose objects differ by their index i: it is passed on as a 32-bit number,
    // as a single data byte and, times 1000, to object(). The data byte wraps at 256, so index 300
    // carries 44.
    QString blf(const QString& name, int frames) {
        std::vector<Bytes> objects;
        for (int i = 0; i < frames; ++i)
            objects.push_back(object(1, canMessage(1, 0, 1, uint32_t(i), {uint8_t(i)}), uint64_t(i) * 1000));
        const QString p = m_dir.filePath(name);
        // The qualifier is needed, as the fixture's own file() hides the one from BlfTest.
        write(p.toStdString(), BlfTest::file(objects, 4096));
        return p;
    }
    QByteArray contents(const QString& p) {
        QFile f(p);
        // A missing file reads like an empty one, so tests that care about the difference ask
        // QFile::exists().
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are built in this order and destroyed in reverse, so the folder and the scripted
    // prompt exist before the dialog and outlast it.
    QTemporaryDir m_dir;
    ScriptedUiPrompt m_prompt;
    BLFConverterDialog m_dialog;
};

TEST_F(BLFConverterDialogTest, ProposedNamesFollowInputAndFormat) {
    EXPECT_FALSE(start()->isEnabled());
    const QString in = blf("trace.day1.blf", 1);
    input()->setText(in);
    // The proposal keeps the name up to its first dot: "trace.day1.blf" becomes
    // "trace_processed.csv" in the same folder.
    EXPECT_EQ(output()->text(), m_dir.path() + "/trace_processed.csv");
    EXPECT_TRUE(start()->isEnabled());
    output()->setText(m_dir.filePath("mine.csv"));
    // One more letter names a file that does not exist, which changes the input while a typed
    // output name is present.
    input()->setText(in + "x");
    EXPECT_EQ(output()->text(), m_dir.filePath("mine.csv")) << "a name already there is kept";
    EXPECT_FALSE(start()->isEnabled()) << "no file at the input path";
    input()->setText(in);
    asc()->click();
    EXPECT_EQ(output()->text(), m_dir.path() + "/trace_processed.asc") << "the format replaces a typed name";

    // Answers are scripted before the call that opens the box, since that call returns after the
    // box has been answered.
    m_prompt.answer(in);
    m_dialog.onSelectInputFile();
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::OpenFile)->title, "Select BLF File");
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::OpenFile)->filter, "BLF Files (*.blf);;All Files (*)");
    m_prompt.answer(m_dir.filePath("chosen"));
    m_dialog.onSelectOutputFile();
    EXPECT_EQ(output()->text(), m_dir.filePath("chosen")) << "no extension added";
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::SaveFile)->filter, "ASC Files (*.asc);;All Files (*)");
    // The save box opens at the output name held before the choice, the one proposed when ASC was
    // clicked.
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::SaveFile)->dir, m_dir.path() + "/trace_processed.asc");
}

TEST_F(BLFConverterDialogTest, OverwriteRefusedStartsNothing) {
    input()->setText(blf("in.blf", 3));
    output()->setText(file("out.csv", "previous"));
    // Refusing must leave both the old file and the log as they were, which shows that no
    // conversion began.
    m_prompt.answerButton(QMessageBox::No);
    start()->click();
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::Question)->text,
              "Output file already exists. Do you want to overwrite it?");
    EXPECT_EQ(contents(output()->text()), "previous");
    EXPECT_TRUE(log().isEmpty());

    // Two boxes follow each other in this run: the overwrite question takes Yes, then the result
    // box takes the button with index 1.
    m_prompt.answerButton(QMessageBox::Yes);
    m_prompt.answer(1); // "Open Folder"
    start()->click();
    EXPECT_TRUE(contents(output()->text()).startsWith("Time,Channel,ID,"));
    const auto* box = m_prompt.last(UiPrompt::Kind::Information);
    // Stops the test before the pointer is used, in case no information box was shown.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, "Conversion Successful");
    EXPECT_EQ(box->text, "File has been successfully converted and saved to:\n" + output()->text());
    EXPECT_EQ(box->buttonTexts, QStringList({"Open File", "Open Folder", "Close"}));
    // The prompt records the address instead of opening it; the second button leads to the folder,
    // not to the file.
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::OpenUrl)->text, QUrl::fromLocalFile(m_dir.path()).toString());
    EXPECT_TRUE(start()->isEnabled());
    EXPECT_FALSE(m_dialog.isConverting());
}

TEST_F(BLFConverterDialogTest, ValidationBoxesAndFailureBox) {
    // The slot is called directly because the start button is disabled without an existing input
    // file, and a click on a disabled button does nothing.
    m_dialog.onProcessFile();
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::Warning)->text, "Please select an input file");
    input()->setText(m_dir.filePath("missing.blf"));
    m_dialog.onProcessFile();
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::Warning)->text, "Input file does not exist");
    // Four bytes are enough for the file to exist and pass the input check, but not to be parsed
    // further down.
    input()->setText(file("nothing.blf", "LOGG"));
    // Cleared after the input is set, because setting the input proposes an output name.
    output()->clear();
    m_dialog.onProcessFile();
    EXPECT_EQ(m_prompt.last(UiPrompt::Kind::Warning)->text, "Please select an output file");

    output()->setText(m_dir.filePath("nothing.csv"));
    m_dialog.onProcessFile();
    const auto* box = m_prompt.last(UiPrompt::Kind::Critical);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title, "Conversion Failed");
    EXPECT_TRUE(log().contains("Failed to parse BLF file"));
    EXPECT_TRUE(logHtml().contains("#ff0000")) << "error lines are red";
    // A failed parse must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("nothing.csv")));
}

TEST_F(BLFConverterDialogTest, ResetRestoresTheDefaults) {
    input()->setText(blf("in.blf", 1));
    asc()->click();
    internalEvents()->setChecked(false);
    // The option lives in the writer's single shared instance, so it outlasts this dialog. The
    // reset below also puts it back for tests that run later in the same process.
    EXPECT_FALSE(BLF::BLFAscWriter::getInstance().exportInternalEvents);
    reset()->click();
    EXPECT_TRUE(input()->text().isEmpty());
    EXPECT_TRUE(output()->text().isEmpty());
    EXPECT_TRUE(csv()->isChecked());
    EXPECT_TRUE(internalEvents()->isChecked());
    EXPECT_TRUE(BLF::BLFAscWriter::getInstance().exportInternalEvents);
    EXPECT_FALSE(start()->isEnabled());
}

// The start click blocks until the conversion ends, so the close has to come from an event handled
// within it. The timer is armed before the click for that reason, and the 20000 frames give the
// conversion enough work to be interrupted.
TEST_F(BLFConverterDialogTest, CloseDuringAConversionCancelsIt) {
    input()->setText(blf("big.blf", 20000));
    output()->setText(m_dir.filePath("big.csv"));
    // Shown first, so that the check for an invisible dialog at the end proves it was closed.
    m_dialog.show();
    // Runs at the first repaint the conversion allows, as a click on Close.
    QTimer::singleShot(0, &m_dialog, [this] {
        // Confirms that the timer fired in the middle of the conversion and not before or after
        // it.
        EXPECT_TRUE(m_dialog.isConverting());
        m_dialog.reject();
    });
    start()->click();
    EXPECT_FALSE(m_dialog.isConverting());
    EXPECT_TRUE(log().contains("Conversion cancelled")) << log().toStdString();
    EXPECT_FALSE(QFile::exists(m_dir.filePath("big.csv")));
    EXPECT_EQ(m_dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(m_dialog.isVisible());
    // Cancelling is the user's own choice, so neither a failure box nor a success box may follow.
    EXPECT_EQ(m_prompt.count(UiPrompt::Kind::Critical) + m_prompt.count(UiPrompt::Kind::Information), 0);
}

// Driven as the main window runs it: through execDialog, the handler acting
// as the user.
TEST_F(BLFConverterDialogTest, PythonCanFileToAscThatIndependentReadersReadBack) {
    if (!pythonCanAvailable())
        GTEST_SKIP() << "python3-can is not installed";
    const QString in = m_dir.filePath("python.blf");
    ASSERT_TRUE(writePythonCanFixture(in, 6, 200));
    const QString out = m_dir.filePath("python.asc");
    // Scripted before the dialog runs, because the result box opens inside the start click in the
    // handler below.
    m_prompt.answer(2); // "Close" on the result box
    // The handler stands in for the user while execDialog() runs. The cast holds because the
    // dialog passed there is m_dialog, the same object that input(), asc() and the other helpers
    // reach.
    m_prompt.onDialog([&](QDialog& dialog) {
        auto& converter = static_cast<BLFConverterDialog&>(dialog);
        EXPECT_EQ(converter.windowTitle(), "BLF File Converter");
        input()->setText(in);
        asc()->click();
        output()->setText(out);
        start()->click();
        return int(QDialog::Accepted);
    });
    UiPrompt::instance().execDialog(m_dialog);
    EXPECT_TRUE(log().contains("Successfully saved ASC file: " + out)) << log().toStdString();
    // Closing the result box must open neither the file nor the folder.
    EXPECT_EQ(m_prompt.count(UiPrompt::Kind::OpenUrl), 0);

    const std::vector<ReadFrame> expected = readBlfWithPythonCan(in);
    // Fixes the size of the reference list, so the comparisons below cannot pass on two empty
    // lists.
    ASSERT_EQ(expected.size(), 2000u);
    // Both readers count channels from 0 as python-can's BLFReader does;
    // asc2log adds the header date to the times, so times are compared from
    // the first frame.
    const auto compare = [&](const std::vector<ReadFrame>& read, const char* reader) {
        // A failed ASSERT leaves this lambda, not the test, so the other reader is still compared.
        // It also keeps the indexing below within both lists.
        ASSERT_EQ(read.size(), expected.size()) << reader;
        for (size_t i = 0; i < read.size(); ++i) {
            const ReadFrame& r = read[i];
            const ReadFrame& e = expected[i];
            SCOPED_TRACE(std::string(reader) + " frame " + std::to_string(i));
            // Differences cancel any fixed offset: times of 7000 and 7250 match expected ones of 0
            // and 250.
            EXPECT_EQ(r.micros - read[0].micros, e.micros - expected[0].micros);
            EXPECT_EQ(r.error, e.error);
            EXPECT_EQ(r.channel, e.channel);
            // For error frames the time, the error flag and the channel are compared, and the
            // remaining fields are left out.
            if (e.error)
                continue;
            EXPECT_EQ(r.id, e.id);
            EXPECT_EQ(r.extended, e.extended);
            EXPECT_EQ(r.remote, e.remote);
            EXPECT_EQ(r.fd, e.fd);
            EXPECT_EQ(r.brs, e.brs);
            EXPECT_EQ(r.rx, e.rx);
            EXPECT_EQ(r.data, e.data);
            // The length of a remote frame is compared for python-can but not for asc2log; all
            // other frames are compared with both.
            if (!e.remote || std::string(reader) != "asc2log")
                EXPECT_EQ(r.dlc, e.dlc);
        }
    };
    compare(readAscWithPythonCan(out), "python-can");
    // Without asc2log the test just prints a note, since a skip would hide that the python-can
    // comparison has run.
    if (asc2logAvailable())
        compare(readAscWithAsc2log(out), "asc2log");
    else
        std::cout << "asc2log is not installed: skipped\n";
}

TEST(Screenshots, BlfConverter) {
    BLFConverterDialog dialog;
    dialog.findChild<QLineEdit*>();
    const auto edits = dialog.findChildren<QLineEdit*>();
    // Guards the two indexes below, which rely on the input field being found before the output
    // field.
    ASSERT_EQ(edits.size(), 2);
    edits[0]->setText("/home/bench/traces/drive_2026-12-14.blf");
    edits[1]->setText("/home/bench/traces/drive_2026-12-14_processed.asc");
    dialog.findChildren<QRadioButton*>()[1]->setChecked(true);
    // The reports are handed to the dialog directly, so the picture shows a filled log, with an
    // error line at its end, without a conversion or any file at these paths.
    dialog.onProcessReport("Starting to parse BLF file: /home/bench/traces/drive_2026-12-14.blf");
    dialog.onProcessReport("Starting conversion to ASC format...", 64);
    dialog.onProcessReport("BLF read stopped at offset 1048576: damaged zlib data in container", -1, true);
    dialog.show();
    // Lets pending layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    // Declared here so that it lives until the picture is saved; without HX_SCREENSHOT_DIR the
    // picture goes there and is deleted with it.
    QTemporaryDir scratch;
    const QByteArray target = qgetenv("HX_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(QDir(folder).filePath("blf_converter_dialog.png"), "PNG"));
}
