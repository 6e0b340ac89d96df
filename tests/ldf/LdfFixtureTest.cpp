// Every public LDF fixture loads, and the model agrees with the golden answer
// an independent reader gives (times there are in seconds, speed in bit/s).

#include "ldf/LdfISO17987Parser.h"
#include "ldf/LdfJ2602Parser.h"
#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

QStringList fixtureNames() {
    QStringList names = QDir(HxTest::testDataPath(QStringLiteral("ldf"))).entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name);
    return names;
}

std::vector<QString> fixtureNameVector() {
    const QStringList names = fixtureNames();
    return std::vector<QString>(names.begin(), names.end());
}

QJsonObject golden(const QString& name) {
    QFile file(HxTest::testDataPath(QStringLiteral("ldf-golden/%1.json").arg(name)));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

uint32_t versionOf(const QString& text) {
    return detectLdfProtocolVersion(QStringLiteral("LIN_protocol_version = \"%1\";").arg(text));
}

QStringList toStringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

// A raw value of the golden: a number, or a byte list with the first byte
// at the signal's offset.
uint64_t rawOf(const QJsonValue& value) {
    if (!value.isArray())
        return static_cast<uint64_t>(value.toDouble());
    uint64_t raw = 0;
    const QJsonArray bytes = value.toArray();
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        raw |= uint64_t(bytes[i].toInt()) << (8 * i);
    return raw;
}

QString commandName(const QString& type) {
    static const QMap<QString, QString> names = {
        {"assign_nad", "AssignNAD"},
        {"assign_frame_id_range", "AssignFrameIdRange"},
        {"assign_frame_id", "AssignFrameId"},
        {"unassign_frame_id", "UnassignFrameId"},
        {"conditional_change_nad", "ConditionalChangeNAD"},
        {"data_dump", "DataDump"},
        {"save_configuration", "SaveConfiguration"},
        {"free_format", "FreeFormat"},
    };
    return names.value(type);
}

class LdfFixture : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override {
        name = GetParam();
        path = HxTest::testDataPath(QStringLiteral("ldf/") + name);
        expected = golden(name);
        ASSERT_FALSE(expected.isEmpty()) << "no golden for " << name.toStdString();
        parser.reset(createLdfParser(path, QString()));
        ASSERT_TRUE(parser) << name.toStdString();
        ASSERT_TRUE(parser->loadFile(path, QString())) << name.toStdString();
    }

    const LdfData& data() const { return parser->ldfData; }
    QJsonObject exported() const { return expected.value(QStringLiteral("export")).toObject(); }

    // Length the golden's reader uses (derived for frames without one).
    int vectorLength(const QString& frame) const {
        for (const QJsonValue& v : expected.value(QStringLiteral("vectors")).toArray())
            if (v.toObject().value(QStringLiteral("frame")).toString() == frame)
                return v.toObject().value(QStringLiteral("length")).toInt();
        return -1;
    }

    QString name;
    QString path;
    QJsonObject expected;
    std::unique_ptr<Common::LdfParser> parser;
};

TEST_P(LdfFixture, HeaderAndNodes) {
    const QJsonObject e = exported();
    EXPECT_EQ(data().protocolVersion, versionOf(e.value(QStringLiteral("protocol_version")).toString()));
    EXPECT_DOUBLE_EQ(data().linSpeedKbps * 1000.0, e.value(QStringLiteral("speed")).toDouble());
    const QJsonObject nodes = e.value(QStringLiteral("nodes")).toObject();
    const QJsonObject master = nodes.value(QStringLiteral("master")).toObject();
    EXPECT_EQ(data().master.name, master.value(QStringLiteral("name")).toString());
    EXPECT_NEAR(data().master.timeBaseMs, master.value(QStringLiteral("timebase")).toDouble() * 1000.0, 1e-9);
    EXPECT_NEAR(data().master.jitterMs, master.value(QStringLiteral("jitter")).toDouble() * 1000.0, 1e-9);
    QStringList slaves = toStringList(nodes.value(QStringLiteral("slaves")));
    slaves.sort();
    EXPECT_EQ(data().slaves.keys(), slaves);
    if (e.contains(QStringLiteral("channel_name")))
        EXPECT_EQ(data().channelName, e.value(QStringLiteral("channel_name")).toString());
}

