#pragma once
// Helpers shared by every test binary.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hxcommon/UiPrompt.h"

namespace HxTest {

// Absolute path of a file under tests/data of this checkout.
QString testDataPath(const QString& relative);

// A file's name as the name of a test case: every character but an ASCII
// letter or digit becomes '_'.
std::string testNameOf(const QString& fileName);
inline std::string testNameOf(const std::string& fileName) {
    return testNameOf(QString::fromStdString(fileName));
}

// The per-binary scratch folder that is also the working directory, so
// "config/" and "logs/" land there.
QString workDir();

// Polls `condition`, running queued Qt events in between, until it holds or
// the time is up; the result is the condition's last value. Tests wait on
// conditions this way, never for a fixed time.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// Waits until `count` reaches `expected`, then says whether it is exactly
// that. For counts kept at the far end of a link (a simulator's, a peer's):
// the last of what was sent may still be on its way when the sender reports
// it sent, so the count is read once it could be whole. One too many fails
// only when the extra one has arrived by then.
::testing::AssertionResult countReaches(const std::function<uint64_t()>& count, uint64_t expected,
                                        int timeoutMs = 10000);

// Shows the window and saves a picture of it as `name` (PNG) in the folder
// HX_SCREENSHOT_DIR names (scripts/screenshots.sh), else in a scratch folder
// (the suite checks the picture but keeps nothing). False when no picture
// could be drawn or saved.
bool saveScreenshot(QWidget& window, const QString& name);

// The text a button, group box, tab or menu entry shows for `text`: "&&"
// is an ampersand, a single "&" marks the mnemonic and is not shown.
QString shownText(const QString& text);
// The texts under `root` (its own and its children's buttons, group boxes,
// tabs and actions) with an "&" that Qt takes for a mnemonic although it
// stands before a blank or at the end, so it was meant as an ampersand: Qt
// would underline the blank in its place.
QStringList strayMnemonics(const QWidget& root);

// Every place a kept copy of the unreadable file `path` could go
// ("<path>.damaged", ".damaged.1" ...): blocked by folders, so that keeping
// a copy fails, or removed again (files and folders).
void blockDamagedCopies(const QString& path);
void removeDamagedCopies(const QString& path);

// Makes every save of `path` fail in a way that holds for root too, whom
// permission bits do not stop: its folder is a plain file, or a folder
// stands where the file goes. Whatever stood there before is moved aside and
// put back when the block goes. The block itself holds bytes that a failed
// save must leave as they were: intact() says whether it still does.
class SaveBlock {
public:
    enum Kind { FolderIsAFile, FileIsAFolder };
    SaveBlock(const QString& path, Kind kind);
    ~SaveBlock();
    SaveBlock(const SaveBlock&) = delete;
    SaveBlock& operator=(const SaveBlock&) = delete;

    bool intact() const;
    static const char* name(Kind kind);

private:
    QString m_blocked; // the folder made a file, or the file made a folder
    QString m_keptFile; // the file holding the block's bytes
    Kind m_kind;
};

// Whether the last critical box of `prompt` reads `prefix` (which names the
// file) followed by a reason.
::testing::AssertionResult criticalWithReason(const Common::ScriptedUiPrompt& prompt, const QString& prefix);

// Collects every log line (all levels) while alive.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::string>> lines() const;
    // True when a line of that level (or any level for -1) contains the text.
    bool contains(const std::string& text, int level = -1) const;
    int count(int level) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_lines;
    int m_id = 0;
    int m_previousLevel = 0;
};

} // namespace HxTest
