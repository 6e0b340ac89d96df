// Writer, export check and merger; every fixture survives write and re-read.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <cmath>

#include "DbcTestUtil.h"
#include "dbc/DbcMerger.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "tests/support/HxTestSupport.h"

namespace {

// Sets just the fields most tests vary; the rest keep the defaults of DbcSignal. A signal from
// here therefore writes as unsigned with factor 1, offset 0 and minimum 0, as in " SG_ N m2 :
// 0|8@1+ (1,0) [0|1]". The expected lines below rely on those defaults, so a changed default shows
// up in many tests at once.
DbcSignal makeSignal(const char* name, uint16_t start, uint16_t size, bool bigEndian = false) {
    DbcSignal s;
    s.name = QString::fromLatin1(name);
    s.startBit = start;
    s.size = size;
    s.bigEndian = bigEndian;
    // Makes the line carry [0|1]. With a maximum of 0 it would be [0|0], which the reader takes as
    // no range and replaces with limits of its own, so the signal would not read back unchanged.
    s.maximum = 1;
    return s;
}

// The message the merger tests add to a file: "Added" (2), sent by X, one signal N.
DbcMessage addedMessage() {
    DbcMessage added;
    // Differs from the BO_ 1 of the merge sources, so the added message and the old one stay apart
    // when the result is parsed.
    added.id = 2;
    added.name = QStringLiteral("Added");
    added.size = 8;
    added.transmitter = QStringLiteral("X");
    added.signalList = {makeSignal("N", 0, 8)};
    return added;
}

// Opened without QIODevice::Text, so line ends arrive as they are on disk and a leftover carriage
// return would fail the comparisons in the merger tests.
QString readAll(const QString& path, const char* codec = "UTF-8") {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QTextCodec::codecForName(codec)->toUnicode(file.readAll());
}

// Returns void because ASSERT_TRUE needs that in a helper; a failed open leaves this function but
// not the calling test. The bytes go out unchanged, "\r\n" included, and the file is closed when
// `file` goes out of scope, so the caller can hand the path on at once.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// The check has two grades of finding: an empty list or a repeated message ID returns false, while
// repeated signal names are only reported and the result stays true.
TEST(DbcExportCheck, Table) {
    DbcMessage a;
    a.id = 0x100;
    // "S" stands three times and gives two report lines, one for each repeat after the first. "T"
    // is unique and gives none.
    a.signalList = {makeSignal("S", 0, 8), makeSignal("S", 8, 8), makeSignal("S", 16, 8), makeSignal("T", 24, 8)};
    DbcMessage b = a;
    b.id = 0x80000100; // the same identifier once masked, but all 32 bits differ
    // With one signal left, this message adds no duplicate name of its own, so both report lines
    // in the second call come from `a`.
    b.signalList.resize(1);
    DbcMessage c = a;
    // Without signals this copy has no repeated names, so the third report can hold the duplicate
    // ID text alone.
    c.signalList.clear();

    QString report;
    EXPECT_FALSE(checkDbcMessagesForExport({}, report));
    EXPECT_EQ(report, QStringLiteral("The current file dbc message is empty"));

    // Emptied between calls so that the expected text is that of one call, whether the check
    // replaces the report or appends to it.
    report.clear();
    EXPECT_TRUE(checkDbcMessagesForExport({a, b}, report));
    EXPECT_EQ(report, QStringLiteral("Duplicate signal name found: S\nDuplicate signal name found: S\n"));

    report.clear();
    // The two equal IDs are not neighbours: 0x80000100 stands between them, so comparing a message
    // with just the one before it would miss the pair.
    EXPECT_FALSE(checkDbcMessagesForExport({c, b, c}, report));
    EXPECT_EQ(report, QStringLiteral("Duplicate message ID found: 0x100"));
}

// Builds one database out of values that are awkward to write, such as quotes, backslashes, very
// small factors and long numbers. It checks the written lines first and then the records parsed
// from them, so an error made alike by writer and reader is still caught by the literal text.
TEST(DbcWriterText, LinesAndSections) {
    DbcDatabase db;
    db.version = QStringLiteral("1.0");
    db.newSymbols = QStringList{QStringLiteral("CM_")};
    DbcMessage m;
    // With the extended flag this becomes 0x1ABCDE + 0x80000000 = 0x801ABCDE, the decimal
    // 2149235934 found in the BO_, CM_ and BA_ lines below. Reading strips bit 31 again and sets
    // the flag.
    m.id = 0x1ABCDE;
    m.extended = true;
    m.name = QStringLiteral("Ext");
    m.size = 8;
    m.transmitter = QStringLiteral("ECU1");
    DbcSignal t = makeSignal("Temp", 7, 16, true);
    t.isSigned = true;
    t.factor = 0.5;
    t.offset = -40;
    t.minimum = -40;
    t.maximum = 87.5;
    t.unit = QStringLiteral("degC");
    // Neither receiver is added to db.nodes, so the BU_ line lists ECU1 alone. The reader then
    // adds A and B as nodes, which is why the node count differs after reading.
    t.receivers = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    t.comment = QStringLiteral("say \"hi\"");
    DbcSignal fine = makeSignal("Fine", 16, 8);
    // These three numbers test the precision of the written text. Six significant digits would
    // turn 1234567 into 1.23457e+06 and cut 1.2345678901234 short; the factor may use an exponent
    // (1e-05) because it loses nothing.
    fine.factor = 0.00001;
    fine.offset = 1234567;
    fine.maximum = 1.2345678901234;
    m.signalList = {t, fine};
    m.attributes = {{QStringLiteral("MsgText"), QStringLiteral("a \"b\" c")}};
    db.messages.push_back(m);
    // The fields run name, object type, value type, minimum, maximum, default, enum values. An
    // empty object type gives a definition with no keyword after BA_DEF_, as for "NetText"; an
    // empty {} as the default means that none is set.
    db.attributeDefinitions = {
        {QStringLiteral("NetText"), QString(), QStringLiteral("STRING"), {}, {}, QStringLiteral("x"), {}},
        {QStringLiteral("MsgText"), QStringLiteral("BO_"), QStringLiteral("STRING"), {}, {}, {}, {}},
        {QStringLiteral("Mode"), QStringLiteral("BO_"), QStringLiteral("ENUM"), {}, {}, QStringLiteral("Cyclic"),
         {QStringLiteral("Cyclic"), QStringLiteral("Event")}},
        {QStringLiteral("Ratio"), QString(), QStringLiteral("FLOAT"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("0.5"), {}},
        {QStringLiteral("Count"), QString(), QStringLiteral("INT"), QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("0x10"), {}},
        {QStringLiteral("Role"), QStringLiteral("BU_"), QStringLiteral("ENUM"), {}, {}, {},
         {QStringLiteral("Master"), QStringLiteral("Slave")}},
        // ENUM values are texts like any other: quotes and backslashes escaped.
        {QStringLiteral("Quoted"), QStringLiteral("SG_"), QStringLiteral("ENUM"), {}, {}, {},
         {QStringLiteral("say \"hi\""), QStringLiteral("C:\\temp\\"), QStringLiteral("a\",\"b")}},
    };
    db.networkAttributes = {{QStringLiteral("NetText"), QStringLiteral("q\"uote")}};
    DbcNode node;
    node.name = QStringLiteral("ECU1");
    // "NetText" is defined without an object type, yet its value on a node is written with BU_ and
    // the node's name. The ENUM value "1" of a node goes out in quotes and reads back as the text
    // "1"; bare indexes are a matter for messages and signals.
    node.attributes = {{QStringLiteral("NetText"), QStringLiteral("n\"x")}, {QStringLiteral("Role"), QStringLiteral("1")}};
    db.nodes.push_back(node);
    db.rebuildLookups();

    const QString text = DbcWriter(db).generate();
    // Each entry is a piece the text must contain, newline included, so extra text at a line's end
    // fails. The order of the sections is not tested beyond the first entry, which spans the head
    // up to BU_. The FLOAT default 0.5 goes out with six decimals, while the INT default 0x10
    // keeps its spelling.
    const QStringList expectedLines = {
        QStringLiteral("VERSION \"1.0\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: ECU1\n\n"),
        QStringLiteral("BO_ 2149235934 Ext: 8 ECU1\n"),
        QStringLiteral(" SG_ Temp : 7|16@0- (0.5,-40) [-40|87.5] \"degC\" A,B\n"),
        QStringLiteral(" SG_ Fine : 16|8@1+ (1e-05,1234567) [0|1.2345678901234] \"\" Vector__XXX\n"),
        QStringLiteral("CM_ SG_ 2149235934 Temp \"say \\\"hi\\\"\";\n"),
        QStringLiteral("BA_DEF_ \"NetText\" STRING ;\n"),
        QStringLiteral("BA_DEF_ BO_ \"Mode\" ENUM \"Cyclic\",\"Event\";\n"),
        QStringLiteral("BA_DEF_ \"Ratio\" FLOAT 0 1;\n"),
        QStringLiteral("BA_DEF_ SG_ \"Quoted\" ENUM \"say \\\"hi\\\"\",\"C:\\\\temp\\\\\",\"a\\\",\\\"b\";\n"),
        QStringLiteral("BA_DEF_DEF_ \"Mode\" \"Cyclic\";\n"),
        QStringLiteral("BA_DEF_DEF_ \"Ratio\" 0.500000;\n"),
        QStringLiteral("BA_DEF_DEF_ \"Count\" 0x10;\n"),
        QStringLiteral("BA_ \"NetText\" \"q\\\"uote\";\n"),
        QStringLiteral("BA_ \"NetText\" BU_ ECU1 \"n\\\"x\";\n"),
        QStringLiteral("BA_ \"Role\" BU_ ECU1 \"1\";\n"),
        QStringLiteral("BA_ \"MsgText\" BO_ 2149235934 \"a \\\"b\\\" c\";\n"),
    };
    for (const QString& line : expectedLines)
        EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n--- in ---\n" << text.toStdString();

    // The text reads back to the same records.
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(text));
    const DbcDatabase& back = parser.database();
    // Must hold before messages[0] is used below: an index into an empty vector is undefined
    // behaviour, not a test failure.
    ASSERT_EQ(back.messages.size(), 1u);
    EXPECT_TRUE(back.messages[0].extended) << "bit 31 carries the extended flag";
    EXPECT_EQ(back.messages[0].id, 0x1ABCDEu);
    EXPECT_EQ(back.messages[0].attributes[0].value, QStringLiteral("a \"b\" c"));
    EXPECT_EQ(back.messages[0].signalList[0].comment, QStringLiteral("say \"hi\""));
    ASSERT_GE(back.nodes.size(), 1u); // ECU1, then the receivers A and B
    ASSERT_EQ(back.nodes[0].attributes.size(), 2u);
    EXPECT_EQ(back.nodes[0].attributes[1].value, QStringLiteral("1"));
    // Compared exactly, with no tolerance: the written digits have to parse to the very same
    // double.
    EXPECT_EQ(back.messages[0].signalList[1].factor, 0.00001);
    EXPECT_EQ(back.messages[0].signalList[1].maximum, 1.2345678901234);
    EXPECT_EQ(back.networkAttributes[0].value, QStringLiteral("q\"uote"));
    EXPECT_EQ(back.nodes[0].attributes[0].value, QStringLiteral("n\"x"));
    ASSERT_EQ(back.attributeDefinitions.size(), db.attributeDefinitions.size());
    // The last definition is "Quoted". Its third value contains the separator itself (a","b), so a
    // reader or writer that forgot the escapes would end up with four values or a broken one; the
    // joined text shows three.
    EXPECT_EQ(back.attributeDefinitions.back().enumValues.join(QLatin1Char('|')).toStdString(),
              "say \"hi\"|C:\\temp\\|a\",\"b");
}

TEST(DbcWriterText, EmptyDatabaseKeepsEverySection) {
    DbcDatabase db;
    const QString text = DbcWriter(db).generate();
    // An empty text is how generate() reports a refusal, so a database without content still has
    // to produce its headers. With no nodes, BU_: has no blank after the colon.
    EXPECT_TRUE(text.startsWith(QStringLiteral("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_:\n\n")));
}

TEST(DbcWriterFile, EncodingFailureAndNoBom) {
    QTemporaryDir dir;
    DbcDatabase db;
    // The degree sign tells the codecs apart: it is the single byte B0 in windows-1252 and the two
    // bytes C2 B0 in UTF-8.
    db.version = QStringLiteral("\u00B0");
    HxTest::LogCapture logs;
    const QString path = dir.filePath(QStringLiteral("out.dbc"));
    ASSERT_TRUE(DbcWriter(db).saveToFile(path, QStringLiteral("windows-1252")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("VERSION \"\xB0\""));
    EXPECT_TRUE(logs.contains("Successfully saved DBC file: " + path.toStdString(), 1));

    // An unknown codec name is no failure: saving returns true and falls back to another codec.
    // The same path is used again, so this also shows that an existing file is replaced.
    ASSERT_TRUE(DbcWriter(db).saveToFile(path, QStringLiteral("no-such-codec")));
    EXPECT_TRUE(readAll(path).startsWith(QStringLiteral("VERSION \"\u00B0\""))) << "locale codec (UTF-8 in tests)";
    ASSERT_TRUE(DbcWriter(db).saveToFile(path, QStringLiteral("UTF-8")));
    // Read as ISO-8859-1, one byte gives one character, so a byte order mark EF BB BF would be
    // visible as three characters. A UTF-8 decoder can swallow the mark and hide it.
    EXPECT_FALSE(readAll(path, "ISO-8859-1").startsWith(QStringLiteral("\u00EF\u00BB\u00BF")));

    // Kept in a variable because error() has to be asked of the same object that failed; the
    // temporary writers above are gone after their statement.
    const DbcWriter failing(db);
    EXPECT_FALSE(failing.saveToFile(dir.filePath(QStringLiteral("missing/dir/out.dbc")), QString()));
    // The error names the file and the system's reason.
    EXPECT_TRUE(failing.error().contains(QStringLiteral("missing/dir/out.dbc"))) << failing.error().toStdString();
    // This is the system's wording for a path whose directory does not exist, so saveToFile
    // reports the missing directories and does not create them.
    EXPECT_TRUE(failing.error().contains(QStringLiteral("No such file or directory"))) << failing.error().toStdString();
    EXPECT_TRUE(logs.contains("Failed to open file for writing:", 3));
}

TEST(DbcMergerFile, InsertsAfterLastSignalLineAndAtTopOtherwise) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src.dbc"));
    // The source has "\r\n" line ends and one blank line after its last signal. The merged file
    // has "\n" throughout, with two blank lines above the new block and two below it.
    writeFile(source, "VERSION \"\"\r\nBO_ 1 A: 8 X\r\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\r\n\r\nCM_ BO_ 1 \"c\";\r\nBA_ \"x\" 1;\r\n");
    DbcMessage m;
    m.id = 1; // the same identifier as in the source: written anyway
    m.extended = true;
    m.name = QStringLiteral("New");
    m.size = 8;
    m.transmitter = QStringLiteral("X");
    DbcSignal s = makeSignal("N", 0, 8);
    // Written as "m2" between the name and the colon. The block formatter thus has to handle
    // multiplexed signals as well as plain ones.
    s.isMultiplexed = true;
    s.muxValue = 2;
    m.signalList = {s};

    DbcMerger merger;
    // Bit 31 is added here too: 1 + 2147483648 = 2147483649. A signal without receivers ends in a
    // blank after its unit, unlike the line of DbcWriter, which names Vector__XXX in that place.
    EXPECT_EQ(merger.formatMessageBlock(m), QStringLiteral("BO_ 2147483649 New: 8 X\n SG_ N m2 : 0|8@1+ (1,0) [0|1] \"\" \n"));
    const QString output = dir.filePath(QStringLiteral("out.dbc"));
    ASSERT_TRUE(merger.mergeMessagesIntoFile(source, output, {m}, QStringLiteral("UTF-8")));
    EXPECT_EQ(readAll(output), QStringLiteral("VERSION \"\"\nBO_ 1 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" X\n\n\n"
                                              "BO_ 2147483649 New: 8 X\n SG_ N m2 : 0|8@1+ (1,0) [0|1] \"\" \n\n\n"
                                              "CM_ BO_ 1 \"c\";\nBA_ \"x\" 1;\n"));

    const QString bare = dir.filePath(QStringLiteral("bare.dbc"));
    writeFile(bare, "VERSION \"\"\n");
    // Source and output are the same path, so the source must be read to its end before the output
    // is opened for writing. With no signal line to follow, the blocks go above VERSION, and a
    // message given twice is written twice with one newline between.
    ASSERT_TRUE(merger.mergeMessagesIntoFile(bare, bare, {m, m}, QString()));
    EXPECT_TRUE(readAll(bare).startsWith(merger.formatMessageBlock(m) + QLatin1Char('\n') + merger.formatMessageBlock(m)));
    EXPECT_TRUE(readAll(bare).endsWith(QStringLiteral("VERSION \"\"\n")));

    HxTest::LogCapture logs;
    EXPECT_FALSE(merger.mergeMessagesIntoFile(dir.filePath(QStringLiteral("none.dbc")), output, {m}, QString()));
    const QString badOutput = dir.filePath(QStringLiteral("missing/out.dbc"));
    // The source is readable this time, so the failure comes from the output side. The log names
    // the output path, and the source must still be there afterwards.
    EXPECT_FALSE(merger.mergeMessagesIntoFile(source, badOutput, {m}, QString()));
    EXPECT_TRUE(logs.contains("DBC merge failed by save file: " + badOutput.toStdString(), 3));
    EXPECT_TRUE(QFile::exists(source));
}

// ------------------------------------------------------------ round trip over the fixtures

namespace {

// `at` names the file, message and signal, since the field values alone would not tell which of
// many fixtures failed. The ASSERT on the attribute count leaves only this helper; the caller goes
// on with the next signal.
void expectSameSignal(const DbcSignal& a, const DbcSignal& b, const std::string& at) {
    EXPECT_EQ(a.name, b.name) << at;
    EXPECT_EQ(a.valueType, b.valueType) << at;
    EXPECT_EQ(a.isMultiplexor, b.isMultiplexor) << at;
    EXPECT_EQ(a.isMultiplexed, b.isMultiplexed) << at;
    EXPECT_EQ(a.muxValue, b.muxValue) << at;
    EXPECT_EQ(a.startBit, b.startBit) << at;
    EXPECT_EQ(a.size, b.size) << at;
    EXPECT_EQ(a.bigEndian, b.bigEndian) << at;
    EXPECT_EQ(a.isSigned, b.isSigned) << at;
    // The four doubles are compared exactly, so a writer that rounds a factor or a range fails
    // here even where the difference would not matter in use.
    EXPECT_EQ(a.factor, b.factor) << at;
    EXPECT_EQ(a.offset, b.offset) << at;
    EXPECT_EQ(a.minimum, b.minimum) << at;
    EXPECT_EQ(a.maximum, b.maximum) << at;
    EXPECT_EQ(a.rawValue, b.rawValue) << at;
    EXPECT_EQ(a.unit, b.unit) << at;
    EXPECT_EQ(a.receivers, b.receivers) << at;
    EXPECT_EQ(a.valueDescriptions, b.valueDescriptions) << at;
    EXPECT_EQ(a.comment, b.comment) << at;
    ASSERT_EQ(a.attributes.size(), b.attributes.size()) << at;
    for (size_t i = 0; i < a.attributes.size(); ++i)
        EXPECT_EQ(a.attributes[i].value, b.attributes[i].value) << at;
}

// Pairs messages, attributes and signals by position, so a changed order counts as a difference.
// The ASSERTs on the sizes come before the loops because the loops index both sides by the length
// of `a`.
void expectSameMessages(const std::vector<DbcMessage>& a, const std::vector<DbcMessage>& b, const std::string& file) {
    ASSERT_EQ(a.size(), b.size()) << file;
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string at = file + " " + a[i].name.toStdString();
        EXPECT_EQ(a[i].id, b[i].id) << at;
        EXPECT_EQ(a[i].name, b[i].name) << at;
        EXPECT_EQ(a[i].size, b[i].size) << at;
        EXPECT_EQ(a[i].transmitter, b[i].transmitter) << at;
        EXPECT_EQ(a[i].transmitterList, b[i].transmitterList) << at;
        EXPECT_EQ(a[i].extended, b[i].extended) << at;
        EXPECT_EQ(a[i].canFd, b[i].canFd) << at;
        EXPECT_EQ(a[i].brs, b[i].brs) << at;
        EXPECT_EQ(a[i].remote, b[i].remote) << at;
        EXPECT_EQ(a[i].comment, b[i].comment) << at;
        ASSERT_EQ(a[i].attributes.size(), b[i].attributes.size()) << at;
        for (size_t k = 0; k < a[i].attributes.size(); ++k) {
            EXPECT_EQ(a[i].attributes[k].name, b[i].attributes[k].name) << at;
            EXPECT_EQ(a[i].attributes[k].value, b[i].attributes[k].value) << at;
        }
        ASSERT_EQ(a[i].signalList.size(), b[i].signalList.size()) << at;
        for (size_t k = 0; k < a[i].signalList.size(); ++k)
            expectSameSignal(a[i].signalList[k], b[i].signalList[k], at + "." + a[i].signalList[k].name.toStdString());
    }
}

} // namespace