TEST_P(LdfFixture, FramesAndSignals) {
    const QJsonObject e = exported();
    QMap<QString, QJsonObject> signalDefs;
    for (const QJsonValue& s : e.value(QStringLiteral("signals")).toArray())
        signalDefs.insert(s.toObject().value(QStringLiteral("name")).toString(), s.toObject());
    for (const QJsonValue& s : e.value(QStringLiteral("diagnostic_signals")).toArray())
        signalDefs.insert(s.toObject().value(QStringLiteral("name")).toString(), s.toObject());

    const QJsonArray frames = e.value(QStringLiteral("frames")).toArray();
    EXPECT_EQ(data().frames.size(), frames.size());
    for (const QJsonValue& fv : frames) {
        const QJsonObject f = fv.toObject();
        const QString frameName = f.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(frameName.toStdString());
        ASSERT_TRUE(data().frames.contains(frameName));
        const LdfFrame& frame = data().frames[frameName];
        EXPECT_EQ(frame.id, f.value(QStringLiteral("frame_id")).toInt());
        EXPECT_EQ(frame.publisher, f.value(QStringLiteral("publisher")).toString());
        const QJsonValue length = f.value(QStringLiteral("length"));
        EXPECT_EQ(frame.length, length.isNull() ? vectorLength(frameName) : length.toInt());

        const QJsonArray frameSignals = f.value(QStringLiteral("signals")).toArray();
        EXPECT_EQ(frame.frameSignals.size(), frameSignals.size());
        for (const QJsonValue& sv : frameSignals) {
            const QString signalName = sv.toObject().value(QStringLiteral("signal")).toString();
            SCOPED_TRACE(signalName.toStdString());
            ASSERT_TRUE(frame.frameSignals.contains(signalName));
            const LdfSignal& signal = frame.frameSignals[signalName];
            EXPECT_EQ(signal.bitOffset, sv.toObject().value(QStringLiteral("offset")).toInt());
            const QJsonObject def = signalDefs.value(signalName);
            EXPECT_EQ(signal.size, def.value(QStringLiteral("width")).toInt());
            EXPECT_EQ(signal.value, rawOf(def.value(QStringLiteral("init_value"))));
            EXPECT_EQ(signal.publisher, def.value(QStringLiteral("publisher")).toString());
            EXPECT_EQ(signal.subscribers, toStringList(def.value(QStringLiteral("subscribers"))));
        }
    }

    for (const QJsonValue& dv : e.value(QStringLiteral("diagnostic_frames")).toArray()) {
        const QJsonObject d = dv.toObject();
        const QString frameName = d.value(QStringLiteral("name")).toString();
        ASSERT_TRUE(data().diagnosticFrames.contains(frameName)) << frameName.toStdString();
        const LdfFrame& frame = data().diagnosticFrames[frameName];
        EXPECT_EQ(frame.id, d.value(QStringLiteral("frame_id")).toInt());
        for (const QJsonValue& sv : d.value(QStringLiteral("signals")).toArray())
            EXPECT_EQ(frame.frameSignals.value(sv.toObject().value(QStringLiteral("signal")).toString()).bitOffset,
                      sv.toObject().value(QStringLiteral("offset")).toInt());
    }

    for (const QJsonValue& ev : e.value(QStringLiteral("event_triggered_frames")).toArray()) {
        const QJsonObject et = ev.toObject();
        const LdfEventTriggeredFrame& ours = data().eventTriggeredFrames[et.value(QStringLiteral("name")).toString()];
        EXPECT_EQ(ours.id, et.value(QStringLiteral("frame_id")).toInt());
        EXPECT_EQ(ours.collisionTableName, et.value(QStringLiteral("collision_resolving_schedule_table")).toString());
        EXPECT_EQ(ours.frames, toStringList(et.value(QStringLiteral("frames"))));
    }
    for (const QJsonValue& sv : e.value(QStringLiteral("sporadic_frames")).toArray())
        EXPECT_EQ(data().sporadicFrames[sv.toObject().value(QStringLiteral("name")).toString()].frames,
                  toStringList(sv.toObject().value(QStringLiteral("frames"))));
}

