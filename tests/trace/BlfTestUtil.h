#pragma once
// BLF fixtures for the converter tests: files written by python-can's
// BLFWriter (Debian's python3-can, run with the system interpreter) and the
// frames python-can's BLFReader finds in them.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cmath>
#include <vector>

#include "../binlog/BlfBuilder.h"

namespace BlfTest {

inline const char* pythonInterpreter() { return "/usr/bin/python3"; }

inline bool pythonCanAvailable() {
    return QFile::exists(pythonInterpreter()) &&
           QProcess::execute(pythonInterpreter(), {"-c", "import can"}) == 0;
}

inline QString runTool(const QString& program, const QStringList& arguments, bool* ok = nullptr) {
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(120000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Writes the python-can fixture: `rounds` times ten frames of every kind.
inline bool writePythonCanFixture(const QString& path, int compressionLevel, int rounds) {
    bool ok = false;
    runTool(pythonInterpreter(),
            {QStringLiteral(HX_SOURCE_DIR "/tests/trace/blf_fixture.py"), path, QString::number(compressionLevel),
             QString::number(rounds)},
            &ok);
    return ok;
}

// One frame as the independent readers report it.
struct ReadFrame {
    int64_t micros = 0;
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    int dlc = 0;
    QByteArray data;
    int channel = 0; // 0-based
    bool rx = true;
    bool fd = false;
    bool brs = false;
    bool esi = false;
    bool error = false;
};

inline int64_t microsOf(const QString& seconds) { return std::llround(seconds.toDouble() * 1e6); }

// Parses the tab-separated lines of read_blf.py (12 columns) or
// read_asc.py (11 columns, no ESI); lines of another form are counted in
// `unreadLines` when given.
inline std::vector<ReadFrame> parseReaderLines(const QString& out, int* unreadLines = nullptr) {
    std::vector<ReadFrame> frames;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList c = line.split('\t');
        if (c.size() < 11 || c.size() > 12) {
            if (unreadLines)
                ++*unreadLines;
            continue;
        }
        ReadFrame f;
        f.micros = microsOf(c[0]);
        f.id = c[1].toUInt(nullptr, 16);
        f.extended = c[2] == "1";
        f.remote = c[3] == "1";
        f.dlc = c[4].toInt();
        f.data = QByteArray::fromHex(c[5].toLatin1());
        f.channel = c[6].toInt();
        f.rx = c[7] == "1";
        f.fd = c[8] == "1";
        f.brs = c[9] == "1";
        const bool withEsi = c.size() >= 12;
        f.esi = withEsi && c[10] == "1";
        f.error = c[withEsi ? 11 : 10] == "1";
        frames.push_back(f);
    }
    return frames;
}

inline std::vector<ReadFrame> readBlfWithPythonCan(const QString& path) {
    return parseReaderLines(runTool(pythonInterpreter(), {QStringLiteral(HX_SOURCE_DIR "/tests/trace/read_blf.py"), path}));
}

inline std::vector<ReadFrame> readAscWithPythonCan(const QString& path) {
    return parseReaderLines(runTool(pythonInterpreter(), {QStringLiteral(HX_SOURCE_DIR "/tests/trace/read_asc.py"), path}));
}

inline bool asc2logAvailable() {
    QProcess probe;
    probe.start("asc2log", {"-I", "/dev/null"});
    return probe.waitForStarted(5000) && probe.waitForFinished(10000);
}

// Frames as asc2log writes them: "(time) canN ID#DATA [R|T]", FD as
// "ID##<flags><data>", remote "ID#R[len]", errors with SocketCAN's error flag.
// Lines of another form are counted in `unreadLines` when given.
// asc2log prints "seconds.microseconds" with the microseconds as a number
// of their own: where its sum of the header's time and a frame's offset
// comes to a whole second it prints ".1000000", which read as a decimal
// fraction would be 0.9 s early.
inline int64_t asc2logMicrosOf(const QString& stamp) {
    const int dot = stamp.indexOf('.');
    if (dot < 0)
        return microsOf(stamp);
    return stamp.left(dot).toLongLong() * 1000000 + stamp.mid(dot + 1).toLongLong();
}

inline std::vector<ReadFrame> parseAsc2logLines(const QString& out, int* unreadLines = nullptr) {
    std::vector<ReadFrame> frames;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const QStringList c = line.split(' ', Qt::SkipEmptyParts);
        if (c.size() < 3 || !c[0].startsWith('(') || !c[1].startsWith("can")) {
            if (unreadLines)
                ++*unreadLines;
            continue;
        }
        ReadFrame f;
        f.micros = asc2logMicrosOf(c[0].mid(1, c[0].size() - 2));
        f.channel = c[1].mid(3).toInt();
        f.rx = !(c.size() > 3 && c[3] == "T");
        const QString frame = c[2];
        const int hash = frame.indexOf('#');
        const QString idText = frame.left(hash);
        const uint32_t id = idText.toUInt(nullptr, 16);
        if (id & 0x20000000u) {
            f.error = true;
            frames.push_back(f);
            continue;
        }
        f.id = id;
        f.extended = idText.size() == 8;
        const QString rest = frame.mid(hash + 1);
        if (rest.startsWith('#')) {
            f.fd = true;
            const int flags = rest.mid(1, 1).toInt(nullptr, 16);
            f.brs = flags & 1;
            f.esi = flags & 2;
            f.data = QByteArray::fromHex(rest.mid(2).toLatin1());
            f.dlc = f.data.size();
        } else if (rest.startsWith('R')) {
            f.remote = true;
            f.dlc = rest.size() > 1 ? rest.mid(1).toInt() : 0;
        } else {
            f.data = QByteArray::fromHex(rest.toLatin1());
            f.dlc = f.data.size();
        }
        frames.push_back(f);
    }
    return frames;
}

inline std::vector<ReadFrame> readAscWithAsc2log(const QString& path) {
    return parseAsc2logLines(runTool("asc2log", {"-I", path}));
}

} // namespace BlfTest