// Compares two parsed models, not two texts: the first from the fixture, the second from what the
// writer made of it. Spacing and number spelling may therefore change, but the meaning may not. An
// ASSERT that fails in the loop ends the test, and the remaining fixtures are not looked at.
TEST(DbcRoundTrip, EveryLoadableFixtureReadsBackToTheSameModel) {
    const QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    int checked = 0;
    for (const QString& file : dir.entryList({QStringLiteral("*.dbc"), QStringLiteral("*.DBC")}, QDir::Files)) {
        HxTest::LogCapture quiet;
        Common::DbcParser original;
        QFile goldenFile(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(file)));
        // Searches the golden JSON as plain bytes, so the key and value must be spelled with just
        // this spacing. A fixture without a golden file, or with another encoding in it, is read
        // as UTF-8.
        const bool cp1252 = goldenFile.open(QIODevice::ReadOnly) && goldenFile.readAll().contains("\"encoding\": \"cp1252\"");
        // Files the parser refuses are skipped, not failed, since there is no model to compare.
        if (!original.load(dir.filePath(file), cp1252 ? QStringLiteral("windows-1252") : QStringLiteral("UTF-8")))
            continue;
        // Every name a real file holds is written as read, a leading digit
        // ("2017_1", "0_COUNTER") included.
        const DbcWriter writer(original.database());
        const QString text = writer.generate();
        ASSERT_FALSE(text.isEmpty()) << file.toStdString() << ": " << writer.error().toStdString();
        Common::DbcParser reread;
        ASSERT_TRUE(reread.loadText(text, file)) << file.toStdString();
        const DbcDatabase& a = original.database();
        const DbcDatabase& b = reread.database();
        const std::string name = file.toStdString();
        EXPECT_EQ(a.version, b.version) << name;
        EXPECT_EQ(a.networkComments, b.networkComments) << name;
        EXPECT_EQ(a.newSymbols, b.newSymbols) << name;
        ASSERT_EQ(a.nodes.size(), b.nodes.size()) << name;
        for (size_t i = 0; i < a.nodes.size(); ++i) {
            EXPECT_EQ(a.nodes[i].name, b.nodes[i].name) << name;
            EXPECT_EQ(a.nodes[i].comment, b.nodes[i].comment) << name;
            EXPECT_EQ(a.nodes[i].attributes.size(), b.nodes[i].attributes.size()) << name;
        }
        expectSameMessages(a.messages, b.messages, name);
        expectSameMessages(a.specialMessages, b.specialMessages, name);
        ASSERT_EQ(a.attributeDefinitions.size(), b.attributeDefinitions.size()) << name;
        for (size_t i = 0; i < a.attributeDefinitions.size(); ++i) {
            const auto& x = a.attributeDefinitions[i];
            const auto& y = b.attributeDefinitions[i];
            EXPECT_EQ(x.name, y.name) << name;
            EXPECT_EQ(x.objectType, y.objectType) << name;
            EXPECT_EQ(x.valueType, y.valueType) << name;
            EXPECT_EQ(x.enumValues, y.enumValues) << name;
            EXPECT_EQ(x.minimum, y.minimum) << name;
            EXPECT_EQ(x.defaultValue.isValid(), y.defaultValue.isValid()) << name;
            // A FLOAT default is written with six decimals, so "0.5" comes back as 0.500000. The
            // texts differ while the numbers agree, hence the comparison as double.
            if (x.valueType == QLatin1String("FLOAT")) {
                EXPECT_EQ(x.defaultValue.toDouble(), y.defaultValue.toDouble()) << name << " " << x.name.toStdString();
            } else {
                // Any other default, INT and HEX ones included, as read.
                EXPECT_EQ(x.defaultValue, y.defaultValue) << name << " " << x.name.toStdString();
            }
        }
        ASSERT_EQ(a.networkAttributes.size(), b.networkAttributes.size()) << name;
        for (size_t i = 0; i < a.networkAttributes.size(); ++i)
            EXPECT_EQ(a.networkAttributes[i].value, b.networkAttributes[i].value) << name;
        EXPECT_EQ(a.signalValueTypes.size(), b.signalValueTypes.size()) << name;
        EXPECT_EQ(a.signalMultiplexValues.size(), b.signalMultiplexValues.size()) << name;
        size_t tables = 0;
        // Counts the tables that can appear in the file. With two filled tables and one empty one
        // the model holds 3, but the text reads back as 2.
        for (const DbcValueTable& table : a.valueTables)
            tables += table.entries.isEmpty() ? 0 : 1; // an empty table has no written form
        EXPECT_EQ(tables, b.valueTables.size()) << name;
        ++checked;
    }
    // If the folder were empty or no fixture could be loaded, the loop would compare nothing and
    // the test would pass without this line.
    EXPECT_GT(checked, 0);
}