TEST_P(LdfFixture, Encodings) {
    for (const QJsonValue& ev : exported().value(QStringLiteral("signal_encoding_types")).toArray()) {
        const QJsonObject e = ev.toObject();
        const QString encodingName = e.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(encodingName.toStdString());
        ASSERT_TRUE(parser->encodingMap.contains(encodingName));
        const LdfEncodingType& ours = parser->encodingMap[encodingName];
        QMap<uint32_t, LdfPhysicalRange> ranges; // a later range of the same maximum replaces
        QMap<uint32_t, QString> logical;
        bool bcd = false, ascii = false;
        for (const QJsonValue& vv : e.value(QStringLiteral("values")).toArray()) {
            const QJsonObject v = vv.toObject();
            const QString type = v.value(QStringLiteral("type")).toString();
            if (type == QLatin1String("logical")) {
                logical.insert(uint32_t(v.value(QStringLiteral("value")).toDouble()), v.value(QStringLiteral("text")).toString());
            } else if (type == QLatin1String("physical")) {
                LdfPhysicalRange r;
                r.minRaw = uint32_t(v.value(QStringLiteral("min")).toDouble());
                r.maxRaw = uint32_t(v.value(QStringLiteral("max")).toDouble());
                r.factor = v.value(QStringLiteral("scale")).toDouble();
                r.offset = v.value(QStringLiteral("offset")).toDouble();
                r.unit = v.value(QStringLiteral("unit")).toString();
                ranges.insert(r.maxRaw, r);
            } else {
                bcd = bcd || type == QLatin1String("bcd");
                ascii = ascii || type == QLatin1String("ascii");
            }
        }
        EXPECT_EQ(ours.logicalValues, logical);
        EXPECT_EQ(ours.bcd, bcd);
        EXPECT_EQ(ours.ascii, ascii);
        ASSERT_EQ(ours.physicalRanges.keys(), ranges.keys());
        for (uint32_t key : ranges.keys()) {
            const LdfPhysicalRange& a = ours.physicalRanges[key];
            const LdfPhysicalRange& b = ranges[key];
            EXPECT_EQ(a.minRaw, b.minRaw);
            EXPECT_DOUBLE_EQ(a.factor, b.factor);
            EXPECT_DOUBLE_EQ(a.offset, b.offset);
            EXPECT_EQ(a.unit, b.unit);
        }
    }
    for (const QJsonValue& rv : exported().value(QStringLiteral("signal_representations")).toArray()) {
        const QString encodingName = rv.toObject().value(QStringLiteral("encoding")).toString();
        for (const QString& signalName : toStringList(rv.toObject().value(QStringLiteral("signals")))) {
            ASSERT_TRUE(parser->signalMap[signalName].encoding.has_value()) << signalName.toStdString();
            EXPECT_EQ(parser->signalMap[signalName].encoding->name, encodingName);
        }
    }
}

TEST_P(LdfFixture, ScheduleTables) {
    const QJsonArray tables = exported().value(QStringLiteral("schedule_tables")).toArray();
    ASSERT_EQ(data().scheduleTables.size(), tables.size());
    for (int t = 0; t < tables.size(); ++t) {
        const QJsonObject table = tables[t].toObject();
        const LdfScheduleTable& ours = data().scheduleTables[t];
        SCOPED_TRACE(ours.name.toStdString());
        EXPECT_EQ(ours.name, table.value(QStringLiteral("name")).toString());
        const QJsonArray entries = table.value(QStringLiteral("schedule")).toArray();
        ASSERT_EQ(ours.entries.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = entries[i].toObject();
            const QJsonObject command = entry.value(QStringLiteral("command")).toObject();
            const QString type = command.value(QStringLiteral("type")).toString();
            const LdfScheduleEntry& e = ours.entries[i];
            EXPECT_NEAR(e.delayMs, entry.value(QStringLiteral("delay")).toDouble() * 1000.0, 1e-9) << i;
            if (type == QLatin1String("frame")) {
                EXPECT_EQ(e.frameName, command.value(QStringLiteral("frame")).toString()) << i;
            } else if (type == QLatin1String("master_request")) {
                EXPECT_EQ(e.frameName, "MasterReq") << i;
            } else if (type == QLatin1String("slave_response")) {
                EXPECT_EQ(e.frameName, "SlaveResp") << i;
            } else {
                EXPECT_EQ(e.command, commandName(type)) << i;
                if (command.contains(QStringLiteral("node")))
                    EXPECT_EQ(e.commandArguments.value(0), command.value(QStringLiteral("node")).toString()) << i;
                if (command.contains(QStringLiteral("frame")))
                    EXPECT_EQ(e.commandArguments.value(1), command.value(QStringLiteral("frame")).toString()) << i;
            }
        }
    }
}

