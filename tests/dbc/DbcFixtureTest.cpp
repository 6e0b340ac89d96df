// The real files under testdata/dbc, checked against the golden answers of an
// independent decoder where our rules agree with it (see the testdata README
// for the differences that are expected and skipped here).

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <cmath>
#include <algorithm>
#include <deque>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "dbc/DbcWriter.h"
#include "tests/support/HxTestSupport.h"

namespace {

QStringList fixtureFiles() {
    QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    return dir.entryList({QStringLiteral("*.dbc"), QStringLiteral("*.DBC")}, QDir::Files, QDir::Name);
}

QJsonObject golden(const QString& file) {
    QFile json(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(file)));
    if (!json.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(json.readAll()).object();
}

QString encodingFor(const QString& file) {
    const QJsonObject g = golden(file);
    if (!g.isEmpty())
        return DbcTest::codecName(g.value(QStringLiteral("encoding")).toString());
    // Files without a golden answer: the README names the non-UTF-8 ones.
    return QStringLiteral("UTF-8");
}

bool nearlyEqual(double a, double b) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

double jsonNumber(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        if (text == QLatin1String("NaN"))
            return std::nan("");
        if (text == QLatin1String("Infinity"))
            return INFINITY;
        if (text == QLatin1String("-Infinity"))
            return -INFINITY;
    }
    return value.toDouble();
}

QByteArray bytesFromHex(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1());
}

bool hasAttribute(const std::vector<DbcAttributeValue>& attributes, const char* name) {
    for (const DbcAttributeValue& attribute : attributes)
        if (attribute.name == QLatin1String(name))
            return true;
    return false;
}

const DbcSignal* signalNamed(const DbcMessage& message, const QString& name) {
    for (const DbcSignal& signal : message.signalList)
        if (signal.name == name)
            return &signal;
    return nullptr;
}

QJsonObject goldenSignal(const QJsonObject& goldenMessage, const QString& name) {
    for (const QJsonValue& value : goldenMessage.value(QStringLiteral("signals")).toArray())
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject();
    return QJsonObject();
}

// Pairs each golden message with ours: same identifier, file order.
std::vector<std::pair<QJsonObject, const DbcMessage*>> pairMessages(const QJsonArray& goldenMessages,
                                                                    const DbcDatabase& db) {
    QMap<uint32_t, std::deque<const DbcMessage*>> ours;
    for (const DbcMessage& message : db.messages)
        ours[message.id].push_back(&message);
    std::vector<std::pair<QJsonObject, const DbcMessage*>> pairs;
    for (const QJsonValue& value : goldenMessages) {
        const QJsonObject g = value.toObject();
        auto& queue = ours[uint32_t(g.value(QStringLiteral("frame_id")).toDouble())];
        const DbcMessage* mine = queue.empty() ? nullptr : queue.front();
        if (!queue.empty())
            queue.pop_front();
        pairs.emplace_back(g, mine);
    }
    return pairs;
}

// Files that fail to load by our rules, and why.
const QMap<QString, QString>& expectedFailures() {
    static const QMap<QString, QString> failures{
        {QStringLiteral("empty_ns.dbc"), QStringLiteral("no message at all")},
        {QStringLiteral("bus_comment_bare.dbc"), QStringLiteral("only comments, no message")},
        {QStringLiteral("bus_comment_bare_out.dbc"), QStringLiteral("only comments, no message")},
        {QStringLiteral("cp1252.dbc"), QStringLiteral("only nodes and comments, no message")},
        {QStringLiteral("issue_62.dbc"), QStringLiteral("only the placeholder message of unassigned signals")},
    };
    return failures;
}

} // namespace

