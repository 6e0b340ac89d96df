/*
 * Gives the fuzz targets their common ground: a way to abort on a broken invariant, a quiet log, a
 * scratch folder, a splitter for the input and the list of targets. One-time set-up hangs on local
 * statics, so it runs at the first input and costs almost nothing afterwards. File paths are
 * relative, so privateWorkingFolder() must run before writeFile().
 */
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzTargets.h"
#include "hxcommon/Log.h"

namespace HxFuzz {

void fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

void quietLog() {
    static const bool once = [] {
        Common::setLogLevel(std::getenv("HX_FUZZ_LOG") ? Common::LogDebug : Common::LogNone);
        return true;
    }();
    (void)once;
}

QString privateWorkingFolder() {
    // In memory where the machine offers it: the settings are written
    // atomically (with a flush to disk) at every input.
    static const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + QStringLiteral("/hx-fuzz-XXXXXX"));
    static const bool entered = [] {
        check(folder.isValid(), "temporary working folder");
        check(QDir::setCurrent(folder.path()), "enter the temporary working folder");
        return true;
    }();
    (void)entered;
    return folder.path();
}

void writeFile(const QString& relativePath, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(relativePath).path());
    QFile file(relativePath);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "write a file in the working folder");
    file.write(bytes);
}

bool PieceReader::next(const uint8_t*& piece, size_t& length) {
    // Two bytes are needed for a length; a single byte left over ends the input.
    if (m_at + 2 > m_size)
        return false;
    length = size_t(m_data[m_at]) | size_t(m_data[m_at + 1]) << 8;
    m_at += 2;
    // Bytes FF 00 followed by three bytes claim 255 and yield 3. The subtraction cannot wrap,
    // since m_at never passes m_size.
    if (length > m_size - m_at)
        length = m_size - m_at;
    piece = m_data + m_at;
    m_at += length;
    return true;
}

const NamedTarget* targets(size_t& count) {
    static const NamedTarget all[] = {
        {"dbc_parser", dbcParser},         {"ldf_parser", ldfParser},   {"device_receive", deviceReceive},
        {"discovery_reply", discoveryReply}, {"log_config", logConfig}, {"vci_config", vciConfig},
        {"manager_config", managerConfig}, {"blf_reader", blfReader},
    };
    count = sizeof all / sizeof all[0];
    return all;
}

} // namespace HxFuzz