TEST_P(LdfFixture, EncodeAndDecodeVectors) {
    for (const QJsonValue& vv : expected.value(QStringLiteral("vectors")).toArray()) {
        const QJsonObject vector = vv.toObject();
        const QString frameName = vector.value(QStringLiteral("frame")).toString();
        SCOPED_TRACE(frameName.toStdString());
        const bool diagnostic = vector.value(QStringLiteral("diagnostic")).toBool();
        const QMap<QString, LdfFrame>& source = diagnostic ? data().diagnosticFrames : data().frames;
        ASSERT_TRUE(source.contains(frameName));
        const LdfFrame loaded = source[frameName];
        EXPECT_EQ(loaded.length, vector.value(QStringLiteral("length")).toInt());

        for (const QJsonValue& cv : vector.value(QStringLiteral("cases")).toArray()) {
            const QJsonObject c = cv.toObject();
            const QByteArray bytes = QByteArray::fromHex(c.value(QStringLiteral("data")).toString().toLatin1());
            const QJsonObject raw = c.value(QStringLiteral("raw")).toObject();
            if (c.value(QStringLiteral("kind")).toString() == QLatin1String("encode")) {
                LdfFrame frame = loaded;
                for (auto it = raw.constBegin(); it != raw.constEnd(); ++it)
                    frame.frameSignals[it.key()].value = rawOf(it.value());
                EXPECT_EQ(LdfFrame::encode(frame).toHex(), bytes.toHex());
            }
            LdfFrame decoded = loaded;
            ASSERT_EQ(LdfFrame::decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                       static_cast<uint8_t>(bytes.size()), decoded),
                      0);
            const QJsonObject phys = c.value(QStringLiteral("phys")).toObject();
            for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
                const LdfSignal& signal = decoded.frameSignals[it.key()];
                EXPECT_EQ(signal.value, rawOf(it.value())) << it.key().toStdString() << " " << bytes.toHex().toStdString();
                // Physical values where both readers use the same rule: a
                // logical text, or a number from a range when no logical
                // value of the encoding is involved.
                const QJsonValue p = phys.value(it.key());
                if (!signal.encoding || signal.encoding->bcd || signal.encoding->ascii || p.isNull())
                    continue;
                if (p.isString()) {
                    const QString* text = signal.encoding->logicalText(signal.value);
                    ASSERT_NE(text, nullptr) << it.key().toStdString();
                    EXPECT_EQ(*text, p.toString());
                } else if (!signal.encoding->logicalText(signal.value)) {
                    EXPECT_NEAR(LdfSignal::rawToPhysical(signal), p.toDouble(), 1e-9 * (1 + std::fabs(p.toDouble())))
                        << it.key().toStdString();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Golden, LdfFixture, ::testing::ValuesIn(fixtureNameVector()),
                         [](const ::testing::TestParamInfo<QString>& info) {
                             QString n = info.param;
                             n.replace(QLatin1Char('.'), QLatin1Char('_'));
                             return n.toStdString();
                         });

TEST(LdfFixtures, AllNineLoadThroughTheFactoryWithTheirDialect) {
    const QStringList names = fixtureNames();
    EXPECT_EQ(names.size(), 9);
    for (const QString& n : names) {
        LdfData data;
        EXPECT_TRUE(loadLdfData(data, HxTest::testDataPath(QStringLiteral("ldf/") + n), QString())) << n.toStdString();
    }
    std::unique_ptr<Common::LdfParser> j2602(createLdfParser(HxTest::testDataPath(QStringLiteral("ldf/j2602_1.ldf")), QString()));
    EXPECT_NE(dynamic_cast<Common::LdfJ2602Parser*>(j2602.get()), nullptr);
    std::unique_ptr<Common::LdfParser> iso(createLdfParser(HxTest::testDataPath(QStringLiteral("ldf/iso17987.ldf")), QString()));
    EXPECT_NE(dynamic_cast<Common::LdfISO17987Parser*>(iso.get()), nullptr);
}

TEST(LdfFixtures, LoadFailureLeavesTheCallersDataAlone) {
    HxTest::LogCapture capture;
    LdfData data;
    data.channelName = QStringLiteral("kept");
    EXPECT_FALSE(loadLdfData(data, QStringLiteral("/nonexistent/x.ldf"), QString()));
    EXPECT_TRUE(capture.contains("Failed to open file: /nonexistent/x.ldf", 3));
    QFile file(QStringLiteral("noversion.ldf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("LIN_description_file;\nNodes { Master: M; }\n");
    file.close();
    EXPECT_FALSE(loadLdfData(data, QStringLiteral("noversion.ldf"), QString()));
    EXPECT_TRUE(capture.contains("LDF protocol version not detected: noversion.ldf", 3));
    EXPECT_EQ(data.channelName, "kept");
}

} // namespace
