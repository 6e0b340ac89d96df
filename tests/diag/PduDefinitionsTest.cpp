/*
 * These tests pin how PDU definitions are read from JSON, written back and kept in files. Most
 * feed text or a file to the reader and compare the resulting store with what the rules allow: odd
 * values fall back to defaults, unusable keys vanish. The file cases work below the test work
 * directory, and ok tells a failed read from an empty one.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "HxTestSupport.h"
#include "diag/udscan/PduDefinitions.h"

namespace {
PduDefinitionStore parse(const char* text, bool* ok = nullptr) { return parsePduDefinitions(QString::fromUtf8(text), ok); }
} // namespace

TEST(PduDefinitions, DocumentShapesAndCategories) {
    bool ok = true;
    // An array is valid JSON but not the object needed at the top. ok starts as true, so the false
    // must come from the parser.
    EXPECT_TRUE(parse("[]", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(parse("", &ok).empty());
    EXPECT_FALSE(ok);

    // An empty object still makes a category, while the array under "dids" and the unknown "other"
    // make none. One entry remains and ok stays true.
    const PduDefinitionStore dtcsOnly = parse(R"({"dtcs": {}, "dids": [], "other": 1})", &ok);
    EXPECT_TRUE(ok);
    ASSERT_EQ(dtcsOnly.size(), 1u);
    EXPECT_TRUE(dtcsOnly.at(kPduCategoryDtcs).isEmpty());
    const QJsonObject written = QJsonDocument::fromJson(pduDefinitionsToJson(dtcsOnly)).object();
    EXPECT_EQ(written.keys(), QStringList{"dtcs"});
    EXPECT_TRUE(written.value("dtcs").toObject().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(pduDefinitionsToJson({})).object().size(), 0);
}

TEST(PduDefinitions, IdentifiersInCNotation) {
    // Six keys leave two entries. The first three are the same number, as 0xF190 is 61840, and
    // share one entry. "0170" is octal, 64 + 56 = 120 = 0x78. "f190" has no prefix and "0190" has
    // a 9, no octal digit, so both are dropped.
    const auto store = parse(R"({"dids": {"0xf190": {"text": "a"}, "0x0F190": {"text": "b"}, "61840": {"text": "c"},
                                         "0170": {"text": "octal"}, "f190": {"text": "x"}, "0190": {"text": "y"}}})");
    const auto& dids = store.at(kPduCategoryDids);
    EXPECT_EQ(dids.size(), 2);
    EXPECT_TRUE(dids.contains(0xF190));
    EXPECT_EQ(dids.value(0x78).text, "octal");
}

TEST(PduDefinitions, ParameterReadingRulesAndRoundTrip) {
    const auto store = parse(R"({"dids": {"0xf190": {"text": "VIN", "parameters": [
        {"name": "d"},
        {"name": "e", "endianness": "LITTLE", "dataType": "BCD", "startBit": 3.5, "factor": "2"},
        {"name": "f", "endianness": "little-endian", "dataType": "float", "startBit": "12",
         "enums": {"-1": "minus one", "0x01": "dropped", "2": 5}},
        7]},
        "0x1": {"text": "T"}},
        "nrcs": {"0x31": {"text": "Request Out Of Range", "parameters": [{"name": "ignored"}]}}})");
    const auto& vin = store.at(kPduCategoryDids).value(0xF190);
    ASSERT_TRUE(vin.parameters.has_value());
    ASSERT_EQ(vin.parameters->size(), 4u);
    const auto& p = *vin.parameters;
    // "LITTLE" is not accepted and leaves 0, whereas "BCD" is matched in capitals.
    EXPECT_EQ(p[1].endianness, 0);
    EXPECT_EQ(p[1].dataType, PduBcd);
    // A fraction or a number in quotes is not converted: startBit becomes 0 and factor 1.
    EXPECT_EQ(p[1].startBit, 0);
    EXPECT_EQ(p[1].factor, 1.0);
    EXPECT_EQ(p[2].endianness, 1);
    EXPECT_EQ(p[2].dataType, PduHexString);
    EXPECT_EQ(p[2].startBit, 0);
    // Enum keys must be decimal, so "0x01" is lost. The key 2 stays although its value is no
    // string, with empty text.
    EXPECT_EQ(p[2].enums.size(), 2u);
    EXPECT_EQ(p[2].enums.at(-1), "minus one");
    EXPECT_EQ(p[2].enums.at(2), "");
    EXPECT_EQ(p[3].bitLength, 8) << "a non-object element is a default parameter";
    EXPECT_FALSE(store.at(kPduCategoryNrcs).value(0x31).parameters.has_value());

    // A default parameter writes only its five always-written members.
    const QJsonObject defaultParameter = pduParametersToJson({PduParameter{"d"}}).at(0).toObject();
    EXPECT_EQ(defaultParameter.keys(), (QStringList{"bitLength", "dataType", "endianness", "name", "startBit"}));
    EXPECT_EQ(defaultParameter.value("dataType").toString(), "hexstring");
    EXPECT_EQ(defaultParameter.value("endianness").toString(), "big");

    // A list that is present but empty is written like an absent one.
    PduDefinition emptyList{"x", "", std::vector<PduParameter>{}};
    EXPECT_FALSE(pduDefinitionToJson(emptyList).contains("parameters"));

    const QString path = HxTest::workDir() + "/config/vci/pdu_roundtrip.json";
    QDir().mkpath(HxTest::workDir() + "/config/vci");
    ASSERT_TRUE(savePduDefinitionsFile(path, store));
    bool ok = false;
    const auto again = loadPduDefinitionsFile(path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(pduDefinitionsToJson(again), pduDefinitionsToJson(store));
    EXPECT_TRUE(QString::fromUtf8(pduDefinitionsToJson(store)).contains("\"0xf190\""));

    ok = true;
    EXPECT_TRUE(loadPduDefinitionsFile(path + ".missing", &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(PduDefinitions, ADamagedFileIsKeptBeforeAnythingCanOverwriteIt) {
    QDir().mkpath(HxTest::workDir() + "/config/vci");
    const QString path = HxTest::workDir() + "/config/vci/pdu_damaged.json";
    // A copy left by an earlier run would let the check below pass by itself.
    QFile::remove(path + ".damaged");
    const QByteArray damaged = "{\"dids\": {\"0xf190\": {\"text\": \"VIN\"";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    bool ok = true;
    EXPECT_TRUE(loadPduDefinitionsFile(path, &ok).empty());
    EXPECT_FALSE(ok);
    QFile kept(path + ".damaged");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}
