/*
 * Checks how the UDS-on-CAN settings are read from JSON, written back, and kept through damaged
 * files and concurrent access. UdsCanDataManager turns JSON text into the session, security, flash
 * and UI records; UdsCanUiConfiguration is tested for defaults, for loading and saving the
 * settings file with the PDU catalogue it names, and for giving snapshots to other threads. The
 * tests work on real files under a relative "config" folder, which the fixture deletes before and
 * after each test. Much of the contract is the difference between a missing key, a key of the
 * wrong type and text that is no object, and the cases pin each of them down.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstring>
#include <thread>

#include "HxTestSupport.h"
#include "diag/udscan/UdsCanUiConfiguration.h"

namespace {

// Text that does not parse gives an empty object, so a bad conversion shows up as failed value
// checks and not as a crash.
QJsonObject objectOf(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Creates the parent folders first, because the fixture has removed them. The function must return
// void for ASSERT_TRUE, and a failed open leaves only this helper, not the calling test. The file
// is closed, and so flushed, on return, before any load that follows.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both read as empty bytes, so a test that must tell them apart
// has to ask QFile::exists.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every field of the session record (a byte compare would see padding).
std::vector<uint64_t> sessionFields(const UdsSessionConfig& s) {
    // The signed fields need the cast because a braced list rejects narrowing; -1 becomes the
    // largest uint64_t on both sides and still compares equal. A field added to the record has to
    // be added here too, or the round-trip test will not notice its loss.
    return {uint64_t(s.deviceIndex), uint64_t(s.channelIndex), s.can_type,    s.request_id,
            s.response_id,           s.functional_id,          s.funcResMin,  s.funcResMax,
            s.blockSize,             s.stMin,                  s.N_As,        s.N_Ar,
            s.N_Bs,                  s.N_Cr,                   uint64_t(s.maxNrc78), s.testerPresentInterval,
            s.testerPresentSubFunc,  s.testerPresentId,        s.padSize,     s.padByte};
}

// A catalogue with one DID, enough to tell a loaded catalogue from an empty one by the presence of
// the DID category.
const char* kCatalogue = R"({"dids": {"0xf190": {"text": "VIN"}}})";

// Every test starts without a config folder in the working directory.
class UdsCanConfiguration : public ::testing::Test {
protected:
    // SetUp deletes as well as TearDown, so leftovers of a run that was cut short cannot leak in.
    // The path is relative: two test processes in the same working directory would delete each
    // other's files.
    void SetUp() override { QDir("config").removeRecursively(); }
    void TearDown() override { QDir("config").removeRecursively(); }
};

} // namespace

TEST_F(UdsCanConfiguration, DefaultsAndTheirJsonForms) {
    UdsCanUiConfiguration config;
    const UdsSessionConfig& s = config.getSessionConfig();
    EXPECT_EQ(s.request_id, 0x7E0u);
    EXPECT_EQ(s.response_id, 0x7E8u);
    EXPECT_EQ(s.deviceIndex, -1);
    EXPECT_EQ(s.channelIndex, -1);
    EXPECT_EQ(s.N_Ar, 5000u);
    EXPECT_EQ(config.getSecurityConfig().algoType, UDS_ALGO_TYPE_NONE);
    EXPECT_EQ(config.getFlashConfig().blockSize, 4096);
    EXPECT_EQ(config.getFlashConfig().eraseTimeout, 30000);
    EXPECT_EQ(config.getFlashConfig().secLevel, 1);
    EXPECT_EQ(config.getFlashConfig().security.algoType, UDS_ALGO_TYPE_NONE);
    const UdsCrcConfigBytes crc = config.getFlashConfig().crcConfig;
    EXPECT_EQ(crc[0], 0x09);
    EXPECT_EQ(crc[1], 0x08);
    EXPECT_EQ((std::vector<uint8_t>{crc[18], crc[19], crc[20], crc[21]}), (std::vector<uint8_t>{0x00, 0x06, 0x38, 0x00}));
    EXPECT_EQ(config.getUiLogConfig().maxLogRows, 10000);
    EXPECT_TRUE(config.getUiLogConfig().filter3ELog);
    EXPECT_EQ(config.getUiLogConfig().funcTimeout, 3000);
    EXPECT_EQ(config.getPduDefinitionsFile(), "config/vci/uds_pdu_definitions.json");

    // Identifiers, addresses and byte values are stored as text with an upper-case 0X, byte values
    // and flash addresses with leading zeros (0X00, 0X00000000), identifiers without (0X7E0, 0X0).
    // Timeouts stay JSON numbers. toString() gives an empty text for a number, so these checks fix
    // the JSON type as well.
    const QJsonObject session = objectOf(config.sessionConfigToJson());
    EXPECT_EQ(session.value("reqId").toString(), "0X7E0");
    EXPECT_EQ(session.value("funcResMax").toString(), "0X7FF");
    EXPECT_EQ(session.value("testerPresentId").toString(), "0X0");
    EXPECT_EQ(session.value("padByte").toString(), "0XAA");
    EXPECT_EQ(session.value("tpConfig").toObject().value("stMin").toString(), "0X00");
    EXPECT_EQ(session.value("tpConfig").toObject().value("nAr").toInt(), 5000);
    const QJsonObject flash = objectOf(config.flashConfigToJson());
    EXPECT_EQ(flash.value("appAddr").toString(), "0X00000000");
    EXPECT_EQ(flash.value("secLevel").toString(), "0X01");
    // QJsonObject returns its keys sorted, so this is the exact set: the security part of a flash
    // record stores three keys, without the variant and the byte orders.
    EXPECT_EQ(flash.value("security").toObject().keys(), (QStringList{"algoType", "dllPath", "funcName"}));
}

// Identifiers are read from hexadecimal text, with or without a prefix and in either case. A key
// that is present but unreadable gives 0 and does not keep the old value: the JSON number 2016
// equals 0x7E0, yet it reads as 0 because it is not text.
TEST_F(UdsCanConfiguration, HexadecimalReadingRule) {
    struct Case {
        const char* json;
        uint32_t expected;
    } cases[] = {
        {R"({"reqId": "0X7E0"})", 0x7E0}, {R"({"reqId": "0x7e0"})", 0x7E0},   {R"({"reqId": "7E0"})", 0x7E0},
        {R"({"reqId": 2016})", 0},        {R"({"reqId": "green"})", 0},       {R"({"reqId": "0x18DAF1E0"})", 0x18DAF1E0},
        {R"({"reqId": null})", 0},        {R"({"reqId": "-7E0"})", 0},
    };
    for (const Case& c : cases) {
        // A new manager for each case, so that no result can be left over from the case before.
        UdsCanDataManager manager;
        manager.sessionConfigFromJson(c.json);
        EXPECT_EQ(manager.getSessionConfig().request_id, c.expected) << c.json;
    }
    UdsCanDataManager narrow;
    narrow.sessionConfigFromJson(R"({"padByte": "0x1CC", "tpConfig": {"stMin": "F3", "blockSize": "0x102"}})");
    EXPECT_EQ(narrow.getSessionConfig().padByte, 0xCC) << "narrower fields keep the low bits";
    EXPECT_EQ(narrow.getSessionConfig().stMin, 0xF3);
    EXPECT_EQ(narrow.getSessionConfig().blockSize, 0x02);
}

TEST_F(UdsCanConfiguration, RecordReadingRules) {
    // One manager goes through the whole test, so the calls build on each other and their order
    // matters: the 0x7E1 set here is what the later calls with unusable text must leave alone.
    UdsCanDataManager m;
    m.sessionConfigFromJson(R"({"reqId": "0x7E1"})");
    EXPECT_EQ(m.getSessionConfig().N_As, 1000u) << "a session without tpConfig keeps the ISO-TP settings";
    EXPECT_EQ(m.getSessionConfig().response_id, 0x7E8u) << "missing keys keep their values";
    // Inside tpConfig the rule is the opposite of the outer level: once the object is present all
    // its values are read, and a missing one becomes 0. Hence nAs alone clears the other limits as
    // well as stMin, blockSize and maxNrc78. The reference `s` follows the live record.
    m.sessionConfigFromJson(R"({"tpConfig": {"nAs": 70}})");
    const UdsSessionConfig& s = m.getSessionConfig();
    EXPECT_EQ(s.N_As, 70u);
    EXPECT_EQ(s.N_Ar, 0u);
    EXPECT_EQ(s.N_Bs, 0u);
    EXPECT_EQ(s.N_Cr, 0u);
    EXPECT_EQ(s.stMin, 0);
    EXPECT_EQ(s.blockSize, 0);
    EXPECT_EQ(s.maxNrc78, 0);
    m.sessionConfigFromJson(R"({"reqId": "0x1"} trailing)");
    m.sessionConfigFromJson("[1]");
    m.sessionConfigFromJson("{}");
    EXPECT_EQ(m.getSessionConfig().request_id, 0x7E1u) << "text that is no object, or an empty one, changes nothing";

    struct UiCase {
        const char* json;
        int rows;
        bool filter;
        int timeout;
    } uiCases[] = {
        {R"({"maxLogRows": 500, "filter3ELog": false, "funcTimeout": 1500})", 500, false, 1500},
        {"{}", 10000, true, 3000},
        {R"({"maxLogRows": "many", "filter3ELog": "no", "funcTimeout": null})", 10000, true, 3000},
    };
    for (const UiCase& c : uiCases) {
        UdsCanDataManager ui;
        // Starts from values that differ from the defaults, which separates the two outcomes: an
        // empty object keeps 1, false and 2, while keys of the wrong type bring back the defaults
        // 10000, true and 3000. For "{}" the expected values come from this line and not from its
        // table row.
        ui.uiLogConfigFromJson(R"({"maxLogRows": 1, "filter3ELog": false, "funcTimeout": 2})");
        ui.uiLogConfigFromJson(c.json);
        const bool emptyObject = std::strcmp(c.json, "{}") == 0;
        EXPECT_EQ(ui.getUiLogConfig().maxLogRows, emptyObject ? 1 : c.rows) << c.json;
        EXPECT_EQ(ui.getUiLogConfig().filter3ELog, emptyObject ? false : c.filter) << c.json;
        EXPECT_EQ(ui.getUiLogConfig().funcTimeout, emptyObject ? 2 : c.timeout) << c.json;
    }

    m.securityConfigFromJson(R"({"canoeVariant": "V1", "seedOrder": 1, "algoType": "x"})");
    EXPECT_STREQ(m.getSecurityConfig().canoeVariant, "V1");
    EXPECT_EQ(m.getSecurityConfig().seedOrder, 1);
    EXPECT_EQ(m.getSecurityConfig().keyOrder, 0);
    EXPECT_EQ(m.getSecurityConfig().algoType, 0) << "a non-number algorithm type reads as 0";

    // The bare 5 still takes up a place as an empty step, so the steps around it keep their
    // positions.
    m.flashConfigFromJson(R"({"steps": [{"desc": "Session", "action": 0, "payload": "1003", "rid": "0X0202"},
                                        {"desc": "Wait", "action": 6, "delay": 50, "suppress": true}, 5]})");
    ASSERT_EQ(m.getFlashConfig().steps.size(), 3u);
    EXPECT_EQ(m.getFlashConfig().steps[0].payload, (std::vector<uint8_t>{0x10, 0x03}));
    EXPECT_EQ(m.getFlashConfig().steps[0].rid, 0x0202);
    EXPECT_EQ(m.getFlashConfig().steps[1].rid, 0) << "a step without rid";
    EXPECT_TRUE(m.getFlashConfig().steps[1].suppress);
    EXPECT_EQ(m.getFlashConfig().steps[2], FlashStepConfig()) << "a non-object element is an empty step";
    {
        HxTest::LogCapture log;
        // An odd number of digits makes the call return false, but the record is still updated:
        // all three steps are there and only the bad payload is empty. Filling up "22F19" on the
        // left would have made a different, valid-looking request. The message counts from 1, so
        // index 1 is step 2.
        EXPECT_FALSE(m.flashConfigFromJson(R"({"steps": [{"desc": "Session", "action": 0, "payload": "1003"},
                                            {"desc": "VIN", "action": 0, "payload": "22 F1 9"}, {}]})"));
        ASSERT_EQ(m.getFlashConfig().steps.size(), 3u);
        EXPECT_TRUE(m.getFlashConfig().steps[1].payload.empty()) << "not read as 02 2F 19";
        EXPECT_TRUE(log.contains("Flash step 2 ('VIN'): payload '22 F1 9': Hex PDU must have an even number of "
                                 "characters.",
                                 2));
    }
    // A missing "steps" key and an empty list differ: the first keeps the three steps, the second
    // removes them.
    m.flashConfigFromJson(R"({"appPath": "app.hex"})");
    EXPECT_EQ(m.getFlashConfig().steps.size(), 3u) << "a flash object without steps keeps them";
    m.flashConfigFromJson(R"({"steps": []})");
    EXPECT_TRUE(m.getFlashConfig().steps.empty());
    // The security object has no algoType, which therefore reads as 0. The level 0x111 does not
    // fit one byte and keeps its low bits, 0x11.
    m.flashConfigFromJson(R"({"security": {"dllPath": "/opt/key.so"}, "secLevel": "0x111"})");
    EXPECT_EQ(m.getFlashConfig().security.algoType, 0) << "a present security object reads all three keys";
    EXPECT_STREQ(m.getFlashConfig().security.dllPath, "/opt/key.so");
    EXPECT_EQ(m.getFlashConfig().secLevel, 0x11);
}

TEST_F(UdsCanConfiguration, LongTextsAreCutAtACharacterBoundaryWithAWarning) {
    HxTest::LogCapture log;
    UdsCanDataManager m;
    const QString ascii(2000, QLatin1Char('a'));
    m.securityConfigFromJson(QString(R"({"dllPath": "%1"})").arg(ascii));
    // The field has 1024 bytes, and the last is reserved for the terminating zero.
    EXPECT_EQ(std::strlen(m.getSecurityConfig().dllPath), 1023u);
    EXPECT_TRUE(log.contains("\"dllPath\" is 2000 bytes long; kept its first 1023 bytes", 2));

    // 254 ASCII bytes and then a two-byte character: byte 255 would be half
    // of it, so the text ends after the ASCII bytes.
    const QString name = QString(254, QLatin1Char('n')) + QStringLiteral("\u00e9x");
    // The euro sign takes three bytes and fits its field easily, so only funcName is cut by this
    // call.
    m.securityConfigFromJson(QString(R"({"funcName": "%1", "canoeVariant": "%2"})").arg(name, QStringLiteral("\u20ac")));
    EXPECT_EQ(std::strlen(m.getSecurityConfig().funcName), 254u);
    EXPECT_EQ(utf8FieldText(m.getSecurityConfig().funcName, 256), QString(254, QLatin1Char('n')));
    EXPECT_EQ(utf8FieldText(m.getSecurityConfig().canoeVariant, 256), QStringLiteral("\u20ac"));

    // A three-byte character straddling the limit of the 1023-byte field.
    const QString path = QString(1021, QLatin1Char('p')) + QStringLiteral("\u20ac");
    // 1021 + 3 = 1024 bytes, one more than the field can hold. Keeping 1023 would leave two bytes
    // of a broken character, so the whole character goes.
    m.securityConfigFromJson(QString(R"({"dllPath": "%1"})").arg(path));
    EXPECT_EQ(std::strlen(m.getSecurityConfig().dllPath), 1021u);
    // One warning for each cut text: dllPath twice and funcName once. The variant that fitted adds
    // none.
    EXPECT_EQ(log.count(2), 3);
}

// Fills the records with values chosen to differ from the defaults, saves them, and loads them
// into a second object. A field that the writer or the reader forgets then comes back as its
// default and fails its comparison.
TEST_F(UdsCanConfiguration, FileRoundTripKeepsEveryStoredField) {
    UdsCanUiConfiguration written;
    UdsSessionConfig& s = written.getSessionConfig();
    s.request_id = 0x18DA10F1;
    s.response_id = 0x18DAF110;
    s.functional_id = 0x18DB33F1;
    s.funcResMin = 0x18DAF100;
    s.funcResMax = 0x18DAF1FF;
    s.can_type = 2;
    s.N_As = 11;
    s.N_Ar = 22;
    s.N_Bs = 33;
    s.N_Cr = 44;
    s.stMin = 0xF3;
    s.blockSize = 8;
    s.maxNrc78 = 9;
    s.testerPresentInterval = 1500;
    s.testerPresentSubFunc = 0x00;
    s.testerPresentId = 0x7DF;
    s.padSize = 64;
    s.padByte = 0x55;
    // The device and channel belong to the running session and are not stored. They are set here
    // to prove that a load leaves them at -1.
    s.deviceIndex = 2;
    s.channelIndex = 1;
    UdsSecurityConfig& sec = written.getSecurityConfig();
    sec.algoType = UDS_ALGO_TYPE_CUSTOM_U32;
    // The path holds a non-ASCII letter, so the test also covers the way from UTF-8 to JSON and
    // back.
    copyUtf8ToField(sec.dllPath, sizeof sec.dllPath, QStringLiteral("/home/tester/schl\u00fcssel.so"), "dllPath");
    copyUtf8ToField(sec.funcName, sizeof sec.funcName, "CustomU32", "funcName");
    copyUtf8ToField(sec.canoeVariant, sizeof sec.canoeVariant, "Variant A", "canoeVariant");
    sec.seedOrder = 1;
    sec.keyOrder = 1;
    UdsFlashConfig& f = written.getFlashConfig();
    // The two escapes are the UTF-8 bytes of one letter. The second ends where it should because
    // the "p" after it is not a hexadecimal digit.
    f.appPath = "app/\xc3\xa4pp.hex";
    f.drvPath = "drv.s19";
    f.appAddr = 0x08004000;
    f.drvAddr = 0x20000000;
    f.blockSize = 1024;
    f.eraseTimeout = 12000;
    f.secLevel = 0x11;
    f.security.algoType = UDS_ALGO_TYPE_GENERATE_KEY_EX;
    copyUtf8ToField(f.security.dllPath, sizeof f.security.dllPath, "flash.so", "dllPath");
    copyUtf8ToField(f.security.funcName, sizeof f.security.funcName, "GenerateKeyEx", "funcName");
    // Each step fills different fields: the first a payload, the second the suppress flag and the
    // rid, the third the delay. A mix-up between them would break the comparison with the loaded
    // steps.
    f.steps = {{"Extended session", FLASH_STEP_PHYSICAL_REQUEST, {0x10, 0x03}, false, 0, 0},
               {"Check", FLASH_STEP_VERIFY_CHECKSUM, {}, true, 0, 0xFF01},
               {"Pause", FLASH_STEP_DELAY, {}, false, 250, 0}};
    written.getUiLogConfig() = {777, false, 4321};
    written.setRequestManagerData(R"([{"name":"VIN","data":"22 F1 90"}])");
    written.setPduDefinitionsFile("config/vci/my_pdus.json", false);
    ASSERT_TRUE(written.saveSettings()) << "the config folder is created";

    // Looks at the stored text itself, since a writer and a reader with the same mistake would
    // still agree with each other. The payload is stored as plain digits without spaces.
    const QJsonObject file = QJsonDocument::fromJson(readFile("config/vci/uds_can_config.json")).object();
    EXPECT_EQ(file.value("session").toObject().value("reqId").toString(), "0X18DA10F1");
    EXPECT_EQ(file.value("flash").toObject().value("steps").toArray().at(0).toObject().value("payload").toString(),
              "1003");
    EXPECT_EQ(file.value("flash").toObject().value("steps").toArray().at(1).toObject().value("rid").toString(),
              "0XFF01");
    EXPECT_FALSE(file.value("session").toObject().contains("deviceIndex"));

    // A fresh object, so that the values can only come from the file.
    UdsCanUiConfiguration read;
    ASSERT_TRUE(read.loadSettings());
    // Copies the written record and resets the two indices that are not stored, so that the
    // remaining fields can be compared in one step.
    UdsSessionConfig expected = s;
    expected.deviceIndex = -1;
    expected.channelIndex = -1;
    EXPECT_EQ(sessionFields(read.getSessionConfig()), sessionFields(expected));
    EXPECT_TRUE(sameSecurityConfig(read.getSecurityConfig(), sec));
    const UdsFlashConfig& g = read.getFlashConfig();
    EXPECT_EQ(g.appPath, f.appPath);
    EXPECT_EQ(g.drvPath, f.drvPath);
    EXPECT_EQ(g.appAddr, f.appAddr);
    EXPECT_EQ(g.drvAddr, f.drvAddr);
    EXPECT_EQ(g.blockSize, f.blockSize);
    EXPECT_EQ(g.eraseTimeout, f.eraseTimeout);
    EXPECT_EQ(g.secLevel, f.secLevel);
    EXPECT_EQ(g.steps, f.steps);
    EXPECT_EQ(g.security.algoType, f.security.algoType);
    EXPECT_STREQ(g.security.dllPath, "flash.so");
    EXPECT_STREQ(g.security.funcName, "GenerateKeyEx");
    EXPECT_EQ(read.getUiLogConfig().maxLogRows, 777);
    EXPECT_FALSE(read.getUiLogConfig().filter3ELog);
    EXPECT_EQ(read.getUiLogConfig().funcTimeout, 4321);
    EXPECT_EQ(read.getRequestManagerData(), written.getRequestManagerData());
    EXPECT_EQ(read.getPduDefinitionsFile(), "config/vci/my_pdus.json");
}

TEST_F(UdsCanConfiguration, TopLevelKeysAndTheCatalogue) {
    HxTest::LogCapture log;
    // Written once, at the default path. Each case then replaces only the settings file, so a
    // catalogue appears just when the path in effect is still the default.
    writeFile("config/vci/uds_pdu_definitions.json", kCatalogue);

    struct Case {
        const char* name;
        const char* file;
        bool catalogueLoaded;
        const char* pduFile;
        const char* requests;
    } cases[] = {
        {"no pduDefinitionsFile key keeps the default", R"({"requestManagerData": "[]"})", true,
         "config/vci/uds_pdu_definitions.json", "[]"},
        {"empty pduDefinitionsFile: empty catalogue", R"({"pduDefinitionsFile": ""})", false, "", ""},
        {"requestManagerData as an array empties it", R"({"requestManagerData": [1], "pduDefinitionsFile": 3})",
         true, "config/vci/uds_pdu_definitions.json", ""},
        {"catalogue file missing", R"({"pduDefinitionsFile": "config/vci/none.json"})", false,
         "config/vci/none.json", ""},
    };
    for (const Case& c : cases) {
        writeFile(udsCanConfigPath, c.file);
        UdsCanUiConfiguration config;
        // The old text shows that a load replaces the request data even when its key is missing or
        // has the wrong type: it becomes empty. The catalogue path behaves differently and keeps
        // its default in both situations.
        config.setRequestManagerData("old");
        // Limits the log checks below to this one load.
        log.clear();
        EXPECT_TRUE(config.loadSettings()) << c.name;
        EXPECT_EQ(config.getPduDefinitionsFile(), c.pduFile) << c.name;
        EXPECT_EQ(config.getRequestManagerData(), c.requests) << c.name;
        EXPECT_EQ(config.getPduDefinitions().count(kPduCategoryDids) == 1, c.catalogueLoaded) << c.name;
        EXPECT_EQ(log.contains("PDU definitions loaded from config/vci/uds_pdu_definitions.json", 1),
                  c.catalogueLoaded)
            << c.name;
        // A catalogue that is not there, or not wanted, is a normal state and must stay silent;
        // only one that cannot be parsed is warned about, as the broken file below shows.
        EXPECT_EQ(log.count(2) + log.count(3), 0) << c.name << ": no warning";
    }

    writeFile("config/vci/broken_pdus.json", "{ nope");
    writeFile(udsCanConfigPath, R"({"pduDefinitionsFile": "config/vci/broken_pdus.json"})");
    UdsCanUiConfiguration broken;
    // A catalogue that does not parse does not fail the load: the settings themselves were read,
    // and only the catalogue stays empty.
    EXPECT_TRUE(broken.loadSettings());
    EXPECT_TRUE(broken.getPduDefinitions().empty());
    EXPECT_TRUE(log.contains("Failed to parse PDU definitions from config/vci/broken_pdus.json", 2));
}

// A hand-edited padding length the frame format cannot carry is replaced on
// load by the nearest valid one, with a warning.
TEST_F(UdsCanConfiguration, PaddingLengthIsValidatedOnLoad) {
    HxTest::LogCapture log;
    // Classic frames (type 0) allow 0 to 8; types 1 and 2 also allow the CAN FD lengths 12, 16,
    // 20, 24, 32, 48 and 64. So 13 goes to 12 (1 away, against 3 to 16), while 10 and 40 lie
    // halfway and go up to 12 and 48. The number has to be judged before it is narrowed: as an
    // unsigned byte -4 would be 252 and end at 8, not 0.
    struct Case {
        const char* session;
        int padSize;
        bool warned;
    } cases[] = {
        {R"({"canType": 0, "padSize": 8})", 8, false},
        {R"({"canType": 0, "padSize": 0})", 0, false},
        {R"({"canType": 0, "padSize": 12})", 8, true},
        {R"({"canType": 0, "padSize": 300})", 8, true},
        {R"({"canType": 0, "padSize": -4})", 0, true},
        {R"({"canType": 1, "padSize": 12})", 12, false},
        {R"({"canType": 2, "padSize": 64})", 64, false},
        {R"({"canType": 1, "padSize": 5})", 5, false},
        {R"({"canType": 1, "padSize": 13})", 12, true},
        {R"({"canType": 1, "padSize": 10})", 12, true}, // halfway: the longer length
        {R"({"canType": 2, "padSize": 40})", 48, true},
        {R"({"canType": 1, "padSize": 200})", 64, true},
        {R"({"padSize": 12, "canType": 0})", 8, true}, // key order does not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session);
        // The cases go through the settings file because the rule applies on load.
        writeFile(udsCanConfigPath, QByteArray(R"({"session": )") + c.session + "}");
        UdsCanUiConfiguration config;
        log.clear();
        ASSERT_TRUE(config.loadSettings());
        EXPECT_EQ(config.getSessionConfig().padSize, c.padSize);
        EXPECT_EQ(log.contains("in the session settings is not valid", 2), c.warned);
    }
}

TEST_F(UdsCanConfiguration, MissingOrDamagedFilesLoseNothing) {
    HxTest::LogCapture log;
    writeFile("config/vci/uds_pdu_definitions.json", kCatalogue);

    UdsCanUiConfiguration missing;
    // A missing file is reported as false together with a warning, but the object stays usable:
    // the defaults hold and the catalogue has been read.
    EXPECT_FALSE(missing.loadSettings());
    EXPECT_TRUE(log.contains("Config file not found: config/vci/uds_can_config.json. Using defaults.", 2));
    EXPECT_EQ(missing.getPduDefinitions().count(kPduCategoryDids), 1u) << "catalogue read from the default path";

    // The text breaks off after a complete session object. Its reqId must not get through, so the
    // request identifier still has to be 0x7E0 after the load.
    const QByteArray damaged = R"({"session": {"reqId": "0x7E1"}, oops)";
    writeFile(udsCanConfigPath, damaged);
    UdsCanUiConfiguration config;
    log.clear();
    EXPECT_FALSE(config.loadSettings());
    EXPECT_TRUE(log.contains("Invalid JSON config file: config/vci/uds_can_config.json", 3));
    EXPECT_EQ(config.getSessionConfig().request_id, 0x7E0u) << "no record changed";
    EXPECT_EQ(readFile("config/vci/uds_can_config.json.damaged"), damaged);
    EXPECT_EQ(config.getPduDefinitions().count(kPduCategoryDids), 1u)
        << "the catalogue is still read, so saving it cannot empty the user's file";

    // Saving after a failed load replaces the damaged file with valid JSON, which is why the copy
    // has to be made during the load.
    ASSERT_TRUE(config.saveSettings());
    EXPECT_TRUE(QJsonDocument::fromJson(readFile(udsCanConfigPath)).isObject());
    EXPECT_EQ(readFile("config/vci/uds_can_config.json.damaged"), damaged) << "the user's text survives the save";

    // Valid JSON, but an array at the top, is handled like a damaged file.
    writeFile(udsCanConfigPath, "[1, 2]");
    // Removes the earlier copy; otherwise the next check could be answered by an old file.
    QFile::remove("config/vci/uds_can_config.json.damaged");
    EXPECT_FALSE(UdsCanUiConfiguration().loadSettings());
    EXPECT_EQ(readFile("config/vci/uds_can_config.json.damaged"), "[1, 2]") << "another top-level type";

    writeFile(udsCanConfigPath, "  \n");
    QFile::remove("config/vci/uds_can_config.json.damaged");
    EXPECT_FALSE(UdsCanUiConfiguration().loadSettings());
    EXPECT_FALSE(QFile::exists("config/vci/uds_can_config.json.damaged")) << "nothing to keep of an empty file";
}

TEST_F(UdsCanConfiguration, AFailedSaveIsReportedAndChangesNothing) {
    HxTest::LogCapture log;
    // A folder in the file's place: the write cannot replace it (root too).
    QDir().mkpath("config/vci/uds_can_config.json/inside");
    UdsCanUiConfiguration config;
    EXPECT_FALSE(config.saveSettings());
    EXPECT_TRUE(log.contains("Failed to save settings to config/vci/uds_can_config.json", 3));
    // The folder has a child, so it is not empty and cannot simply be replaced by a file. It must
    // still be complete after the failed save.
    EXPECT_TRUE(QFileInfo("config/vci/uds_can_config.json/inside").isDir());
}

// A writer switches between two records and two catalogues while a worker takes snapshots. Each
// snapshot must match one state completely; a mixture counts as torn.
TEST_F(UdsCanConfiguration, ReadersOnAnotherThreadSeeWholeRecordsAndCatalogues) {
    UdsCanUiConfiguration config;
    // The braces zero the whole record, so the text written by memset is followed by a terminating
    // zero. The two records differ in the algorithm, the path length (1000 against 10) and the
    // seed order, so a mix such as algorithm 0 with a length of 10 matches neither.
    UdsSecurityConfig a{};
    a.algoType = 0;
    std::memset(a.dllPath, 'a', 1000);
    a.seedOrder = 0;
    UdsSecurityConfig b{};
    b.algoType = 1;
    std::memset(b.dllPath, 'b', 10);
    b.seedOrder = 1;
    config.setSecurityConfig(a);

    // The catalogues can be told apart by size alone, 1 or 200 entries. Any other size would be a
    // catalogue caught while it was being filled.
    PduDefinitionStore small;
    small[kPduCategoryDids].insert(1, PduDefinition{"one", "", std::nullopt});
    PduDefinitionStore large;
    for (uint64_t id = 0; id < 200; ++id)
        large[kPduCategoryDids].insert(id, PduDefinition{"many", "", std::nullopt});
    config.setPduDefinitions(small);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::thread worker([&] {
        while (!stop) {
            const UdsSecurityConfig s = config.securitySnapshot();
            const bool isA = s.algoType == 0 && std::strlen(s.dllPath) == 1000 && s.seedOrder == 0;
            const bool isB = s.algoType == 1 && std::strlen(s.dllPath) == 10 && s.seedOrder == 1;
            const auto catalogue = config.pduDefinitionsSnapshot();
            // at() throws when the category is missing, and an exception leaving the thread would
            // end the process. Both catalogues have the category, and the empty one is set only
            // after the worker has ended.
            const int size = catalogue->at(kPduCategoryDids).size();
            const bool wholeCatalogue = size == 1 || size == 200;
            if (!(isA || isB) || !wholeCatalogue)
                ++torn;
            ++reads;
        }
    });
    // Runs at least 2000 rounds and then on until the worker has made 100 reads, so a thread that
    // starts late still reads while records change.
    for (int i = 0; i < 2000 || reads < 100; ++i) {
        config.setSecurityConfig(i % 2 ? a : b);
        // Covers the second way to write: the reference from getSecurityConfig() is changed
        // directly, so the caller has to hold the record lock during the assignment. The setter
        // above is called without that lock, and it is released again before the catalogue is
        // replaced.
        auto lock = config.lockRecords();
        config.getSecurityConfig() = i % 2 ? b : a;
        lock.unlock();
        config.setPduDefinitions(i % 2 ? small : large);
    }
    // The worker uses local variables by reference, so it has to be joined before they go away and
    // before the final count is read.
    stop = true;
    worker.join();
    EXPECT_EQ(torn, 0);

    // Replacing the catalogue must put a new store in place and not empty the old one, because a
    // holder of a snapshot goes on reading it.
    const auto held = config.pduDefinitionsSnapshot();
    config.setPduDefinitions({});
    EXPECT_FALSE(held->empty()) << "a snapshot stays whole after the catalogue is replaced";
    EXPECT_TRUE(config.getPduDefinitions().empty());
}