TEST(DbcFixtures, EveryFileLoadsOrFailsForAStatedReason) {
    const QStringList files = fixtureFiles();
    ASSERT_GE(files.size(), 100);
    QStringList unexpected;
    for (const QString& file : files) {
        Common::DbcParser parser;
        const bool loaded = parser.load(HxTest::testDataPath(QStringLiteral("dbc/") + file), encodingFor(file));
        const bool shouldFail = expectedFailures().contains(file);
        if (loaded == shouldFail)
            unexpected.append(file + (loaded ? QStringLiteral(" loaded") : QStringLiteral(" failed")));
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QStringLiteral(", ")).toStdString();
}

class DbcGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(DbcGolden, ModelAgreesWhereOurRulesAgree) {
    const QString file = QString::fromStdString(GetParam());
    const QJsonObject g = golden(file);
    if (expectedFailures().contains(file))
        GTEST_SKIP() << "fails by our rules";
    Common::DbcParser parser;
    ASSERT_TRUE(parser.load(HxTest::testDataPath(QStringLiteral("dbc/") + file), encodingFor(file)));
    const DbcDatabase& db = parser.database();

    const auto vFrameFormat = [&]() -> const DbcAttributeDefinition* {
        for (const DbcAttributeDefinition& d : db.attributeDefinitions)
            if (d.name == QLatin1String("VFrameFormat") && d.objectType == QLatin1String("BO_"))
                return &d;
        return nullptr;
    }();