// A J1939 parameter group keeps its 29-bit identifier extended, so the
// written file carries bit 31 and reads back the same in any tool.
TEST(DbcRoundTrip, J1939MessagesAreWrittenWithTheExtendedBit) {
    Common::DbcParser original;
    ASSERT_TRUE(original.load(HxTest::testDataPath(QStringLiteral("dbc/j1939.dbc")), QStringLiteral("UTF-8")));
    const QString text = DbcWriter(original.database()).generate();
    // 0x15340201 is 355729921; with bit 31 set the header must read "BO_ 2503213569 Message1:".
    // The operands are unsigned, because the sum does not fit a signed 32-bit integer and would
    // otherwise print as negative.
    EXPECT_TRUE(text.contains(QStringLiteral("BO_ %1 Message1:").arg(0x15340201u | 0x80000000u))) << text.toStdString();
    Common::DbcParser reread;
    ASSERT_TRUE(reread.loadText(text, QStringLiteral("written.dbc")));
    // Guards both uses below: the loop would pass without a single check, and front() of an empty
    // vector is undefined.
    ASSERT_FALSE(reread.database().messages.empty());
    for (const DbcMessage& message : reread.database().messages)
        EXPECT_TRUE(message.extended) << message.name.toStdString();
    const DbcMessage& first = reread.database().messages.front();
    EXPECT_EQ(first.id, 0x15340201u);
    // findAttribute gives a pointer that is null for an absent attribute, so this has to stop the
    // test before the next line dereferences it.
    ASSERT_NE(first.findAttribute(QStringLiteral("VFrameFormat")), nullptr);
    EXPECT_EQ(first.findAttribute(QStringLiteral("VFrameFormat"))->value, QStringLiteral("3")) << "J1939PG";
}

