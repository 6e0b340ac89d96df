// Sweep over whatever LDF files tests/data/ldf holds, judged against the
// golden answers of an independent reader in tests/data/ldf-golden.
//
// Every field of every golden object is either compared or excused by a
// named rule; each rule is a heading of tests/data/ldf-golden/RULES.md, which
// says why the two readers may differ there. A golden field that nothing
// compares fails the sweep, so a new golden file or field needs a decision.
// Times in the goldens are in seconds, speed in bit/s.

#include "ldf/LdfISO17987Parser.h"
#include "ldf/LdfJ2602Parser.h"
#include "ldf/LdfLoader.h"
#include "tests/support/HxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

// Readable QString values in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// --- rules ------------------------------------------------------------------

// The allowed differences, by their heading in RULES.md.
namespace Rule {
// Each string must equal a backquoted heading in RULES.md letter for letter. Renaming a heading
// without its constant makes allow() fail wherever that rule is applied.
constexpr const char* NotKept = "not-kept";
constexpr const char* DerivedLength = "derived-length";
constexpr const char* AbsentAttributeDefault = "absent-attribute-default";
constexpr const char* UnusedBitsZero = "unused-bits-zero";
constexpr const char* RawOutsideEveryRange = "raw-outside-every-range";
constexpr const char* LogicalBeforePhysical = "logical-before-physical";
constexpr const char* SameMaximumRange = "same-maximum-range";
constexpr const char* OverlappingRanges = "overlapping-ranges";
constexpr const char* BytesKeptRaw = "bcd-ascii-kept-raw";
constexpr const char* NoGolden = "no-golden";
constexpr const char* QuotedRevision = "quoted-revision";
constexpr const char* DialectOnlyAttributes = "dialect-only-attributes";
} // namespace Rule

// Reasons for which the reader may refuse a file: rule name and the error
// line the refusal must log.
struct Refusal {
    // Heading in RULES.md, checked through allow() once logText has been found in the log.
    const char* rule;
    // Must stay in step with the loader's error message, since it is looked up in the captured
    // log.
    const char* logText;
};
// A refused file has to log one of these texts. A new ground for refusing needs an entry here and
// a heading of the same name in RULES.md.
const Refusal kRefusals[] = {
    {"refused-no-protocol-version", "LDF protocol version not detected"},
    {"refused-no-nodes", "Nodes section not found in LDF file"},
    {"refused-no-frames", "Frames section not found in LDF file"},
    {"refused-no-schedule-tables", "Schedule tables section not found in LDF file"},
};