    const bool longNodeNames = std::any_of(db.attributeDefinitions.begin(), db.attributeDefinitions.end(),
                                           [](const DbcAttributeDefinition& d) {
                                               return d.name == QLatin1String("SystemNodeLongSymbol");
                                           });
    for (const auto& [gm, mine] : pairMessages(g.value(QStringLiteral("messages")).toArray(), db)) {
        const std::string where = file.toStdString() + " message " + gm.value(QStringLiteral("name")).toString().toStdString();
        if (!mine) {
            // A header with nothing after it at the very end of a file has an
            // empty body, and our rules drop such a message.
            EXPECT_TRUE(gm.value(QStringLiteral("signals")).toArray().isEmpty()) << where << " missing";
            continue;
        }
        if (!hasAttribute(mine->attributes, "SystemMessageLongSymbol"))
            EXPECT_EQ(mine->name, gm.value(QStringLiteral("name")).toString()) << where;
        EXPECT_EQ(mine->size, gm.value(QStringLiteral("length")).toInt()) << where;
        const DbcAttributeValue* frameFormat = mine->findAttribute(QStringLiteral("VFrameFormat"));
        if (!frameFormat)
            EXPECT_EQ(mine->extended, gm.value(QStringLiteral("is_extended_frame")).toBool()) << where;
        else if (vFrameFormat && vFrameFormat->valueType == QLatin1String("ENUM")) {
            const QString text = vFrameFormat->enumValues.value(frameFormat->value.toInt());
            EXPECT_EQ(mine->canFd, text.contains(QLatin1String("FD"))) << where;
            EXPECT_EQ(gm.value(QStringLiteral("is_fd")).toBool(), text.endsWith(QLatin1String("CAN_FD"))) << where;
        }
        const QJsonArray senders = gm.value(QStringLiteral("senders")).toArray();
        if (mine->transmitter != QLatin1String("Vector__XXX") && !senders.isEmpty() && !longNodeNames)
            EXPECT_EQ(mine->transmitter, senders.at(0).toString()) << where;
        if (const DbcAttributeValue* cycle = mine->findAttribute(QStringLiteral("GenMsgCycleTime"))) {
            const QJsonValue gc = gm.value(QStringLiteral("cycle_time"));
            EXPECT_EQ(cycle->value.toInt(), gc.isNull() ? 0 : gc.toInt()) << where;
        }
        EXPECT_EQ(mine->comment, gm.value(QStringLiteral("comment")).toString().trimmed()) << where;

        for (const QJsonValue& sv : gm.value(QStringLiteral("signals")).toArray()) {
            const QJsonObject gs = sv.toObject();
            const QString name = gs.value(QStringLiteral("name")).toString();
            const std::string at = where + " signal " + name.toStdString();
            const DbcSignal* s = signalNamed(*mine, name);
            const QJsonValue gmin = gs.value(QStringLiteral("minimum")), gmax = gs.value(QStringLiteral("maximum"));
            if (!s) {
                // Only a long name or a range our rules refuse explain a miss.
                // (a negative factor over [0|0] derives an inverted range, too)
                const bool refusedRange = gmin.isNull() ? gs.value(QStringLiteral("scale")).toDouble() < 0
                                                        : gmin.toDouble() > gmax.toDouble();
                EXPECT_TRUE(refusedRange || hasAttribute(mine->attributes, "SystemMessageLongSymbol")
                            || file.startsWith(QLatin1String("long_names")))
                    << at << " missing";
                continue;
            }
            EXPECT_EQ(s->startBit, gs.value(QStringLiteral("start")).toInt()) << at;
            EXPECT_EQ(s->size, gs.value(QStringLiteral("length")).toInt()) << at;
            EXPECT_EQ(s->bigEndian, gs.value(QStringLiteral("byte_order")).toString() == QLatin1String("big_endian")) << at;
            EXPECT_EQ(s->isSigned, gs.value(QStringLiteral("is_signed")).toBool()) << at;
            if (gs.value(QStringLiteral("is_float")).toBool())
                EXPECT_NE(s->valueType, 0) << at;
            if (!DbcSignal::isFloatType(*s)) {
                EXPECT_TRUE(nearlyEqual(s->factor, gs.value(QStringLiteral("scale")).toDouble())) << at;
                EXPECT_TRUE(nearlyEqual(s->offset, gs.value(QStringLiteral("offset")).toDouble())) << at;
                if (!gmin.isNull()) {
                    EXPECT_TRUE(nearlyEqual(s->minimum, gmin.toDouble())) << at;
                    EXPECT_TRUE(nearlyEqual(s->maximum, gmax.toDouble())) << at;
                }
            }
            EXPECT_EQ(s->unit, gs.value(QStringLiteral("unit")).toString()) << at;
            QStringList receivers = s->receivers;
            receivers.removeAll(QStringLiteral("Vector__XXX"));
            QStringList goldenReceivers;
            for (const QJsonValue& r : gs.value(QStringLiteral("receivers")).toArray())
                goldenReceivers.append(r.toString());
            if (!longNodeNames)
                EXPECT_EQ(receivers, goldenReceivers) << at;
            if (s->isMultiplexor)
                EXPECT_TRUE(gs.value(QStringLiteral("is_multiplexer")).toBool()) << at;
            const QJsonArray muxIds = gs.value(QStringLiteral("multiplexer_ids")).toArray();
            if (s->isMultiplexed && s->muxValue >= 0)
                EXPECT_TRUE(muxIds.contains(QJsonValue(s->muxValue))) << at;
            if (!muxIds.isEmpty() && !gs.value(QStringLiteral("is_multiplexer")).toBool())
                EXPECT_TRUE(s->isMultiplexed) << at;
            const QJsonObject choices = gs.value(QStringLiteral("choices")).toObject();
            EXPECT_EQ(s->valueDescriptions.size(), choices.size()) << at;
            for (auto it = choices.begin(); it != choices.end(); ++it)
                EXPECT_EQ(s->valueDescriptions.value(it.key().toInt()), it.value().toString()) << at << " " << it.key().toStdString();
            EXPECT_EQ(s->comment, gs.value(QStringLiteral("comment")).toString().trimmed()) << at;
            const QJsonValue initial = gs.value(QStringLiteral("initial"));
            if (!initial.isNull() && !DbcSignal::isFloatType(*s))
                EXPECT_EQ(double(DbcSignal::signExtended(s->rawValue, *s)), initial.toDouble()) << at;
        }
    }
}