// A switch that is itself switched ("m2M") is written in that form and read
// back as both.
TEST(DbcRoundTrip, SwitchedSwitchKeepsBothRoles) {
    DbcSignal sub = makeSignal("Sub", 8, 8);
    sub.isMultiplexed = true;
    sub.isMultiplexor = true;
    sub.muxValue = 2;
    EXPECT_TRUE(DbcWriter::signalLine(sub, true).startsWith(QStringLiteral(" SG_ Sub m2M : 8|8@1+")))
        << DbcWriter::signalLine(sub, true).toStdString();
    Common::DbcParser parser;
    // signalLine is static and yields the bare signal line, so the test supplies the file head,
    // the BO_ header the signal belongs to and the closing newline.
    ASSERT_TRUE(parser.loadText(DbcTest::head() + QStringLiteral("BO_ 1 M: 8 ECU1\n") + DbcWriter::signalLine(sub, true)
                                + QStringLiteral("\n")));
    const DbcSignal& read = parser.database().messages.at(0).signalList.at(0);
    EXPECT_TRUE(read.isMultiplexed && read.isMultiplexor);
    EXPECT_EQ(read.muxValue, 2);
}

// A new message inserted after a signal line that is not the last one of its
// block would take the rest of that block's signals over.
TEST(DbcMergerFile, NewBlocksFollowTheTrueLastSignalLine) {
    // The second signal line of each case is one the merger must recognise. If it missed " SG_
    // Mode M", the new block would go in after First: Old would keep 1 signal and Added would own
    // 2, N and Mode. `name` also makes up the file names, so it has to be unique and usable in a
    // path.
    const struct {
        const char* name;
        const char* lastSignal;
    } cases[] = {
        {"multiplexor", " SG_ Mode M : 8|4@1+ (1,0) [0|15] \"\" X"},
        {"multiplexed", " SG_ Temp m3 : 8|8@1- (1,-40) [-168|87] \"degC\" X"},
        {"switchItselfMultiplexed", " SG_ Sub m1M : 8|8@1+ (1,0) [0|255] \"\" X"},
        {"exponentFactor", " SG_ Fine : 8|8@1+ (1e-05,0) [0|0.00255] \"\" X"},
        {"exponentRange", " SG_ Wide : 0|64@1+ (1,0) [0|1.84467E+019] \"\" X"},
        {"negativeScale", " SG_ Neg : 8|8@0- (-0.5,-1.5) [-65|62.5] \"\" X"},
        {"blanksInsideBrackets", " SG_ Loose : 8|8@1+ ( 1 , 0 ) [ 0 | 255 ] \"\" X"},
    };
    QTemporaryDir dir;
    const DbcMessage added = addedMessage();
    for (const auto& c : cases) {
        const QString source = dir.filePath(QStringLiteral("%1.dbc").arg(QLatin1String(c.name)));
        writeFile(source, QByteArray("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: X\n\nBO_ 1 Old: 8 X\n"
                                     " SG_ First : 0|8@1+ (1,0) [0|255] \"\" X\n")
                              + c.lastSignal + "\n\nCM_ BO_ 1 \"old\";\n");
        const QString output = dir.filePath(QStringLiteral("%1-out.dbc").arg(QLatin1String(c.name)));
        ASSERT_TRUE(DbcMerger().mergeMessagesIntoFile(source, output, {added}, QStringLiteral("UTF-8"))) << c.name;

        Common::DbcParser parser;
        ASSERT_TRUE(parser.load(output, QStringLiteral("UTF-8"))) << c.name;
        const DbcDatabase& db = parser.database();
        // Checked before messages[1] is touched. The message counts alone would not show a
        // misplaced block, as both headers exist either way; the signal counts below do.
        ASSERT_EQ(db.messages.size(), 2u) << c.name;
        EXPECT_EQ(db.messages[0].name, QStringLiteral("Old")) << c.name;
        EXPECT_EQ(db.messages[0].signalList.size(), 2u) << c.name;
        // The CM_ statement stands after the inserted block, so this shows that the text behind
        // the insertion point is still intact.
        EXPECT_EQ(db.messages[0].comment, QStringLiteral("old")) << c.name;
        EXPECT_EQ(db.messages[1].name, QStringLiteral("Added")) << c.name;
        EXPECT_EQ(db.messages[1].signalList.size(), 1u) << c.name;
    }
}

