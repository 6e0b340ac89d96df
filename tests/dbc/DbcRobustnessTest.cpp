// Damaged input never crashes and never reads outside a frame: truncated
// and byte-flipped copies of real files, and payloads of every length.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <random>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

TEST(DbcRobustness, DamagedFixturesLoadOrFailCleanly) {
    const int previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogNone); // thousands of expected complaints
    const QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    std::mt19937 random(1234);
    const char noise[] = "\"\\;:|@()[]{}/*\r\n\t -+0123456789BO_SG_CM_BA_VAL_";
    int loads = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.dbc")}, QDir::Files)) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        for (int round = 0; round < 6; ++round) {
            QString damaged = text.left(int(random() % uint32_t(text.size() + 1)));
            for (int flips = 0; flips < 8 && !damaged.isEmpty(); ++flips)
                damaged[int(random() % uint32_t(damaged.size()))] = QLatin1Char(noise[random() % (sizeof noise - 1)]);
            Common::DbcParser parser;
            if (parser.loadText(damaged, file))
                ++loads;
        }
    }
    Common::setLogLevel(previousLevel);
    EXPECT_GT(loads, 0);
}

namespace {

// Damage that real tools and editors leave behind: an overlong number, a quote
// or block comment that is never closed, a statement cut in half, a chunk
// pasted twice, raw bytes that are not valid in the file's codec.
QByteArray damaged(QByteArray bytes, std::mt19937& random) {
    const auto at = [&] { return int(random() % uint32_t(bytes.size() + 1)); };
    static const QByteArray kInserts[] = {
        "99999999999999999999999999999",    "4294967296",        "-99999999999999999999",
        "1e999",                            "\"",                "/*",
        "CM_ SG_ 1 S \"never closed",       "BO_ 4294967295 X: 300 Y\n SG_ S : 65535|65535@0- (1,0) [0|0] \"",
        "VAL_ 1 S 1 \"a\" 2 \"",            "SG_MUL_VAL_ 1 S M 5-3;", "BA_ \"GenSigStartValue\" SG_ 1 S 1e400;",
        QByteArray("\xff\xfe\x00\xc3", 4), "\\\"",               "BA_DEF_ BO_ \"VFrameFormat\" ENUM ;",
    };
    switch (random() % 4) {
    case 0: // truncation
        bytes.truncate(at());
        break;
    case 1: { // insertions
        for (int i = 0, n = 1 + int(random() % 6); i < n; ++i) {
            bytes.insert(at(), kInserts[random() % (sizeof kInserts / sizeof *kInserts)]);
        }
        break;
    }
    case 2: { // a chunk pasted again somewhere else
        const int from = at();
        const QByteArray chunk = bytes.mid(from, int(random() % 4096));
        bytes.insert(at(), chunk);
        break;
    }
    default: // random bytes of every value
        for (int i = 0, n = 1 + int(random() % 32); i < n && !bytes.isEmpty(); ++i)
            bytes[int(random() % uint32_t(bytes.size()))] = char(random() % 256);
        break;
    }
    return bytes;
}

// What a successful load promises to every user of the database, whatever the
// file looked like.
void expectSoundModel(const DbcDatabase& db, const std::string& where) {
    for (const DbcMessage& message : db.messages) {
        EXPECT_LE(message.size, DbcMessage::kMaxSize) << where << " " << message.name.toStdString();
        EXPECT_LE(message.id, 0x1FFFFFFFu) << where;
        EXPECT_EQ(db.findMessage(message.id) != nullptr, true) << where;
        for (const DbcSignal& signal : message.signalList) {
            const bool extended = signal.name.startsWith(QLatin1String("ExtendedVersion"));
            EXPECT_TRUE(extended || (signal.size >= 1 && signal.size <= 64)) << where << " " << signal.name.toStdString();
            EXPECT_LT(signal.startBit, 512) << where;
            EXPECT_FALSE(signal.minimum > signal.maximum) << where;
            EXPECT_LE(signal.valueType, 2) << where;
        }
        // Whatever the layout, coding stays inside the frame.
        DbcMessage copy = message;
        std::vector<uint8_t> payload(message.size, 0x5A);
        DbcMessage::decode(payload.empty() ? nullptr : payload.data(), message.size, copy);
        const QByteArray encoded = DbcMessage::encode(copy);
        EXPECT_TRUE(encoded.isEmpty() || encoded.size() == message.size) << where;
    }
}

} // namespace