TEST_P(DbcGolden, VectorsDecodeToRawAndPhysical) {
    const QString file = QString::fromStdString(GetParam());
    const QJsonObject g = golden(file);
    if (expectedFailures().contains(file))
        GTEST_SKIP() << "fails by our rules";
    Common::DbcParser parser;
    ASSERT_TRUE(parser.load(HxTest::testDataPath(QStringLiteral("dbc/") + file), encodingFor(file)));
    const auto pairs = pairMessages(g.value(QStringLiteral("messages")).toArray(), parser.database());
    const QJsonArray vectors = g.value(QStringLiteral("vectors")).toArray();
    ASSERT_EQ(size_t(vectors.size()), pairs.size());
    int compared = 0;
    int expectedValues = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].second)
            continue; // dropped by our rules (checked in the model test)
        DbcMessage message = *pairs[i].second;
        for (const QJsonValue& cv : vectors.at(int(i)).toObject().value(QStringLiteral("cases")).toArray()) {
            const QJsonObject c = cv.toObject();
            const QByteArray data = bytesFromHex(c.value(QStringLiteral("data")).toString());
            ASSERT_EQ(DbcMessage::decode(reinterpret_cast<const uint8_t*>(data.constData()), uint8_t(data.size()), message), 0);
            const QJsonObject raw = c.value(QStringLiteral("raw")).toObject();
            const QJsonObject phys = c.value(QStringLiteral("phys")).toObject();
            expectedValues += raw.size();
            for (auto it = raw.begin(); it != raw.end(); ++it) {
                const DbcSignal* s = signalNamed(message, it.key());
                if (!s)
                    continue; // long names, or a signal our rules refuse (checked above)
                const std::string at = file.toStdString() + " " + message.name.toStdString() + "." +
                                       it.key().toStdString() + " data " + c.value(QStringLiteral("data")).toString().toStdString();
                if (DbcSignal::isFloatType(*s)) {
                    EXPECT_TRUE(nearlyEqual(DbcSignal::rawToPhysical(*s), jsonNumber(it.value()))) << at;
                } else {
                    const QVariant expected = it.value().toVariant();
                    if (expected.type() == QVariant::LongLong || expected.type() == QVariant::Int)
                        EXPECT_EQ(s->isSigned ? DbcSignal::signExtended(s->rawValue, *s) : int64_t(s->rawValue),
                                  expected.toLongLong()) << at;
                    else // beyond int64: an unsigned 64-bit value kept as a double by the JSON reader
                        EXPECT_TRUE(nearlyEqual(double(s->rawValue), expected.toDouble())) << at;
                }
                // Our float signals ignore factor and offset; the reference
                // scales them, so physical values agree only for 1 and 0.
                const QJsonObject gs = goldenSignal(pairs[i].first, it.key());
                if (!DbcSignal::isFloatType(*s)
                    || (gs.value(QStringLiteral("scale")).toDouble() == 1 && gs.value(QStringLiteral("offset")).toDouble() == 0))
                    EXPECT_TRUE(nearlyEqual(DbcSignal::rawToPhysical(*s), jsonNumber(phys.value(it.key())))) << at;
                ++compared;
            }
        }
    }
    const auto& definitions = parser.database().attributeDefinitions;
    const bool longSignalNames = std::any_of(definitions.begin(), definitions.end(), [](const DbcAttributeDefinition& d) {
        return d.name == QLatin1String("SystemSignalLongSymbol");
    });
    if (expectedValues > 0 && !longSignalNames)
        EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DbcGolden, ::testing::ValuesIn([] {
                             std::vector<std::string> withGolden;
                             for (const QString& file : fixtureFiles())
                                 if (QFile::exists(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(file))))
                                     withGolden.push_back(file.toStdString());
                             return withGolden;
                         }()),
                         [](const auto& info) {
                             QString name = QString::fromStdString(info.param);
                             name.replace(QRegExp(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
                             return name.toStdString();
                         });