// Lines inside a comment's text or a block comment are no signal lines,
// however much they look like one: the new blocks go after the last signal
// statement, and the text around them stays as written.
TEST(DbcMergerFile, NewBlocksSkipSignalLookingLinesInCommentsAndTexts) {
    // The look-alike line stands in a quoted text, in a block comment after the signals, and in a
    // block comment that opens on the last signal's own line. In the third case the end of that
    // line is no place to insert, since it lies inside the comment.
    const struct {
        const char* name;
        const char* afterLastSignal; // follows " SG_ Last ... X"
        const char* commentText;     // the message comment read back
    } cases[] = {
        {"commentText", "\n\nCM_ BO_ 1 \"old\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU1\nend\";\n",
         "old\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU1\nend"},
        {"blockComment", "\n\n/* was:\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU1\n*/\nCM_ BO_ 1 \"old\";\n", "old"},
        {"blockCommentOnTheSignalLine", " /* was:\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" ECU1\n*/\nCM_ BO_ 1 \"old\";\n", "old"},
    };
    QTemporaryDir dir;
    const DbcMessage added = addedMessage();
    for (const auto& c : cases) {
        const QString source = dir.filePath(QStringLiteral("%1.dbc").arg(QLatin1String(c.name)));
        writeFile(source, QByteArray("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: X ECU1\n\nBO_ 1 Old: 8 X\n"
                                     " SG_ First : 0|8@1+ (1,0) [0|255] \"\" X\n"
                                     " SG_ Last : 8|8@1+ (1,0) [0|255] \"\" X")
                              + c.afterLastSignal);
        const QString output = dir.filePath(QStringLiteral("%1-out.dbc").arg(QLatin1String(c.name)));
        ASSERT_TRUE(DbcMerger().mergeMessagesIntoFile(source, output, {added}, QStringLiteral("UTF-8"))) << c.name;
        // The whole tail must appear in one piece, so nothing may have been put into the comment
        // or between it and the CM_ line. Its leading blanks and newlines are trimmed off because
        // the merger may change the spacing around a new block.
        EXPECT_TRUE(readAll(output).contains(QString::fromUtf8(c.afterLastSignal).trimmed())) << c.name;

        Common::DbcParser parser;
        ASSERT_TRUE(parser.load(output, QStringLiteral("UTF-8"))) << c.name;
        const DbcDatabase& db = parser.database();
        EXPECT_EQ(db.messages.size(), 2u) << c.name;
        // An EXPECT with `continue` in place of an ASSERT lets the remaining cases run, while
        // still keeping messages[1] from being read when it does not exist.
        if (db.messages.size() != 2u)
            continue;
        EXPECT_EQ(db.messages[0].name, QStringLiteral("Old")) << c.name;
        EXPECT_EQ(db.messages[0].signalList.size(), 2u) << c.name;
        EXPECT_EQ(db.messages[0].comment, QString::fromUtf8(c.commentText)) << c.name;
        EXPECT_EQ(db.messages[1].name, QStringLiteral("Added")) << c.name;
        EXPECT_EQ(db.messages[1].signalList.size(), 1u) << c.name;
    }
}

