/*
 * Gives the tests their shared tools: paths and names, obstacles that make saving fail, checks on
 * widgets and prompts, waiting, and log capture. SaveBlock and LogCapture change outside state in
 * their constructors and restore it in their destructors, so their scope decides how long the
 * change lasts. The waiting helpers run Qt events on the calling thread while other threads work,
 * and countReaches() builds on waitUntil().
 */
#include "HxTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "hxcommon/AtomicFile.h"
#include "hxcommon/Log.h"

namespace HxTest {

std::string testNameOf(const QString& fileName) {
    std::string name = fileName.toStdString();
    // Works on UTF-8 bytes, so a letter such as é becomes two underscores. Different names can
    // meet: "a-b" and "a_b" both give "a_b".
    for (char& c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}

QString testDataPath(const QString& relative) {
    return QDir(QStringLiteral(HX_TESTDATA_DIR_STR)).filePath(relative);
}

// The inner folder keeps the blocking one from being empty, as an empty folder could be removed or
// replaced by a rename.
void blockDamagedCopies(const QString& path) {
    for (int index = 0; index < Common::kDamagedCopyLimit; ++index)
        QDir().mkpath(Common::damagedCopyPath(path, index) + QStringLiteral("/blocker"));
}

void removeDamagedCopies(const QString& path) {
    for (int index = 0; index < Common::kDamagedCopyLimit; ++index) {
        const QString copy = Common::damagedCopyPath(path, index);
        // One of the two calls fits whatever stands there, a file or a folder tree; the other then
        // has nothing to do.
        QFile::remove(copy);
        QDir(copy).removeRecursively();
    }
}

namespace {

const QByteArray kBlockBytes("a save must leave this as it is\n");

// A sibling name keeps the move within one folder, so a rename is enough even for a whole
// directory.
QString asidePath(const QString& path) { return path + QStringLiteral(".aside-while-blocked"); }

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// For "/w/config/a.ini", FolderIsAFile blocks "/w/config" and keeps the bytes in that very file.
// FileIsAFolder blocks "/w/config/a.ini" and keeps them in "kept.txt" inside it.
SaveBlock::SaveBlock(const QString& path, Kind kind) : m_kind(kind) {
    m_blocked = kind == FolderIsAFile ? QFileInfo(path).path() : path;
    m_keptFile = kind == FolderIsAFile ? m_blocked : m_blocked + QStringLiteral("/kept.txt");
    QDir().mkpath(QFileInfo(m_blocked).path());
    // Must come before the block is built, or its bytes would land in what the test already had
    // there.
    if (QFileInfo::exists(m_blocked))
        QDir().rename(m_blocked, asidePath(m_blocked));
    if (kind == FileIsAFolder)
        QDir().mkpath(m_blocked);
    // With FolderIsAFile this write is what creates the blocking file.
    writeBytes(m_keptFile, kBlockBytes);
}

SaveBlock::~SaveBlock() {
    // The block has to be gone first, because QDir::rename() does not replace an existing target.
    // Removing the file and then the tree covers both kinds, also when a save changed the shape.
    QFile::remove(m_blocked);
    QDir(m_blocked).removeRecursively();
    if (QFileInfo::exists(asidePath(m_blocked)))
        QDir().rename(asidePath(m_blocked), m_blocked);
}

bool SaveBlock::intact() const {
    QFile file(m_keptFile);
    // The shape is checked besides the bytes, so a save that swapped the file for a folder, or the
    // folder for a file, is noticed.
    const bool shapeKept = m_kind == FolderIsAFile ? QFileInfo(m_blocked).isFile() : QFileInfo(m_blocked).isDir();
    return shapeKept && file.open(QIODevice::ReadOnly) && file.readAll() == kBlockBytes;
}

const char* SaveBlock::name(Kind kind) {
    return kind == FolderIsAFile ? "its folder is a plain file" : "a folder stands where the file goes";
}

::testing::AssertionResult criticalWithReason(const Common::ScriptedUiPrompt& prompt, const QString& prefix) {
    const Common::ScriptedUiPrompt::Request* box = prompt.last(Common::UiPrompt::Kind::Critical);
    if (!box)
        return ::testing::AssertionFailure() << "no critical box was shown";
    // A box with nothing but blanks after the prefix fails too, since it gives no reason.
    if (!box->text.startsWith(prefix) || box->text.mid(prefix.size()).trimmed().isEmpty())
        return ::testing::AssertionFailure() << "the critical box reads \"" << box->text.toStdString()
                                             << "\", not \"" << prefix.toStdString() << "<reason>\"";
    return ::testing::AssertionSuccess() << box->text.toStdString();
}

QString workDir() {
    return QDir::currentPath();
}

bool saveScreenshot(QWidget& window, const QString& name) {
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    if (image.isNull())
        return false;
    // Has to outlive the save below; its destructor deletes the folder and the picture in it.
    QTemporaryDir scratch;
    const QByteArray target = qgetenv("HX_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    QDir().mkpath(folder);
    return image.save(QDir(folder).filePath(name), "PNG");
}

// "&File && &Edit" gives "File & Edit": a doubled "&" adds one and moves past both, a single one
// is dropped, also at the end.
QString shownText(const QString& text) {
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            shown += text[i];
        else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&'))
            shown += text[++i];
    }
    return shown;
}

namespace {

// "Save & Close" and "Save &" are stray, "&Save" and "Save && Close" are not.
bool hasStrayMnemonic(const QString& text) {
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            // Steps over the second "&" of a pair, which would otherwise look like a stray one
            // before the blank in "Save && Close".
            ++i;
            continue;
        }
        if (i + 1 == text.size() || text[i + 1].isSpace())
            return true;
    }
    return false;
}

} // namespace

QStringList strayMnemonics(const QWidget& root) {
    QStringList texts;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren() leaves out the root itself. The cast only fits it into the list; nothing here
    // changes the widget.
    widgets.prepend(const_cast<QWidget*>(&root));
    for (QWidget* widget : widgets) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
        if (auto* menu = qobject_cast<QMenu*>(widget))
            texts << menu->title();
        for (QAction* action : widget->actions())
            texts << action->text();
    }
    // Finds actions owned below the root that no widget lists, while the loop above finds listed
    // actions owned elsewhere. Texts met twice are dropped below.
    for (QAction* action : root.findChildren<QAction*>())
        texts << action->text();
    QStringList stray;
    for (const QString& text : texts)
        if (hasStrayMnemonic(text) && !stray.contains(text))
            stray << text;
    return stray;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock, so one that already holds returns at once, even
    // with a timeout of 0.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Other threads make the condition true; do not spin a core meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

::testing::AssertionResult countReaches(const std::function<uint64_t()>& count, uint64_t expected, int timeoutMs) {
    // The result is not needed: the count read next decides, and a count beyond the expected one
    // also ends the wait.
    waitUntil([&] { return count() >= expected; }, timeoutMs);
    const uint64_t counted = count();
    if (counted == expected)
        return ::testing::AssertionSuccess() << "counted " << counted;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "counted " << counted << ", expected " << expected;
    if (counted < expected)
        failure << " after waiting " << timeoutMs << " ms";
    return failure;
}

LogCapture::LogCapture() {
    // Saved before the level is lowered to debug, so the destructor can put it back. Captures that
    // overlap must therefore end in reverse order.
    m_previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogDebug);
    // The listener holds this object's address, so it has to be removed before the object goes.
    // The lock lets lines arrive from other threads while a test reads.
    m_id = Common::addLogListener([this](int level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, text);
    });
}

LogCapture::~LogCapture() {
    Common::removeLogListener(m_id);
    Common::setLogLevel(m_previousLevel);
}

std::vector<std::pair<int, std::string>> LogCapture::lines() const {
    // Returns a copy made under the lock, so the caller can walk it while logging goes on.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& text, int level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& line : m_lines)
        if ((level < 0 || line.first == level) && line.second.find(text) != std::string::npos)
            return true;
    return false;
}

int LogCapture::count(int level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // Matches the level exactly; -1 is no wildcard here as it is in contains().
    for (const auto& line : m_lines)
        n += (line.first == level) ? 1 : 0;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace HxTest
