#include "HxTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "hxcommon/AtomicFile.h"
#include "hxcommon/Log.h"

namespace HxTest {

QString testDataPath(const QString& relative) {
    return QDir(QStringLiteral(HX_TESTDATA_DIR_STR)).filePath(relative);
}

void blockDamagedCopies(const QString& path) {
    for (int index = 0; index < Common::kDamagedCopyLimit; ++index)
        QDir().mkpath(Common::damagedCopyPath(path, index) + QStringLiteral("/blocker"));
}

void removeDamagedCopies(const QString& path) {
    for (int index = 0; index < Common::kDamagedCopyLimit; ++index) {
        const QString copy = Common::damagedCopyPath(path, index);
        QFile::remove(copy);
        QDir(copy).removeRecursively();
    }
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
    QTemporaryDir scratch;
    const QByteArray target = qgetenv("HX_SCREENSHOT_DIR");
    const QString folder = target.isEmpty() ? scratch.path() : QString::fromLocal8Bit(target);
    QDir().mkpath(folder);
    return image.save(QDir(folder).filePath(name), "PNG");
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Other threads make the condition true; do not spin a core meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

LogCapture::LogCapture() {
    m_previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogDebug);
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
    for (const auto& line : m_lines)
        n += (line.first == level) ? 1 : 0;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace HxTest