// The merger rewrites every line of the source: a source the chosen codec
// cannot read is refused rather than written back with replacement characters.
TEST(DbcMergerFile, SourceThatTheCodecCannotReadIsLeftAlone) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("cp1252.dbc"));
    // B0 and E9 are a degree sign and an accented e in windows-1252. In UTF-8, B0 cannot start a
    // character and E9 needs two more bytes after it, so the file is invalid there. The literal is
    // split before "C" because C is a hex digit and would be taken into the \xb0 escape.
    const QByteArray original("VERSION \"\"\n\nBO_ 1 Old: 8 X\n SG_ S : 0|8@1+ (1,0) [0|255] \"\xb0" "C\" X\n\nCM_ BO_ 1 \"caf\xe9\";\n");
    writeFile(source, original);
    const DbcMessage added = addedMessage();

    HxTest::LogCapture logs;
    // Source and output are one file, so the refusal has to come before the output is opened for
    // writing; opening it first would already have emptied the source.
    EXPECT_FALSE(DbcMerger().mergeMessagesIntoFile(source, source, {added}, QStringLiteral("UTF-8")));
    EXPECT_TRUE(logs.contains("is not valid UTF-8 text", 3));
    QFile unchanged(source);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), original);
    // The same QFile is opened again further down, which fails on a file that is still open.
    // Closing it also releases the handle before the merger writes to that path.
    unchanged.close();

    ASSERT_TRUE(DbcMerger().mergeMessagesIntoFile(source, source, {added}, QStringLiteral("windows-1252")));
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    const QByteArray merged = unchanged.readAll();
    EXPECT_TRUE(merged.contains("\"\xb0" "C\"")) << "untouched lines keep their bytes";
    EXPECT_TRUE(merged.contains("caf\xe9"));
    EXPECT_TRUE(merged.contains("BO_ 2 Added: 8 X\n"));
}

// ------------------------------------------------------------ IEEE signals keep their written scaling

namespace {

// A float and a double signal whose lines carry a scaling and a range; other
// tools decode with them, so a written file must give them back.
const char* const kFloatBar = " SG_ Bar : 24|32@0- (0.1,0) [0|5] \"m\" FOO";
// Both lines serve as input and as expected output, so they must be spelled as the writer spells
// numbers and blanks: "0.10" in place of "0.1" would read the same but fail the comparison.
const char* const kDoubleBaz = " SG_ Baz : 0|64@1- (0.5,2) [-10|10] \"\" FOO";

// SIG_VALTYPE_ marks Bar as a 32-bit float (1) and Baz as a 64-bit double (2). These statements
// follow the messages they refer to. The arg() call binds to the second literal alone, so a
// percent sign in the head would not be touched.
QString ieeeSignalsFile() {
    return DbcTest::head(QStringLiteral("FOO")) + QStringLiteral("BO_ 100 Single: 8 FOO\n%1\n\nBO_ 200 Double: 8 FOO\n%2\n\n"
                                                                 "SIG_VALTYPE_ 100 Bar : 1;\nSIG_VALTYPE_ 200 Baz : 2;\n")
                                                      .arg(QLatin1String(kFloatBar), QLatin1String(kDoubleBaz));
}

// The physical value read back from a frame that carries `physical`.
double decodedThroughFrame(const DbcMessage& message, double physical) {
    // Encoding and decoding work on separate copies. The decoded one starts from the original
    // message and not from `sent`, so the value returned has to come out of the frame bytes.
    DbcMessage sent = message;
    sent.signalList[0].rawValue = DbcSignal::physicalToRaw(physical, sent.signalList[0]);
    // Bar does not lie on byte borders. As a big-endian signal from bit 24 it takes 1 bit of byte
    // 3, all of bytes 4 to 6 and 7 bits of byte 7: 1 + 24 + 7 = 32. Its IEEE bits are thus shifted
    // on the way in and out.
    const QByteArray frame = DbcMessage::encode(sent);
    DbcMessage received = message;
    // NaN is unequal to any number, itself included, so a frame of the wrong length or a failed
    // decode makes the caller's EXPECT_EQ fail whatever value it expects.
    if (frame.size() != message.size
        || DbcMessage::decode(reinterpret_cast<const uint8_t*>(frame.constData()), uint8_t(frame.size()), received) != 0)
        return std::nan("");
    return DbcSignal::rawToPhysical(received.signalList[0]);
}

} // namespace

TEST(DbcIeeeSignal, ReadKeepsTheWrittenScalingWhichDecodingLeavesOut) {
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(ieeeSignalsFile())) << DbcTest::allWarnings(parser);
    // These are references into the parser's own database, as are `bar` and `baz`, so the parser
    // has to stay alive and load nothing else while they are used.
    const DbcMessage& single = DbcTest::messageNamed(parser.database(), "Single");
    const DbcMessage& twice = DbcTest::messageNamed(parser.database(), "Double");
    const DbcSignal& bar = DbcTest::signalNamed(single, "Bar");
    const DbcSignal& baz = DbcTest::signalNamed(twice, "Baz");

    const struct {
        const DbcSignal& signal;
        uint8_t valueType;
        double factor, offset, minimum, maximum;
    } expected[] = {{bar, 1, 0.1, 0, 0, 5}, {baz, 2, 0.5, 2, -10, 10}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.signal.name.toStdString());
        EXPECT_EQ(e.signal.valueType, e.valueType);
        EXPECT_EQ(e.signal.factor, e.factor);
        EXPECT_EQ(e.signal.offset, e.offset);
        EXPECT_EQ(e.signal.minimum, e.minimum);
        EXPECT_EQ(e.signal.maximum, e.maximum);
    }

    // The frame carries the IEEE value itself: not scaled, and not bounded by
    // the written range.
    EXPECT_EQ(decodedThroughFrame(single, 12.5), 12.5);
    // -1234.75 lies far outside the written [-10|10]; a value held to that range would come back
    // as -10. Both test values are sums of powers of two, so the IEEE formats hold them exactly
    // and no tolerance is needed.
    EXPECT_EQ(decodedThroughFrame(twice, -1234.75), -1234.75);
    // A copy is changed because `bar` is const. Applying the written factor 0.1 to the carried
    // 12.5 would display 1.25.
    DbcSignal shown = bar;
    shown.rawValue = DbcSignal::physicalToRaw(12.5, bar);
    EXPECT_EQ(DbcSignal::valueText(shown), QStringLiteral("12.5"));
}