TEST(DbcRobustness, RealFilesWithTypicalDamageLoadCleanlyThroughTheirCodec) {
    const int previousLevel = Common::logLevel();
    Common::setLogLevel(Common::LogNone);
    const QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    std::mt19937 random(20261214);
    int loads = 0;
    int attempts = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.dbc"), QStringLiteral("*.DBC")}, QDir::Files)) {
        QFile f(dir.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray original = f.readAll();
        for (int round = 0; round < 10; ++round) {
            const QString path = scratch.filePath(QStringLiteral("damaged.dbc"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(damaged(original, random));
            out.close();
            Common::DbcParser parser;
            ++attempts;
            const char* codec = round % 2 ? "UTF-8" : "windows-1252";
            if (parser.load(path, QString::fromLatin1(codec))) {
                ++loads;
                expectSoundModel(parser.database(), file.toStdString() + " round " + std::to_string(round));
            }
        }
    }
    Common::setLogLevel(previousLevel);
    EXPECT_GT(loads, attempts / 4);
}

TEST(DbcRobustness, LoneSurrogatesInTextAreReplaced) {
    QString text = DbcTest::head() + QStringLiteral("BO_ 100 M: 8 ECU1\n SG_ S : 0|8@1+ (1,0) [0|0] \"x\" ECU2\n");
    text.insert(text.indexOf(QLatin1Char('x')), QChar(0xD800));
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(text));
    EXPECT_EQ(parser.database().messages[0].signalList[0].unit, QStringLiteral("\uFFFDx"));
}

namespace {

enum class FileForm { Utf16LittleEndian, Utf16BigEndian, Utf8 };

// The file `text` is, with `unit` put in at `at` (a byte-order mark first
// when asked): in UTF-16 a unit no encoder writes alone can stand in a file.
// In UTF-8 a surrogate is written as the three bytes of its value, which
// decoders read as three U+FFFD; `unit` U+FFFD writes those.
QByteArray fileOf(QString text, int at, QChar unit, FileForm form, bool mark) {
    if (form == FileForm::Utf8) {
        const QByteArray put = unit == QChar::ReplacementCharacter ? QByteArray("\xEF\xBF\xBD").repeated(3)
                                                                    : QByteArray("\xED\xA0\x80");
        return (mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.left(at).toUtf8() + put
            + text.mid(at).toUtf8();
    }
    text.insert(at, unit);
    if (mark)
        text.prepend(QChar(0xFEFF));
    QByteArray bytes;
    const bool bigEndian = form == FileForm::Utf16BigEndian;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

// Half a surrogate pair standing alone in a file reads as U+FFFD, as in a
// text given to loadText, before any statement is read: the file read by
// name, its text decoded apart (as a text stream reads it) and read as
// text, and the same file with U+FFFD written in its place give one model,
// none of the reader's stand-ins for its texts in it.
TEST(DbcRobustness, ALoneSurrogateInAFileReadsAsUFFFDByNameAndAsText) {
    const QString signalHead = DbcTest::head() + QStringLiteral("BO_ 100 M: 8 ECU1\n SG_ S : 0|8@1+ (1,0) [0|255]");
    const QString text = signalHead + QStringLiteral(" \"km/h\" ECU2\n");
    const int beforeUnit = signalHead.size();
    const int inUnit = text.indexOf(QLatin1String("km"));
    struct Row {
        const char* form;
        const char* encoding; // the name the file is read with
        FileForm file;
        bool mark;
        int at;
        QChar unit;
        const char* expectedUnit;
    };
    const Row rows[] = {
        {"a high surrogate before the unit, little-endian with a mark", "", FileForm::Utf16LittleEndian, true,
         beforeUnit, QChar(0xD800), "\xEF\xBF\xBD \"km/h\""},
        {"a high surrogate before the unit, big-endian with a mark, named UTF-8", "UTF-8", FileForm::Utf16BigEndian,
         true, beforeUnit, QChar(0xD800), "\xEF\xBF\xBD \"km/h\""},
        {"a low surrogate in the unit, little-endian by name", "UTF-16LE", FileForm::Utf16LittleEndian, false, inUnit,
         QChar(0xDC00), "\xEF\xBF\xBDkm/h"},
        {"a high surrogate in the unit, big-endian by name", "UTF-16BE", FileForm::Utf16BigEndian, false, inUnit,
         QChar(0xDBFF), "\xEF\xBF\xBDkm/h"},
        {"a high surrogate at the file's end", "", FileForm::Utf16LittleEndian, true, text.size(), QChar(0xD800),
         "km/h"},
        {"a surrogate's bytes in the unit, UTF-8", "UTF-8", FileForm::Utf8, false, inUnit, QChar(0xD800),
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDkm/h"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto written = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    };
    DbcTest::expectEachRow(rows, [&](const Row& row) {
        const QString encoding = QString::fromLatin1(row.encoding);
        const QString path = written(QStringLiteral("lone.dbc"), fileOf(text, row.at, row.unit, row.file, row.mark));
        HxTest::LogCapture quiet;
        Common::DbcParser byName;
        ASSERT_TRUE(byName.load(path, encoding));
        EXPECT_EQ(DbcTest::quoted(DbcTest::signalOf(byName.database(), "M", "S").unit),
                  DbcTest::quoted(QString::fromUtf8(row.expectedUnit)));
        EXPECT_EQ(DbcTest::namesOf(byName.database().nodes, QLatin1Char(' ')).toStdString(), "ECU1 ECU2");

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QTextStream stream(&file);
        if (!encoding.isEmpty())
            stream.setCodec(row.encoding);
        Common::DbcParser asText;
        ASSERT_TRUE(asText.loadText(stream.readAll(), QStringLiteral("lone.dbc")));
        EXPECT_EQ(DbcTest::modelDifferences(asText.database(), byName.database()).join(QLatin1Char('\n')).toStdString(),
                  "");

        Common::DbcParser replaced;
        ASSERT_TRUE(replaced.load(
            written(QStringLiteral("replaced.dbc"), fileOf(text, row.at, QChar::ReplacementCharacter, row.file, row.mark)),
            encoding));
        EXPECT_EQ(DbcTest::modelDifferences(replaced.database(), byName.database()).join(QLatin1Char('\n')).toStdString(),
                  "");
        const QString writtenText = DbcWriter(byName.database()).generate();
        EXPECT_EQ(DbcTest::printable(writtenText).toStdString(),
                  DbcTest::printable(DbcWriter(replaced.database()).generate()).toStdString());
        EXPECT_FALSE(std::any_of(writtenText.begin(), writtenText.end(), [](QChar c) { return c.isSurrogate(); }));
    });
}

TEST(DbcRobustness, DecodingPayloadsOfEveryLength) {
    Common::DbcParser parser;
    ASSERT_TRUE(parser.load(HxTest::testDataPath(QStringLiteral("dbc/ford_lincoln_base_pt.dbc")), QStringLiteral("UTF-8")));
    std::vector<DbcMessage> messages = parser.database().messages;
    for (DbcMessage& message : messages) {
        for (int length = 0; length <= 64; length += 7) {
            std::vector<uint8_t> payload(size_t(length), 0xA5); // exactly `length` bytes
            for (DbcSignal& signal : message.signalList)
                DbcSignal::decode(payload.empty() ? nullptr : payload.data(), uint8_t(length), signal);
            const int rc = DbcMessage::decode(payload.empty() ? nullptr : payload.data(), uint8_t(length), message);
            EXPECT_EQ(rc == 0, !payload.empty() && length >= message.size);
        }
        DbcMessage::encode(message);
    }
}