// If RULES.md cannot be opened the text is empty, so no rule counts as documented and each use of
// allow() fails.
QString rulesText() {
    QFile file(HxTest::testDataPath(QStringLiteral("ldf-golden/RULES.md")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool isDocumentedRule(const char* name) {
    // Read on the first call and kept for the rest of the run, so the many allow() calls do not
    // reopen the file.
    static const QString text = rulesText();
    // For not-kept this searches for two hash signs, a space and the name in backquotes. The
    // closing backquote keeps a name from matching a longer heading that merely starts with it.
    return text.contains(QStringLiteral("## `%1`").arg(QLatin1String(name)));
}

// Every use of a rule goes through here, so an undocumented name fails.
bool allow(const char* rule) {
    // A nonfatal check followed by a fixed true lets the call stand last in an && chain. There it
    // is reached only once the difference has really occurred, and a missing heading is reported
    // without changing the branch taken.
    EXPECT_TRUE(isDocumentedRule(rule)) << "rule '" << rule << "' has no heading in ldf-golden/RULES.md";
    return true;
}

// --- golden access ------------------------------------------------------------

// A golden object whose keys must each be read or excused before it goes.
class Fields {
public:
    // A value that is not an object becomes an empty one. It then has no keys to complain about,
    // and reads from it give undefined values.
    Fields(const QJsonValue& value, std::string where) : m_object(value.toObject()), m_where(std::move(where)) {}
    // A copy would carry its own m_seen and report fields that were read through the other object,
    // so helpers take Fields by reference.
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;
    // Runs at the end of the scope, also when a failed ASSERT or an early return leaves the
    // helper. After a failed ASSERT the fields not yet reached are therefore reported as well; the
    // first failure is the one to look at.
    ~Fields() {
        for (const QString& key : m_object.keys())
            if (!m_seen.contains(key))
                ADD_FAILURE() << m_where << ": golden field '" << key.toStdString()
                              << "' is neither compared nor excused by a rule";
    }

    // Reading counts as comparing, so the caller must really use the value or name a rule for
    // dropping it. An absent key gives an undefined value: toString() is empty, toInt() is 0,
    // toArray() is empty, but isNull() is false.
    QJsonValue operator[](const char* key) {
        m_seen.insert(QLatin1String(key));
        return m_object.value(QLatin1String(key));
    }
    // Does not mark the key as seen. A branch guarded by has() must still read the field or excuse
    // it, or the destructor reports it.
    bool has(const char* key) const { return m_object.contains(QLatin1String(key)); }
    // Fields this reader does not keep.
    void notKept(std::initializer_list<const char*> keys) {
        // The presence test comes first, so the rule is invoked just for fields that this golden
        // really contains.
        for (const char* key : keys)
            if (has(key) && allow(Rule::NotKept))
                m_seen.insert(QLatin1String(key));
    }
    const std::string& where() const { return m_where; }

private:
    QJsonObject m_object;
    std::string m_where;
    // Keys read through operator[] or excused by notKept(); the destructor compares them with the
    // keys of m_object.
    QSet<QString> m_seen;
};

QStringList fixtureNames() {
    // Sorting by name gives the tests a stable order whatever order the file system lists the
    // folder in.
    return QDir(HxTest::testDataPath(QStringLiteral("ldf"))).entryList({QStringLiteral("*.ldf")}, QDir::Files, QDir::Name);
}

// The suffix is added to the full file name: a.ldf has its golden in ldf-golden/a.ldf.json.
// EveryGoldenHasItsFile relies on this when it cuts the suffix off again.
QString goldenPath(const QString& name) { return HxTest::testDataPath(QStringLiteral("ldf-golden/%1.json").arg(name)); }

// A file that cannot be opened, is not valid JSON or holds no object at its top gives an empty
// object, which SetUp turns into a failure.
QJsonObject golden(const QString& name) {
    QFile file(goldenPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The golden suite runs over the files that have a golden answer; the others
// are judged only by EveryFileLoadsOrIsRefusedForAStatedReason.
std::vector<QString> filesWithGolden() {
    // Evaluated while gtest registers its tests, before any of them runs. Existence is the sole
    // condition here, so a golden with broken content still gets its test and fails there.
    std::vector<QString> names;
    for (const QString& name : fixtureNames())
        if (QFileInfo::exists(goldenPath(name)))
            names.push_back(name);
    return names;
}

uint32_t versionOf(const QString& text) {
    // The golden holds the bare version text, so it is wrapped in the line an LDF file would have
    // and sent through the reader's own detection. Both sides are then compared in the same
    // numeric form.
    return detectLdfProtocolVersion(QStringLiteral("LIN_protocol_version = \"%1\";").arg(text));
}

QStringList toStringList(const QJsonValue& value) {
    // Null, undefined or any value that is not an array gives an empty list, so a list missing
    // from the golden is compared as an empty one.
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list << v.toString();
    return list;
}

// A configurable_frames value: a list of names, or names with message ids.
QStringList frameNamesOf(const QJsonValue& value) {
    // The keys of a JSON object come back sorted, not in file order, which is why the caller
    // compares count and membership instead of the sequence. The message ids are dropped here.
    return value.isObject() ? value.toObject().keys() : toStringList(value);
}

std::vector<long long> toIntegers(const QJsonValue& value) {
    std::vector<long long> list;
    // JSON numbers arrive as doubles, which hold integers exactly up to 2^53, far above the bytes
    // and PIDs compared here.
    for (const QJsonValue& v : value.toArray())
        list.push_back(static_cast<long long>(v.toDouble()));
    return list;
}

// Skips the leading arguments that are not part of the list, such as the node name. If there are
// no texts from that index on, the result is empty.
std::vector<long long> integersOf(const QStringList& texts, int from) {
    std::vector<long long> list;
    for (int i = from; i < texts.size(); ++i)
        list.push_back(texts[i].toLongLong(nullptr, 0));
    return list;
}

// A raw value of the golden: a number, or a byte list with the first byte
// at the signal's offset.
uint64_t rawOf(const QJsonValue& value) {
    // A plain number is exact up to 2^53.
    if (!value.isArray())
        return static_cast<uint64_t>(value.toDouble());
    uint64_t raw = 0;
    const QJsonArray bytes = value.toArray();
    // The first byte is the least significant: [18, 52] gives 18 + 52 * 256 = 13330. The limit of
    // eight bytes keeps the shift below 64, the width of the result.
    for (int i = 0; i < bytes.size() && i < 8; ++i)
        raw |= uint64_t(bytes[i].toInt()) << (8 * i);
    return raw;
}

QString commandName(const QString& type) {
    // Maps the golden's command types to the command names this reader stores. The frame,
    // master_request and slave_response types are left out because compareScheduleEntry handles
    // them by frame name.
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
    // An unknown type gives an empty string, which compareScheduleEntry treats as a failure.
    return names.value(type);
}

std::string str(const QString& text) { return text.toStdString(); }

// --- the golden suite -----------------------------------------------------------

class LdfFixture : public ::testing::TestWithParam<QString> {
protected:
    // Loads the file anew for each test. A failed ASSERT here makes gtest skip the test body, so
    // the tests may use parser and expected without checking them.
    void SetUp() override {
        name = GetParam();
        path = HxTest::testDataPath(QStringLiteral("ldf/") + name);
        expected = golden(name);
        ASSERT_FALSE(expected.isEmpty()) << "golden of " << str(name) << " is not a JSON object";
        // The factory returns a raw pointer and the unique_ptr takes ownership of it. The dialect
        // is chosen from the file at this point, before loadFile reads its content.
        parser.reset(createLdfParser(path, QString()));
        ASSERT_TRUE(parser) << str(name);
        ASSERT_TRUE(parser->loadFile(path, QString())) << str(name);
    }

    // The const reference matters: operator[] on a const QMap returns a copy and cannot insert, so
    // a lookup does not alter the loaded data.
    const LdfData& data() const { return parser->ldfData; }

    // Encoding type of the golden by name (for the rules on its entries).
    QJsonArray goldenEncodingValues(const QString& encodingName) const {
        // Reads the golden directly instead of through Fields, so this side lookup does not count
        // as a comparison. An unknown encoding name gives an empty array.
        const QJsonObject e = expected.value(QStringLiteral("export")).toObject();
        for (const QJsonValue& v : e.value(QStringLiteral("signal_encoding_types")).toArray())
            if (v.toObject().value(QStringLiteral("name")).toString() == encodingName)
                return v.toObject().value(QStringLiteral("values")).toArray();
        return QJsonArray();
    }

    void compareHeader(Fields& e);
    void compareNodeAttributes(Fields& attributes);
    void compareSignalDefinition(Fields& def, const LdfSignal& ours);
    void compareFrameSignals(const QJsonValue& goldenSignals, const LdfFrame& frame, const std::string& where);
    void compareEncoding(Fields& encoding);
    void compareScheduleEntry(Fields& entry, const LdfScheduleEntry& ours);
    void compareVector(Fields& vector);
    void comparePhysical(const QString& signalName, const QJsonValue& phys, bool goldenError, const LdfSignal& ours);

    QString name;
    QString path;
    // The whole golden file; the Fields objects of a test work on copies of its parts.
    QJsonObject expected;
    // Owns the loaded data that data() refers to, so it has to stay alive while such references
    // are in use.
    std::unique_ptr<Common::LdfParser> parser;
};

void LdfFixture::compareHeader(Fields& e) {
    EXPECT_EQ(data().protocolVersion, versionOf(e["protocol_version"].toString()));
    // This reader keeps kbit/s: 19.2 here matches 19200 in the golden.
    EXPECT_DOUBLE_EQ(data().linSpeedKbps * 1000.0, e["speed"].toDouble());
    if (e.has("channel_name"))
        EXPECT_EQ(data().channelName, e["channel_name"].toString());
    // The golden may keep the quotes as part of the text. A five-character value made of 1.0 in
    // quotes becomes mid(1, 3), which is 1.0. The size check is needed because a lone quote both
    // starts and ends with a quote.
    QString revision = e["file_revision"].toString();
    if (revision.size() >= 2 && revision.startsWith(QLatin1Char('"')) && revision.endsWith(QLatin1Char('"')) &&
        allow(Rule::QuotedRevision))
        revision = revision.mid(1, revision.size() - 2);
    EXPECT_EQ(data().fileRevision, revision);
    // Any value other than big, an absent one included, expects the flag to be false.
    EXPECT_EQ(data().sigByteOrderBigEndian, e["endianness"].toString() == QLatin1String("big"));
    e.notKept({"header", "language_version", "diagnostic_addresses", "signal_groups"});

    // Reading the nodes key settles it for e; the keys inside it are tracked by this nested object
    // and reported under its own label.
    Fields nodes(e["nodes"], e.where() + " nodes");
    Fields master(nodes["master"], e.where() + " master");
    EXPECT_EQ(data().master.name, master["name"].toString());
    // Seconds to milliseconds: 0.005 becomes 5. The small tolerance absorbs the rounding of the
    // decimal fraction and of the multiplication.
    EXPECT_NEAR(data().master.timeBaseMs, master["timebase"].toDouble() * 1000.0, 1e-9);
    EXPECT_NEAR(data().master.jitterMs, master["jitter"].toDouble() * 1000.0, 1e-9);
    master.notKept({"max_header_length", "response_tolerance"});
    QStringList slaves = toStringList(nodes["slaves"]);
    // The reader's slaves come out of a map in key order, so the golden's list has to be sorted
    // before the two can be equal.
    slaves.sort();
    EXPECT_EQ(data().slaves.keys(), slaves);
}

void LdfFixture::compareNodeAttributes(Fields& a) {
    const QString nodeName = a["name"].toString();
    ASSERT_TRUE(data().slaves.contains(nodeName)) << a.where();
    const LdfNodeAttributes& ours = data().slaves[nodeName].attributes;
    // A default-constructed object supplies the expected fallbacks, so changing a default in
    // LdfNodeAttributes needs no change here.
    const LdfNodeAttributes defaults;
    EXPECT_EQ(ours.linProtocol, a["lin_protocol"].toString());
    EXPECT_EQ(ours.configuredNad, a["configured_nad"].toInt());
    // Without initial_NAD the node starts at its configured NAD.
    EXPECT_EQ(ours.initialNad, a.has("initial_nad") ? a["initial_nad"].toInt() : ours.configuredNad);
    if (a.has("product_id")) {
        Fields product(a["product_id"], a.where() + " product_id");
        EXPECT_EQ(ours.supplierId, product["supplier_id"].toInt());
        EXPECT_EQ(ours.functionId, product["function_id"].toInt());
        EXPECT_EQ(ours.variant, product["variant"].toInt());
    }
    EXPECT_EQ(ours.responseErrorSignal, a["response_error"].toString());
    // fault_state_signals belongs to ISO 17987 nodes, response_tolerance to
    // J2602 nodes; other nodes keep the defaults.
    const bool isoNode = ours.linProtocol.contains(QLatin1String("ISO17987"), Qt::CaseInsensitive);
    const bool j2602Node = ours.linProtocol.contains(QLatin1String("J2602"), Qt::CaseInsensitive);
    // A node that is not ISO 17987 and has no such key in the golden also comes here; both lists
    // must then be empty. If the key is present on such a node, a value that is not null is
    // accepted as long as this reader kept nothing. The isNull() call also marks the key as read.
    if (isoNode || !a.has("fault_state_signals"))
        EXPECT_EQ(ours.faultStateSignals, toStringList(a["fault_state_signals"])) << a.where();
    else if (allow(Rule::DialectOnlyAttributes) && !a["fault_state_signals"].isNull())
        EXPECT_TRUE(ours.faultStateSignals.isEmpty()) << a.where();
    // Equal counts together with the membership test below compare the names without regard to
    // order.
    EXPECT_EQ(ours.configurableFrames.size(), frameNamesOf(a["configurable_frames"]).size());
    for (const QString& frame : frameNamesOf(a["configurable_frames"]))
        EXPECT_TRUE(ours.configurableFrames.contains(frame)) << a.where() << " " << str(frame);

    // Gathers the attributes that share one pattern: golden key, value read, and the default
    // expected when the golden lacks the key.
    struct Timing {
        const char* key;
        double ours;
        double fallback;
    };
    const Timing timings[] = {{"P2_min", ours.p2MinMs, defaults.p2MinMs},
                              {"ST_min", ours.stMinMs, defaults.stMinMs},
                              {"N_As_timeout", ours.nAsTimeoutMs, defaults.nAsTimeoutMs},
                              {"N_Cr_timeout", ours.nCrTimeoutMs, defaults.nCrTimeoutMs}};
    // A present key is compared in milliseconds, so 0.05 in the golden must be 50 here. An absent
    // one must have left the default untouched.
    for (const Timing& t : timings) {
        if (a.has(t.key))
            EXPECT_NEAR(t.ours, a[t.key].toDouble() * 1000.0, 1e-9) << a.where() << " " << t.key;
        else if (allow(Rule::AbsentAttributeDefault))
            EXPECT_DOUBLE_EQ(t.ours, t.fallback) << a.where() << " " << t.key;
    }
    // The golden holds a fraction and this reader a percentage: 0.4 becomes 40. On a node of
    // another dialect the default must remain, whether the golden has a value, a null or no key.
    // The isNull() call in the second condition is what marks a null field as read.
    if (a.has("response_tolerance") && j2602Node)
        EXPECT_NEAR(ours.responseTolerancePct, a["response_tolerance"].toDouble() * 100.0, 1e-9) << a.where();
    else if (a.has("response_tolerance") && allow(Rule::DialectOnlyAttributes) && !a["response_tolerance"].isNull())
        EXPECT_DOUBLE_EQ(ours.responseTolerancePct, defaults.responseTolerancePct) << a.where();
    else if (allow(Rule::AbsentAttributeDefault))
        EXPECT_DOUBLE_EQ(ours.responseTolerancePct, defaults.responseTolerancePct) << a.where();
    a.notKept({"wakeup_time", "poweron_time"});
}

// Serves both the ordinary and the diagnostic signals. Publisher and subscribers are compared
// where the golden states them.
void LdfFixture::compareSignalDefinition(Fields& def, const LdfSignal& ours) {
    EXPECT_EQ(ours.size, def["width"].toInt()) << def.where();
    // An array signal has a byte list as its initial value in the golden; rawOf packs it into one
    // integer so that both forms compare alike.
    EXPECT_EQ(ours.initialRawValue(), rawOf(def["init_value"])) << def.where();
    if (def.has("publisher"))
        EXPECT_EQ(ours.publisher, def["publisher"].toString()) << def.where();
    if (def.has("subscribers"))
        EXPECT_EQ(ours.subscribers, toStringList(def["subscribers"])) << def.where();
}

void LdfFixture::compareFrameSignals(const QJsonValue& goldenSignals, const LdfFrame& frame, const std::string& where) {
    const QJsonArray list = goldenSignals.toArray();
    // With equal counts, finding each golden name below means that the frame holds no additional
    // signal.
    EXPECT_EQ(frame.frameSignals.size(), list.size()) << where;
    for (const QJsonValue& sv : list) {
        Fields placed(sv, where + " signal");
        const QString signalName = placed["signal"].toString();
        ASSERT_TRUE(frame.frameSignals.contains(signalName)) << where << " " << str(signalName);
        const LdfSignal& ours = frame.frameSignals[signalName];
        EXPECT_EQ(ours.bitOffset, placed["offset"].toInt()) << where << " " << str(signalName);
        // The frame's copy carries the definition's fields and initial value.
        const LdfSignal& definition = parser->signalMap[signalName];
        EXPECT_EQ(ours.size, definition.size) << str(signalName);
        EXPECT_EQ(ours.value, definition.initialRawValue()) << str(signalName);
        EXPECT_EQ(ours.publisher, definition.publisher) << str(signalName);
        EXPECT_EQ(ours.subscribers, definition.subscribers) << str(signalName);
    }
}

void LdfFixture::compareEncoding(Fields& encoding) {
    const QString encodingName = encoding["name"].toString();
    ASSERT_TRUE(parser->encodingMap.contains(encodingName)) << encoding.where() << " " << str(encodingName);
    const LdfEncodingType& ours = parser->encodingMap[encodingName];
    // The golden's entries are first brought into the shape this reader uses and then compared as
    // a whole, so an entry that exists on just one side also shows up.
    QMap<uint32_t, QString> logical;
    QMap<uint32_t, LdfPhysicalRange> ranges; // by maximum, as this reader keeps them
    // Counts the ranges per upper bound, because the map above keeps one of them and hides that
    // there were others.
    QMap<uint32_t, int> rangesPerMaximum;
    bool bcd = false, ascii = false;
    for (const QJsonValue& vv : encoding["values"].toArray()) {
        Fields v(vv, encoding.where() + " " + str(encodingName));
        const QString type = v["type"].toString();
        if (type == QLatin1String("logical")) {
            logical.insert(uint32_t(v["value"].toDouble()), v["text"].toString());
        } else if (type == QLatin1String("physical")) {
            LdfPhysicalRange r;
            r.minRaw = uint32_t(v["min"].toDouble());
            r.maxRaw = uint32_t(v["max"].toDouble());
            r.factor = v["scale"].toDouble();
            r.offset = v["offset"].toDouble();
            r.unit = v["unit"].toString();
            // Of several ranges with one maximum the last written is kept.
            if (++rangesPerMaximum[r.maxRaw] > 1)
                allow(Rule::SameMaximumRange);
            ranges.insert(r.maxRaw, r);
        } else {
            EXPECT_TRUE(type == QLatin1String("bcd") || type == QLatin1String("ascii")) << v.where() << str(type);
            bcd = bcd || type == QLatin1String("bcd");
            ascii = ascii || type == QLatin1String("ascii");
        }
    }
    EXPECT_EQ(ours.logicalValues, logical) << encoding.where();
    EXPECT_EQ(ours.bcd, bcd) << encoding.where();
    EXPECT_EQ(ours.ascii, ascii) << encoding.where();
    // Has to be fatal: the loop below looks up each maximum in the reader's map and relies on its
    // being there.
    ASSERT_EQ(ours.physicalRanges.keys(), ranges.keys()) << encoding.where() << " " << str(encodingName);
    for (const LdfPhysicalRange& b : ranges) {
        const LdfPhysicalRange& a = ours.physicalRanges[b.maxRaw];
        EXPECT_EQ(a.minRaw, b.minRaw) << str(encodingName) << " max " << b.maxRaw;
        EXPECT_DOUBLE_EQ(a.factor, b.factor) << str(encodingName) << " max " << b.maxRaw;
        EXPECT_DOUBLE_EQ(a.offset, b.offset) << str(encodingName) << " max " << b.maxRaw;
        EXPECT_EQ(a.unit, b.unit) << str(encodingName) << " max " << b.maxRaw;
    }
}

// Compares the delay first, then the command. The three frame types are settled by frame name
// alone; the others by command name and arguments.
void LdfFixture::compareScheduleEntry(Fields& entry, const LdfScheduleEntry& ours) {
    EXPECT_NEAR(ours.delayMs, entry["delay"].toDouble() * 1000.0, 1e-9) << entry.where();
    Fields command(entry["command"], entry.where() + " command");
    const QString type = command["type"].toString();
    const QStringList& args = ours.commandArguments;
    if (type == QLatin1String("frame")) {
        EXPECT_EQ(ours.frameName, command["frame"].toString()) << command.where();
        // command is destroyed on this return too, so a further field in a frame entry is still
        // reported.
        return;
    }
    if (type == QLatin1String("master_request")) {
        // The golden names no frame for this type, so the reserved frame name is expected; the
        // slave response below works the same way.
        EXPECT_EQ(ours.frameName, "MasterReq") << command.where();
        return;
    }
    if (type == QLatin1String("slave_response")) {
        EXPECT_EQ(ours.frameName, "SlaveResp") << command.where();
        return;
    }
    ASSERT_FALSE(commandName(type).isEmpty()) << command.where() << " unknown command " << str(type);
    EXPECT_EQ(ours.command, commandName(type)) << command.where();
    // The node is argument 0 and the frame argument 1. QStringList::value() gives an empty string
    // past the end, so a list that is too short shows as a mismatch and not as an invalid access.
    if (command.has("node"))
        EXPECT_EQ(args.value(0), command["node"].toString()) << command.where();
    if (command.has("frame"))
        EXPECT_EQ(args.value(1), command["frame"].toString()) << command.where();
    // Types without a branch here, such as assign_nad or save_configuration, are covered by the
    // command name and the two checks above. Any other field in their golden is reported when
    // command is destroyed.
    if (type == QLatin1String("assign_frame_id_range")) {
        // The arguments are node, start index, then the PIDs. With N, 0, 0x20, 0x21 the index is 0
        // and the list from position 2 is 32, 33.
        EXPECT_EQ(args.value(1).toLongLong(nullptr, 0), command["frame_index"].toInt()) << command.where();
        EXPECT_EQ(integersOf(args, 2), toIntegers(command["pids"])) << command.where();
    } else if (type == QLatin1String("data_dump")) {
        // Argument 0 is the node, so the data bytes start at 1; free_format below has no node and
        // starts at 0.
        EXPECT_EQ(integersOf(args, 1), toIntegers(command["data"])) << command.where();
    } else if (type == QLatin1String("free_format")) {
        EXPECT_EQ(integersOf(args, 0), toIntegers(command["data"])) << command.where();
    } else if (type == QLatin1String("conditional_change_nad")) {
        // The order of this list is the order of the arguments in the file, and it has to stay so
        // because the comparison goes by position.
        const std::vector<long long> golden = {command["nad"].toInt(),  command["id"].toInt(),
                                               command["byte"].toInt(), command["mask"].toInt(),
                                               command["inv"].toInt(),  command["new_nad"].toInt()};
        EXPECT_EQ(integersOf(args, 0), golden) << command.where();
    }
}

// Decides by cases, and their order matters: no encoding, raw bytes, null, text, number. The later
// cases rely on the earlier ones having returned.
void LdfFixture::comparePhysical(const QString& signalName, const QJsonValue& phys, bool goldenError,
                                 const LdfSignal& ours) {
    const std::string where = str(signalName) + " raw " + std::to_string(ours.value);
    if (!ours.encoding) {
        // No encoding type: the physical value is the raw value itself.
        EXPECT_EQ(rawOf(phys), ours.value) << where;
        return;
    }
    const LdfEncodingType& encoding = *ours.encoding;
    if ((encoding.bcd || encoding.ascii) && allow(Rule::BytesKeptRaw))
        return;
    // Null when no logical value matches the raw value; the cases below use it as a flag as well
    // as for the text.
    const QString* text = encoding.logicalText(ours.value);
    bool inSomeRange = false;
    // Both ends of a range belong to it, so a raw value equal to minRaw or maxRaw counts as
    // covered.
    for (const LdfPhysicalRange& r : encoding.physicalRanges)
        inSomeRange = inSomeRange || (r.minRaw <= ours.value && ours.value <= r.maxRaw);
    // The golden found no meaning for this raw value. That is accepted if it recorded an error for
    // the signal and this reader finds neither a logical value nor a range either.
    if (phys.isNull()) {
        EXPECT_TRUE(goldenError) << where << ": a null value needs the golden's error text";
        EXPECT_TRUE(!text && !inSomeRange) << where << ": covered here, not covered by the golden's reader";
        allow(Rule::RawOutsideEveryRange);
        return;
    }
    if (phys.isString()) {
        // The golden gave a logical text, so this reader must have one too; the check is fatal
        // because the pointer is dereferenced next.
        ASSERT_NE(text, nullptr) << where;
        EXPECT_EQ(*text, phys.toString()) << where;
        return;
    }
    if (text) {
        // The golden's reader took a physical range written before the
        // logical value; this reader prefers the logical value.
        EXPECT_TRUE(inSomeRange) << where;
        allow(Rule::LogicalBeforePhysical);
        return;
    }
    const double physical = LdfSignal::rawToPhysical(ours);
    // The margin is absolute near zero and relative for large values: 1e-9 around 0, about 1e-6
    // around 1000. A single fixed margin would be too strict for large values or too loose for
    // small ones.
    if (std::fabs(physical - phys.toDouble()) <= 1e-9 * (1 + std::fabs(phys.toDouble())))
        return;
    // The numbers differ, which is excusable just where the readers could pick different ranges.
    // With ranges 0..100 and 50..200, raw 60 is covered twice and passes, while raw 20 is covered
    // once and fails.
    int covering = 0;
    // Counts in the golden's entries and not in this reader's map, which has already dropped
    // ranges that share a maximum.
    for (const QJsonValue& v : goldenEncodingValues(encoding.name)) {
        const QJsonObject entry = v.toObject();
        const double maxRaw = entry.value(QStringLiteral("max")).toDouble();
        if (entry.value(QStringLiteral("type")).toString() == QLatin1String("physical") &&
            entry.value(QStringLiteral("min")).toDouble() <= double(ours.value) && double(ours.value) <= maxRaw)
            ++covering;
    }
    EXPECT_GT(covering, 1) << where << ": " << physical << " here, " << phys.toDouble() << " in the golden";
    allow(Rule::OverlappingRanges);
}

// Checks the codec with concrete bytes: an encode case goes from raw values to bytes and back, a
// decode case from bytes to raw values.
void LdfFixture::compareVector(Fields& vector) {
    const QString frameName = vector["frame"].toString();
    const std::string where = vector.where() + " " + str(frameName);
    const bool diagnostic = vector["diagnostic"].toBool();
    // The flag picks the map, so a diagnostic frame is not looked up among the ordinary ones.
    const QMap<QString, LdfFrame>& source = diagnostic ? data().diagnosticFrames : data().frames;
    ASSERT_TRUE(source.contains(frameName)) << where;
    // Kept unchanged as the starting point; the cases work on copies, so signal values set by one
    // case cannot leak into the next.
    const LdfFrame loaded = source[frameName];
    EXPECT_EQ(loaded.id, vector["frame_id"].toInt()) << where;
    EXPECT_EQ(loaded.length, vector["length"].toInt()) << where;

    for (const QJsonValue& cv : vector["cases"].toArray()) {
        Fields c(cv, where + " case");
        const QByteArray bytes = QByteArray::fromHex(c["data"].toString().toLatin1());
        const QJsonObject raw = c["raw"].toObject();
        const QString kind = c["kind"].toString();
        ASSERT_TRUE(kind == QLatin1String("encode") || kind == QLatin1String("decode")) << where << str(kind);
        if (kind == QLatin1String("encode")) {
            LdfFrame frame = loaded;
            for (auto it = raw.constBegin(); it != raw.constEnd(); ++it)
                frame.frameSignals[it.key()].value = rawOf(it.value());
            // Compared as hex text so that a failure prints readable bytes.
            EXPECT_EQ(LdfFrame::encode(frame).toHex(), bytes.toHex()) << where;
            if (c.has("data_unused_ones") && allow(Rule::UnusedBitsZero))
                c["data_unused_ones"];
        }
        // Both kinds of case continue here. The frame starts with its initial values, which decode
        // has to overwrite with those from the bytes.
        LdfFrame decoded = loaded;
        ASSERT_EQ(LdfFrame::decode(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                   static_cast<uint8_t>(bytes.size()), decoded),
                  0)
            << where;
        // With the name check in the loop, this makes the decoded signals exactly those of the
        // golden.
        EXPECT_EQ(decoded.frameSignals.size(), raw.size()) << where;
        const QJsonObject phys = c["phys"].toObject();
        // The error texts are not compared; comparePhysical is just told whether the golden has
        // one for the signal.
        const QJsonObject errors = c["phys_errors"].toObject();
        for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
            ASSERT_TRUE(decoded.frameSignals.contains(it.key())) << where << " " << str(it.key());
            const LdfSignal& signal = decoded.frameSignals[it.key()];
            EXPECT_EQ(signal.value, rawOf(it.value())) << where << " " << str(it.key()) << " "
                                                       << bytes.toHex().toStdString();
            comparePhysical(it.key(), phys.value(it.key()), errors.contains(it.key()), signal);
        }
    }
}

// Walks the golden from the header to the test vectors, with a Fields object for each object it
// enters. An ASSERT in this body ends the whole test, while one inside a compare helper leaves
// just that helper and the walk goes on.
TEST_P(LdfFixture, MatchesTheGoldenFieldByField) {
    Fields top(expected, str(name));
    EXPECT_EQ(top["source"].toString(), name);
    top["reference"]; // who made the golden, no field of the file
    top.notKept({"node_config_requests"});

    Fields e(top["export"], str(name));
    compareHeader(e);

    for (const QJsonValue& av : e["node_attributes"].toArray()) {
        Fields attributes(av, e.where() + " node_attributes");
        compareNodeAttributes(attributes);
    }
    // Both sections are looked up in the same signalMap, so one loop serves them.
    for (const char* section : {"signals", "diagnostic_signals"}) {
        for (const QJsonValue& sv : e[section].toArray()) {
            Fields def(sv, e.where() + " " + section);
            const QString signalName = def["name"].toString();
            ASSERT_TRUE(parser->signalMap.contains(signalName)) << def.where() << " " << str(signalName);
            compareSignalDefinition(def, parser->signalMap[signalName]);
        }
    }

    const QJsonArray frames = e["frames"].toArray();
    // The counts are compared before the names; together they show that neither side has a frame
    // the other lacks.
    EXPECT_EQ(data().frames.size(), frames.size());
    for (const QJsonValue& fv : frames) {
        Fields f(fv, e.where() + " frame");
        const QString frameName = f["name"].toString();
        ASSERT_TRUE(data().frames.contains(frameName)) << f.where() << " " << str(frameName);
        // The const map returns a copy, and binding it to a const reference keeps that copy alive
        // to the end of the loop body.
        const LdfFrame& frame = data().frames[frameName];
        EXPECT_EQ(frame.id, f["frame_id"].toInt()) << str(frameName);
        EXPECT_EQ(frame.publisher, f["publisher"].toString()) << str(frameName);
        // A null length means that the file states none. The reader must then have derived it from
        // the frame id, which the rule covers.
        if (!f["length"].isNull())
            EXPECT_EQ(frame.length, f["length"].toInt()) << str(frameName);
        else if (allow(Rule::DerivedLength))
            EXPECT_EQ(frame.length, Common::LdfParser::lengthFromIdentifier(frame.id)) << str(frameName);
        compareFrameSignals(f["signals"], frame, f.where() + " " + str(frameName));
    }

    for (const QJsonValue& dv : e["diagnostic_frames"].toArray()) {
        Fields d(dv, e.where() + " diagnostic frame");
        const QString frameName = d["name"].toString();
        ASSERT_TRUE(data().diagnosticFrames.contains(frameName)) << str(frameName);
        const LdfFrame& frame = data().diagnosticFrames[frameName];
        EXPECT_EQ(frame.id, d["frame_id"].toInt()) << str(frameName);
        compareFrameSignals(d["signals"], frame, d.where() + " " + str(frameName));
    }

    const QJsonArray eventFrames = e["event_triggered_frames"].toArray();
    EXPECT_EQ(data().eventTriggeredFrames.size(), eventFrames.size());
    for (const QJsonValue& ev : eventFrames) {
        Fields et(ev, e.where() + " event-triggered frame");
        const QString frameName = et["name"].toString();
        ASSERT_TRUE(data().eventTriggeredFrames.contains(frameName)) << str(frameName);
        const LdfEventTriggeredFrame& ours = data().eventTriggeredFrames[frameName];
        EXPECT_EQ(ours.id, et["frame_id"].toInt()) << str(frameName);
        EXPECT_EQ(ours.collisionTableName, et["collision_resolving_schedule_table"].toString()) << str(frameName);
        // Compared as lists, so the order of the frames counts too.
        EXPECT_EQ(ours.frames, toStringList(et["frames"])) << str(frameName);
    }
    const QJsonArray sporadicFrames = e["sporadic_frames"].toArray();
    EXPECT_EQ(data().sporadicFrames.size(), sporadicFrames.size());
    for (const QJsonValue& sv : sporadicFrames) {
        Fields sp(sv, e.where() + " sporadic frame");
        const QString frameName = sp["name"].toString();
        ASSERT_TRUE(data().sporadicFrames.contains(frameName)) << str(frameName);
        EXPECT_EQ(data().sporadicFrames[frameName].frames, toStringList(sp["frames"])) << str(frameName);
    }

    const QJsonArray encodings = e["signal_encoding_types"].toArray();
    EXPECT_EQ(parser->encodingMap.size(), encodings.size());
    for (const QJsonValue& ev : encodings) {
        Fields encoding(ev, e.where() + " encoding");
        compareEncoding(encoding);
    }
    for (const QJsonValue& rv : e["signal_representations"].toArray()) {
        Fields representation(rv, e.where() + " representation");
        const QString encodingName = representation["encoding"].toString();
        for (const QString& signalName : toStringList(representation["signals"])) {
            // Fatal, because the next line reads through the optional and must not do so when it
            // is empty.
            ASSERT_TRUE(parser->signalMap[signalName].encoding.has_value()) << str(signalName);
            EXPECT_EQ(parser->signalMap[signalName].encoding->name, encodingName) << str(signalName);
        }
    }

    const QJsonArray tables = e["schedule_tables"].toArray();
    // Tables are matched by position, so their order in the file is checked as well. The count
    // must hold first, since the loop indexes both sides; the same goes for the entries below.
    ASSERT_EQ(data().scheduleTables.size(), tables.size());
    for (int t = 0; t < tables.size(); ++t) {
        Fields table(tables[t], e.where() + " schedule table");
        const LdfScheduleTable& ours = data().scheduleTables[t];
        EXPECT_EQ(ours.name, table["name"].toString());
        const QJsonArray entries = table["schedule"].toArray();
        ASSERT_EQ(ours.entries.size(), entries.size()) << str(ours.name);
        for (int i = 0; i < entries.size(); ++i) {
            // The entry's index goes into the label because one frame can occur several times in a
            // table and its name would not tell the entries apart.
            Fields entry(entries[i], table.where() + " " + str(ours.name) + " entry " + std::to_string(i));
            compareScheduleEntry(entry, ours.entries[i]);
        }
    }

    // Comes last because it builds on the frames, signals and encodings compared above; an error
    // there tends to cause further failures here.
    for (const QJsonValue& vv : top["vectors"].toArray()) {
        Fields vector(vv, str(name) + " vector");
        compareVector(vector);
    }
}

// The file's protocol picks the dialect reader.
TEST_P(LdfFixture, ProtocolPicksTheDialectReader) {
    const uint32_t version = data().protocolVersion;
    // Comparing two booleans checks both directions: the J2602 reader must be chosen for J2602
    // files and must not be chosen for others. A version that fits neither predicate must give
    // neither of the two dialect classes.
    EXPECT_EQ(dynamic_cast<Common::LdfJ2602Parser*>(parser.get()) != nullptr, isJ2602Protocol(version));
    EXPECT_EQ(dynamic_cast<Common::LdfISO17987Parser*>(parser.get()) != nullptr, isIso17987Protocol(version));
}

// The file name is turned into a test name by testNameOf, as gtest allows just letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Golden, LdfFixture, ::testing::ValuesIn(filesWithGolden()),
                         [](const ::testing::TestParamInfo<QString>& info) { return HxTest::testNameOf(info.param); });
// Without this gtest reports a failure when no fixture has a golden and the suite is therefore
// empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LdfFixture);

// --- the folder as a whole ---------------------------------------------------------

TEST(LdfFixtures, EveryFileLoadsOrIsRefusedForAStatedReason) {
    for (const QString& n : fixtureNames()) {
        // Adds the file name to each failure in this round of the loop, including those raised
        // inside allow().
        SCOPED_TRACE(str(n));
        const bool hasGolden = QFileInfo::exists(goldenPath(n));
        if (!hasGolden)
            allow(Rule::NoGolden);
        // Created anew for each file, so that a message logged for an earlier file cannot pass as
        // the reason for this one.
        HxTest::LogCapture capture;
        LdfData data;
        if (loadLdfData(data, HxTest::testDataPath(QStringLiteral("ldf/") + n), QString()))
            continue;
        // The golden's reader accepted the file, so a refusal is a fault.
        EXPECT_FALSE(hasGolden) << "refused although the golden's reader accepts it";
        // The log is searched for each known refusal, and the rule's heading is checked just for
        // those found.
        bool stated = false;
        for (const Refusal& refusal : kRefusals)
            if (capture.contains(refusal.logText, 3) && allow(refusal.rule))
                stated = true;
        EXPECT_TRUE(stated) << "refused without a stated reason";
    }
}

TEST(LdfFixtures, EveryGoldenHasItsFile) {
    const QStringList goldens =
        QDir(HxTest::testDataPath(QStringLiteral("ldf-golden"))).entryList({QStringLiteral("*.ldf.json")}, QDir::Files);
    // Cuts off the five characters of .json, so a.ldf.json leads to a.ldf. The golden suite starts
    // from the LDF files and would pass over a golden whose LDF file was renamed or removed.
    for (const QString& g : goldens)
        EXPECT_TRUE(QFileInfo::exists(HxTest::testDataPath(QStringLiteral("ldf/") + g.chopped(5)))) << str(g);
}

TEST(LdfFixtures, EveryRuleIsDocumented) {
    // allow() checks a rule when a fixture makes use of it; this covers the rules that no present
    // fixture needs. The list is kept by hand, so a new constant in Rule has to be added here.
    for (const char* rule : {Rule::NotKept, Rule::DerivedLength, Rule::AbsentAttributeDefault, Rule::UnusedBitsZero,
                             Rule::RawOutsideEveryRange, Rule::LogicalBeforePhysical, Rule::SameMaximumRange, Rule::OverlappingRanges,
                             Rule::BytesKeptRaw, Rule::NoGolden, Rule::QuotedRevision, Rule::DialectOnlyAttributes})
        EXPECT_TRUE(isDocumentedRule(rule)) << rule;
    for (const Refusal& refusal : kRefusals)
        EXPECT_TRUE(isDocumentedRule(refusal.rule)) << refusal.rule;
}

TEST(LdfFixtures, LoadFailureLeavesTheCallersDataAlone) {
    HxTest::LogCapture capture;
    LdfData data;
    // A marker that must survive both failing loads into this object; it is checked once at the
    // end.
    data.channelName = QStringLiteral("kept");
    EXPECT_FALSE(loadLdfData(data, QStringLiteral("/nonexistent/x.ldf"), QString()));
    EXPECT_TRUE(capture.contains("Failed to open file: /nonexistent/x.ldf: No such file or directory (2)", 3));
    Common::LdfParser parser; // the parser's own reading names the file an LDF file
    EXPECT_FALSE(parser.loadFile(QStringLiteral("/nonexistent/x.ldf"), QString()));
    EXPECT_TRUE(capture.contains("Failed to open LDF file: /nonexistent/x.ldf: No such file or directory (2)", 3));
    QFile file(QStringLiteral("noversion.ldf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Has a Nodes section but no protocol version line, so the load gets past opening the file and
    // fails at detecting the version.
    file.write("LIN_description_file;\nNodes { Master: M; }\n");
    // Closing writes out the buffered text; without it the loader could find the file still empty.
    file.close();
    EXPECT_FALSE(loadLdfData(data, QStringLiteral("noversion.ldf"), QString()));
    EXPECT_TRUE(capture.contains("LDF protocol version not detected: noversion.ldf", 3));
    EXPECT_EQ(data.channelName, "kept");
}

} // namespace