// A line that writes no range ([0|0]) leaves the range to the reader: for an
// IEEE value that is the type's own limits, never the raw field's.
TEST(DbcIeeeSignal, ALineWithoutARangeGetsTheTypesLimits) {
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(DbcTest::head(QStringLiteral("FOO"))
                                + QStringLiteral("BO_ 100 Single: 8 FOO\n SG_ F : 0|32@1- (1,0) [0|0] \"\" FOO\n"
                                                 " SG_ D : 0|64@1- (1,0) [0|0] \"\" FOO\n SG_ I : 32|32@1- (1,0) [0|0] \"\" FOO\n\n"
                                                 "SIG_VALTYPE_ 100 F : 1;\nSIG_VALTYPE_ 100 D : 2;\n")))
        << DbcTest::allWarnings(parser);
    const DbcMessage& single = DbcTest::messageNamed(parser.database(), "Single");
    // The largest float, widened to double because the range fields are doubles. The lower limit
    // is its negative: numeric_limits<float>::min() is the smallest positive normal value and not
    // the lowest one.
    const double floatLimit = double(std::numeric_limits<float>::max());
    const double doubleLimit = std::numeric_limits<double>::max();
    EXPECT_EQ(DbcTest::signalNamed(single, "F").minimum, -floatLimit);
    EXPECT_EQ(DbcTest::signalNamed(single, "F").maximum, floatLimit);
    EXPECT_EQ(DbcTest::signalNamed(single, "D").minimum, -doubleLimit);
    EXPECT_EQ(DbcTest::signalNamed(single, "D").maximum, doubleLimit);
    EXPECT_EQ(DbcTest::signalNamed(single, "I").minimum, -2147483648.0) << "an integer keeps its raw field's range";
}

TEST(DbcIeeeSignal, WriterAndMergerGiveBackTheLinesAsRead) {
    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(ieeeSignalsFile())) << DbcTest::allWarnings(parser);
    const DbcDatabase& db = parser.database();

    const QString written = DbcWriter(db).generate();
    for (const char* line : {kFloatBar, kDoubleBaz, "SIG_VALTYPE_ 100 Bar : 1;", "SIG_VALTYPE_ 200 Baz : 2;"})
        EXPECT_TRUE(written.contains(QLatin1String(line))) << line << "\nin\n" << written.toStdString();
    Common::DbcParser reread;
    ASSERT_TRUE(reread.loadText(written)) << DbcTest::allWarnings(reread);
    // modelDifferences returns a list, so a failure prints what differs and not merely that
    // something does.
    EXPECT_EQ(DbcTest::modelDifferences(db, reread.database()), QStringList());

    // The equality covers the full block: header, signal line and one newline each. The value type
    // statement is separate from it in the format and is not part of this text.
    EXPECT_EQ(DbcMerger().formatMessageBlock(DbcTest::messageNamed(db, "Single")).toStdString(),
              std::string("BO_ 100 Single: 8 FOO\n") + kFloatBar + "\n");
    EXPECT_EQ(DbcMerger().formatMessageBlock(DbcTest::messageNamed(db, "Double")).toStdString(),
              std::string("BO_ 200 Double: 8 FOO\n") + kDoubleBaz + "\n");
}

// A header without its transmitter is refused by other readers: a message no
// node sends is written as sent by Vector__XXX, which reads back as no node.
TEST(DbcWriterNoSender, MessageNoNodeSendsIsWrittenWithThePlaceholderAndReadsBackAsSentByNone) {
    DbcDatabase db;
    DbcMessage m = addedMessage();
    m.transmitter.clear();
    db.messages.push_back(m);
    db.rebuildLookups();

    const QString written = DbcWriter(db).generate();
    // The leading newline ties the header to the start of a line, and the trailing one shows that
    // nothing follows the placeholder.
    EXPECT_TRUE(written.contains(QLatin1String("\nBO_ 2 Added: 8 Vector__XXX\n"))) << written.toStdString();
    EXPECT_TRUE(DbcMerger().formatMessageBlock(m).startsWith(QLatin1String("BO_ 2 Added: 8 Vector__XXX\n")))
        << DbcMerger().formatMessageBlock(m).toStdString();

    Common::DbcParser parser;
    ASSERT_TRUE(parser.loadText(written)) << DbcTest::allWarnings(parser);
    EXPECT_TRUE(parser.warnings().isEmpty()) << DbcTest::allWarnings(parser);
    // Reading does not turn the placeholder back into an empty transmitter; code that asks for the
    // sender after a round trip has to expect this name.
    EXPECT_EQ(DbcTest::messageNamed(parser.database(), "Added").transmitter, QStringLiteral("Vector__XXX"));
    // Undeclared transmitters and receivers are otherwise taken up as nodes by the reader. The
    // signal has no receivers either, so both places where the placeholder is written are covered
    // here.
    EXPECT_TRUE(parser.database().nodes.empty()) << "the placeholder names no node";
}

namespace {

// Nodes E1 and E2; message M (100) sent by E1, signal A received by E2.
DbcDatabase twoNodeNetwork() {
    // Leaves rebuildLookups() to the caller, who first changes names in the returned database and
    // then has to bring the lookups in line with them.
    DbcDatabase db;
    for (const char* name : {"E1", "E2"}) {
        DbcNode node;
        node.name = QString::fromLatin1(name);
        db.nodes.push_back(node);
    }
    DbcMessage m;
    m.id = 100;
    m.name = QStringLiteral("M");
    m.size = 8;
    m.transmitter = QStringLiteral("E1");
    DbcSignal a = makeSignal("A", 0, 8);
    a.receivers = QStringList{QStringLiteral("E2")};
    m.signalList = {a};
    db.messages.push_back(m);
    return db;
}

// `form` labels a failure, `change` edits a fresh twoNodeNetwork(), and `error` is the end of the
// expected message, without the fixed words in front that the test adds itself.
struct NodeNameRow {
    const char* form;
    std::function<void(DbcDatabase&)> change;
    const char* error; // empty: written, and read back with the same nodes
};

// The refused rows put one statement word in one place each: node list, transmitter, further
// transmitters, a lone receiver and a receiver behind a valid one. The last two differ in
// position, so checking just the first receiver would not be enough.
const NodeNameRow kNodeNameRows[] = {
    {"a node named FILTER", [](DbcDatabase& db) { db.nodes[1].name = QStringLiteral("FILTER"); },
     "node \"FILTER\", a statement word"},
    {"a transmitter CAT_",
     [](DbcDatabase& db) { db.messages[0].transmitter = QStringLiteral("CAT_"); },
     "transmitter \"CAT_\" of message M (100), a statement word"},
    {"a further transmitter SG_",
     [](DbcDatabase& db) { db.messages[0].transmitterList = QStringList{QStringLiteral("E2"), QStringLiteral("SG_")}; },
     "transmitter \"SG_\" of message M (100), a statement word"},
    {"a lone receiver FILTER",
     [](DbcDatabase& db) { db.messages[0].signalList[0].receivers = QStringList{QStringLiteral("FILTER")}; },
     "receiver \"FILTER\" of message M (100), signal A, a statement word"},
    {"a receiver BU_SG_REL_ after another",
     [](DbcDatabase& db) { db.messages[0].signalList[0].receivers.append(QStringLiteral("BU_SG_REL_")); },
     "receiver \"BU_SG_REL_\" of message M (100), signal A, a statement word"},
    // Only the words themselves: other case, a longer word or a word inside a name is a name.
    {"names that hold a statement word or spell one in another case",
     [](DbcDatabase& db) {
         // All four nodes get new names, so E1 and E2 no longer exist. Transmitter and receivers
         // are renamed along with them; otherwise the reader would add the old names as extra
         // nodes and the comparison of node names would fail.
         db.nodes.resize(4);
         const char* names[] = {"Filter", "FILTER_2", "CAT_DEF", "sg_"};
         for (int k = 0; k < 4; ++k)
             db.nodes[k].name = QString::fromLatin1(names[k]);
         db.messages[0].transmitter = QStringLiteral("Filter");
         db.messages[0].transmitterList = QStringList{QStringLiteral("CAT_DEF")};
         db.messages[0].signalList[0].receivers = QStringList{QStringLiteral("FILTER_2"), QStringLiteral("sg_")};
     },
     ""},
};

} // namespace

// The reader ends a node list and a signal's receivers at a statement word:
// a node of that name would come back as stray text or as no receiver, so the
// writer refuses it as it refuses any name no file can hold.
TEST(DbcWriterNames, StatementWordsAsNodeNamesAreRefused) {
    for (const NodeNameRow& row : kNodeNameRows) {
        SCOPED_TRACE(row.form);
        HxTest::LogCapture quiet;
        DbcDatabase db = twoNodeNetwork();
        row.change(db);
        db.rebuildLookups();
        const DbcWriter writer(db);
        // generate() must run before error() is read, as it sets the reason for the refusal. An
        // empty text means that nothing at all was produced, not even the sections ahead of the
        // bad name.
        const QString text = writer.generate();
        if (*row.error) {
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
            EXPECT_EQ(writer.error().toStdString(), std::string("Not a valid DBC identifier, nothing written: ") + row.error);
            continue;
        }
        ASSERT_FALSE(text.isEmpty()) << writer.error().toStdString();
        Common::DbcParser parser;
        ASSERT_TRUE(parser.loadText(text));
        EXPECT_TRUE(parser.warnings().isEmpty()) << DbcTest::allWarnings(parser);
        const DbcDatabase& back = parser.database();
        // The names are joined in order, so a lost, added or moved node shows up as a difference
        // in one string.
        EXPECT_EQ(DbcTest::namesOf(back.nodes, QLatin1Char(' ')), DbcTest::namesOf(db.nodes, QLatin1Char(' ')));
        EXPECT_EQ(back.messages[0].transmitterList, db.messages[0].transmitterList);
        EXPECT_EQ(back.messages[0].signalList[0].receivers, db.messages[0].signalList[0].receivers);
    }

    // A file whose transmitter is FILTER reads it as a node: its model is refused as well.
    Common::DbcParser parser;
    // FILTER is missing from the BU_ list and appears as a transmitter only. Reading accepts that,
    // so a model can hold a name the writer refuses without anyone having edited it.
    ASSERT_TRUE(parser.loadText(DbcTest::head(QStringLiteral("E1 E2"))
                                + QStringLiteral("BO_ 100 M: 8 FILTER\n SG_ A : 0|8@1+ (1,0) [0|10] \"\" E2\n")));
    const DbcWriter writer(parser.database());
    EXPECT_TRUE(writer.generate().isEmpty());
    EXPECT_TRUE(writer.error().contains(QLatin1String("\"FILTER\""))) << writer.error().toStdString();
}

// A message's or signal's ENUM value is written as a bare index where that
// reads back as the same value; a value that names one of the values at
// another index ("1" of "1","0") goes in quotes, or it would come back as
// the value at that index.
TEST(DbcWriterEnumValues, ANameOfDigitsIsQuotedWhereItsIndexWouldReadOtherwise) {
    struct Row {
        const char* form;
        const char* statements;
        const char* written; // the value statement as written
    };
    // With the values "1","0", a bare 1 would mean index 1, the value "0", so "1" is quoted. With
    // "0","1" the name 1 stands at index 1 and bare is fine. In the last row 2 is the index of "x"
    // and names no value, so it too stays bare.
    const Row rows[] = {
        {"a name of digits at another index",
         "BA_DEF_ BO_ \"Lv\" ENUM \"1\",\"0\";\nBA_ \"Lv\" BO_ 100 \"1\";\n", "BA_ \"Lv\" BO_ 100 \"1\";\n"},
        {"a signal's name of digits among three",
         "BA_DEF_ SG_ \"St\" ENUM \"1\",\"0\",\"5\";\nBA_ \"St\" SG_ 100 A \"0\";\n", "BA_ \"St\" SG_ 100 A \"0\";\n"},
        // Index and name agree: bare, as files write such values.
        {"a name of digits at its own index",
         "BA_DEF_ BO_ \"CANFD_BRS\" ENUM \"0\",\"1\";\nBA_ \"CANFD_BRS\" BO_ 100 \"1\";\n",
         "BA_ \"CANFD_BRS\" BO_ 100 1;\n"},
        {"an index that names no value", "BA_DEF_ BO_ \"Lv\" ENUM \"1\",\"0\",\"x\";\nBA_ \"Lv\" BO_ 100 2;\n",
         "BA_ \"Lv\" BO_ 100 2;\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.form);
        Common::DbcParser parser;
        // The statements refer to message 100 and its signal A, which the small network has to
        // supply. The check for no warnings then shows that the attribute values found their
        // objects.
        ASSERT_TRUE(parser.loadText(DbcTest::smallNetwork("", "E1", "E2") + QString::fromUtf8(row.statements)));
        EXPECT_TRUE(parser.warnings().isEmpty()) << DbcTest::allWarnings(parser);
        const QString written = DbcWriter(parser.database()).generate();
        // The expected piece includes the closing semicolon and newline, so the bare and the
        // quoted form of a value cannot be taken for one another.
        EXPECT_TRUE(written.contains(QString::fromUtf8(row.written))) << written.toStdString();
    }
}
