// The sweep over whatever files tests/data/dbc holds. Each file either loads
// and agrees with the reference answer in dbc-golden field by field, or is
// refused for a stated reason. Where our rules read a file differently from
// the reference, the difference is allowed only by a named rule; the rules
// and their reasons are documented in tests/data/dbc-golden/RULES.md.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "DbcTestUtil.h"
#include "dbc/DbcParser.h"
#include "hxcommon/Log.h"
#include "tests/support/HxTestSupport.h"

namespace {

// ------------------------------------------------------------ the named rules

struct Rule {
    // Printed by compareField() when a value breaks the rule, and looked up by
    // EveryRuleIsDocumented as a heading of RULES.md, so renaming a rule means renaming its
    // heading as well.
    const char* name;
    // Must not be empty; EveryRuleIsDocumented checks that.
    const char* reason;
};

// Comes before the rule for bare identifiers: with an ExtendedCAN format even identifier 0x100 is
// an extended frame.
const Rule kFrameFormatDecidesExtended{"frame-format-decides-extended",
                                       "a message's own VFrameFormat value sets the identifier format"};
// 0x7FF is the largest value that fits the 11 bits of a standard identifier; 0x800 already needs a
// twelfth bit. Applied only where the message has no usable format of its own.
const Rule kBareExtendedIdentifier{"bare-29-bit-identifier",
                                   "an identifier above 0x7FF without bit 31 can only be an extended frame"};
// A classic CAN frame carries at most 8 bytes, so a message of 12 bytes without a format counts as
// FD and one of 8 bytes does not.
const Rule kFdByOwnFormatOrLength{"fd-by-own-format-or-length",
                                  "only a message's own VFrameFormat is applied; without it a length above 8 means FD"};
// For an unsigned 8-bit signal with factor 0.5 and offset -40 the raw range 0 to 255 becomes -40
// to 87.5; see derivedRange().
const Rule kDerivedRange{"derived-range",
                         "[0|0], in any spelling ([0.0|0.0]), means no range: the raw range through factor and offset"};
// A range written [100|0] is expected as minimum 0 and maximum 100.
const Rule kOrderedRange{"ordered-range", "a range written high to low is kept as the ordered interval"};
// Used in two places: for the range of a float signal written without one, and, in the vector
// test, for its physical value.
const Rule kFloatIgnoresScaling{"float-ignores-scaling",
                                "an IEEE float signal decodes to its IEEE value; its written factor and offset do not "
                                "apply, and a line without a range gets its type's limits"};
// Considered only for signals that have no value type entry, that the reference takes for integers
// and whose scale is 1 and offset 0.
const Rule kExponentMarksFloat{"exponent-range-marks-float",
                               "a 32/64-bit range written with an exponent beyond the integer range marks a float"};
// Applies to messages, signals and receivers. The long names are still needed to find our signal
// for a reference signal, which signalForReference() does.
const Rule kLongNames{"long-names", "we keep the BO_, SG_ and BU_ names; the reference shows the long-name attributes"};
// Applied only where the reference comment really begins or ends with white space; otherwise the
// comments must be equal as they are.
const Rule kTrimmedComments{"trimmed-comments", "comments are kept without surrounding white space"};
const Rule kNoNormalMessage{"no-normal-message", "a file without a normal message is refused"};

// EveryRuleIsDocumented walks this list, so a new rule has to be entered here too, or nothing
// checks that RULES.md explains it.
const Rule* const kRules[] = {&kFrameFormatDecidesExtended, &kBareExtendedIdentifier, &kFdByOwnFormatOrLength,
                              &kDerivedRange,           &kOrderedRange,           &kFloatIgnoresScaling,
                              &kExponentMarksFloat,     &kLongNames,              &kTrimmedComments,
                              &kNoNormalMessage};

// ------------------------------------------------------------ files

QStringList fixtureFiles() {
    // The files are found by listing the folder, so a new fixture takes part as soon as it is put
    // there. If the folder is missing, the list is simply empty, which the first test below
    // catches.
    QDir dir(HxTest::testDataPath(QStringLiteral("dbc")));
    QStringList files;
    // Sorting by name keeps the order of the tests the same from one run to the next; the ending
    // is compared without case, so NET.DBC counts as well.
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name))
        if (file.endsWith(QLatin1String(".dbc"), Qt::CaseInsensitive))
            files.append(file);
    return files;
}

// The reference answer for one fixture, stored under its full name: a.dbc has a.dbc.json. A
// missing or unreadable answer gives an empty object, in which each lookup yields an empty value;
// the callers rely on this to treat such a file as one without reference messages.
QJsonObject golden(const QString& file) {
    QFile json(HxTest::testDataPath(QStringLiteral("dbc-golden/%1.json").arg(file)));
    if (!json.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(json.readAll()).object();
}

// Files without a reference answer are read as UTF-8 (plain ASCII included).
QString encodingFor(const QJsonObject& g) {
    return DbcTest::codecName(g.value(QStringLiteral("encoding")).toString());
}

// The encoding comes from the reference answer, so golden() has to be called before the file is
// loaded.
bool loadFixture(Common::DbcParser& parser, const QString& file, const QJsonObject& g) {
    return parser.load(HxTest::testDataPath(QStringLiteral("dbc/") + file), encodingFor(g));
}

// ------------------------------------------------------------ comparing

bool nearlyEqual(double a, double b) {
    // NaN is not equal to itself in C++, so two NaN values have to be matched by hand; NaN against
    // a number is a difference.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // Infinity minus infinity is NaN, which would fail the comparison below, so infinite values
    // must be equal, sign included.
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    // The tolerance is relative for large values and absolute below 1: 1e-9 for 0.5, but 0.002 for
    // two million. This absorbs rounding in scaled values; it is too coarse for large integers,
    // which the vector test compares exactly.
    return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// JSON has no notation for NaN and the infinities, so the reference writes them as text. Other
// texts, and missing values, give 0.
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

// Numbers are compared with a tolerance whatever their types, so an int can meet a double.
// Everything else, such as texts, lists, booleans and unsigned integers, goes through QVariant's
// own comparison.
bool sameValue(const QVariant& a, const QVariant& b) {
    const bool numbers = (a.type() == QVariant::Double || a.type() == QVariant::Int || a.type() == QVariant::LongLong)
        && (b.type() == QVariant::Double || b.type() == QVariant::Int || b.type() == QVariant::LongLong);
    return numbers ? nearlyEqual(a.toDouble(), b.toDouble()) : a == b;
}

// Used for failure messages only. QVariant turns a list into text only if it has exactly one
// entry, so lists are joined here; 17 digits are enough to tell any two doubles apart, so a small
// difference stays visible.
std::string text(const QVariant& value) {
    if (value.type() == QVariant::StringList)
        return "[" + value.toStringList().join(QStringLiteral(", ")).toStdString() + "]";
    if (value.type() == QVariant::Double)
        return QString::number(value.toDouble(), 'g', 17).toStdString();
    return value.toString().toStdString();
}

// What our rules give where they read the file differently, and which rule.
struct RuleValue {
    // Points to one of the rule constants above, which live as long as the program.
    const Rule* rule;
    QVariant value;
};

// Returns the optional itself so that a call can stand opposite std::nullopt in a ?: expression; a
// plain RuleValue and std::nullopt have no common type there.
std::optional<RuleValue> by(const Rule& rule, const QVariant& value) {
    return RuleValue{&rule, value};
}

// Our value must equal the reference, or, where a rule applies, the value
// that rule gives (which may be the reference value too).
void compareField(const std::string& at, const char* field, const QVariant& ours, const QVariant& reference,
                  const std::optional<RuleValue>& rule = std::nullopt) {
    // With a rule the reference is not consulted at all, so the condition under which a caller
    // passes one must be no wider than the rule itself.
    if (rule) {
        EXPECT_TRUE(sameValue(ours, rule->value))
            << at << " " << field << ": ours " << text(ours) << ", rule " << rule->rule->name << " gives "
            << text(rule->value);
        return;
    }
    EXPECT_TRUE(sameValue(ours, reference))
        << at << " " << field << ": ours " << text(ours) << ", reference " << text(reference);
}

// The object type has to match too, since the same name may be defined separately for messages,
// signals and nodes. The result points into the database and is null if there is no such
// definition.
const DbcAttributeDefinition* definition(const DbcDatabase& db, const char* name, const char* objectType) {
    for (const DbcAttributeDefinition& d : db.attributeDefinitions)
        if (d.name == QLatin1String(name) && d.objectType == QLatin1String(objectType))
            return &d;
    return nullptr;
}

// The value the object itself carries, without falling back to the attribute's default; an empty
// text means there is none.
QString attributeValue(const std::vector<DbcAttributeValue>& attributes, const char* name) {
    for (const DbcAttributeValue& attribute : attributes)
        if (attribute.name == QLatin1String(name))
            return attribute.value;
    return QString();
}

// The reference shows long node names where the file gives them.
QString referenceNodeName(const DbcDatabase& db, const QString& name) {
    // A name that belongs to no node, or to a node without a long name, comes back unchanged, so
    // callers can pass any receiver or sender.
    for (const DbcNode& node : db.nodes) {
        if (node.name != name)
            continue;
        const QString longName = attributeValue(node.attributes, "SystemNodeLongSymbol");
        return longName.isEmpty() ? name : longName;
    }
    return name;
}

// A missing or null value gives an empty list, the same as an empty array.
QStringList jsonStrings(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list.append(item.toString());
    return list;
}

// The switch values that select a signal: its m<n> value and the ranges of
// its SG_MUL_VAL_ entries, merged and sorted; an empty list for a signal no
// switch selects.
QVariant switchValues(const DbcDatabase& db, const DbcMessage& message, const DbcSignal& signal,
                      QString& switchName) {
    // A set, because entries and ranges may overlap: 2-4 and 3-6 together give 2, 3, 4, 5, 6.
    QSet<qlonglong> values;
    // switchName is the second result. Cleared first, it stays empty for a signal that no switch
    // selects, which is also how compareSignal() writes a null in the reference.
    switchName.clear();
    bool extended = false;
    for (const DbcSignalMultiplexValue& entry : db.signalMultiplexValues) {
        // Bit 31 of a written identifier only marks an extended frame. The mask keeps the 29
        // identifier bits, so 0x80000100 finds the message whose id is 0x100.
        if ((entry.messageId & 0x1FFFFFFFu) != message.id || entry.signalName != signal.name)
            continue;
        extended = true;
        switchName = entry.multiplexorName;
        // Blanks around the '-' are allowed: "6-  8" gives 6 and 8. Static, so the pattern is
        // compiled once.
        static const QRegularExpression range(QStringLiteral("(\\d+)\\s*-\\s*(\\d+)"));
        for (auto it = range.globalMatch(entry.rangesText); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // The limit of 4096 values keeps a very wide range, such as 0-4294967295, from filling
            // memory.
            for (qlonglong v = m.captured(1).toLongLong(); v <= m.captured(2).toLongLong() && values.size() < 4096; ++v)
                values.insert(v);
        }
    }
    // The m<n> value counts only if no entry names the signal; an entry replaces it instead of
    // adding to it.
    if (!extended && signal.isMultiplexed && signal.muxValue >= 0) {
        values.insert(signal.muxValue);
        // The switch a plain m<n> signal follows: the message's switch that no
        // other switch selects.
        for (const DbcSignal& other : message.signalList)
            if (other.isMultiplexor && !other.isMultiplexed && &other != &signal)
                switchName = other.name;
    }
    // Matches the null that the reference gives for a signal without switch values, see
    // referenceSwitchValues().
    if (values.isEmpty())
        return QVariant();
    // A QSet has no fixed order. The numbers are sorted before they become texts, because as texts
    // 10 would come before 2.
    QList<qlonglong> sorted = values.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList list;
    for (qlonglong v : sorted)
        list.append(QString::number(v));
    return list;
}

// Brings the reference into the form switchValues() returns, a list of decimal texts or an invalid
// value, so that the two can be compared directly.
QVariant referenceSwitchValues(const QJsonValue& ids) {
    if (ids.isNull())
        return QVariant();
    QStringList list;
    for (const QJsonValue& v : ids.toArray())
        list.append(QString::number(v.toVariant().toLongLong()));
    return list;
}

// The raw range of an integer field through factor and offset, ordered.
std::pair<double, double> derivedRange(const DbcSignal& s) {
    // For a signed 8-bit signal with factor 0.5 and offset 10, -128 to 127 becomes -54 to 73.5. A
    // negative factor turns the ends around: unsigned, with factor -1 and offset 0, they are 0 and
    // -255, hence the ordering at the end. The powers are computed as doubles since an integer
    // shift by 64 is undefined; for 64 bits, 2^64 - 1 rounds to 2^64, which nearlyEqual()
    // tolerates.
    const int bits = std::min<int>(s.size, 64);
    const double lowest = s.isSigned ? -std::ldexp(1.0, bits - 1) : 0;
    const double highest = s.isSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
    const double a = lowest * s.factor + s.offset, b = highest * s.factor + s.offset;
    return {std::min(a, b), std::max(a, b)};
}

// Null if the file states no value type for the signal. The identifier is masked as in
// switchValues().
const DbcSignalValueType* valueTypeEntry(const DbcDatabase& db, const DbcMessage& message, const DbcSignal& signal) {
    for (const DbcSignalValueType& entry : db.signalValueTypes)
        if ((entry.messageId & 0x1FFFFFFFu) == message.id && entry.signalName == signal.name)
            return &entry;
    return nullptr;
}

// The name the reference gives a signal of ours.
QString referenceSignalName(const DbcSignal& signal) {
    const QString longName = attributeValue(signal.attributes, "SystemSignalLongSymbol");
    return longName.isEmpty() ? signal.name : longName;
}

// The reference lists signals by their long names where they have one, so our short name cannot be
// used for the search. Null if we have no such signal.
const DbcSignal* signalForReference(const DbcMessage& message, const QString& referenceName) {
    for (const DbcSignal& signal : message.signalList)
        if (referenceSignalName(signal) == referenceName)
            return &signal;
    return nullptr;
}

// Pairs each reference message with ours: same identifier, in file order.
// Unpaired messages of ours are returned in `extra`.
std::vector<std::pair<QJsonObject, const DbcMessage*>> pairMessages(const QJsonArray& referenceMessages,
                                                                    const DbcDatabase& db,
                                                                    std::vector<const DbcMessage*>& extra) {
    // An identifier may occur more than once in a file, so each has a queue: its first reference
    // message takes our first one, the second takes the second. The pointers lead into db, which
    // must outlive the result.
    QMap<uint32_t, std::deque<const DbcMessage*>> ours;
    for (const DbcMessage& message : db.messages)
        ours[message.id].push_back(&message);
    std::vector<std::pair<QJsonObject, const DbcMessage*>> pairs;
    for (const QJsonValue& value : referenceMessages) {
        const QJsonObject g = value.toObject();
        // An identifier we do not have gets an empty queue here, and its reference message is
        // paired with null for the caller to report.
        auto& queue = ours[uint32_t(g.value(QStringLiteral("frame_id")).toDouble())];
        pairs.emplace_back(g, queue.empty() ? nullptr : queue.front());
        if (!queue.empty())
            queue.pop_front();
    }
    // Whatever is still queued has no partner in the reference.
    for (const auto& queue : ours)
        extra.insert(extra.end(), queue.begin(), queue.end());
    // One pair for each reference message, in the same order; the vector test uses the position of
    // a pair to find its vectors.
    return pairs;
}

void compareSignal(const std::string& at, const DbcDatabase& db, const DbcMessage& message, const DbcSignal& s,
                   const QJsonObject& gs) {
    // A key missing from the reference reads as 0, false or an empty text, and is compared as
    // such.
    const auto field = [&](const char* key) { return gs.value(QLatin1String(key)); };
    compareField(at, "name", s.name, field("name").toString(),
                 s.name != referenceSignalName(s) ? by(kLongNames, s.name) : std::nullopt);
    compareField(at, "start", s.startBit, field("start").toInt());
    compareField(at, "length", s.size, field("length").toInt());
    compareField(at, "byte_order", s.bigEndian ? "big_endian" : "little_endian", field("byte_order").toString());
    compareField(at, "is_signed", s.isSigned, field("is_signed").toBool());

    // The rule for exponent ranges can apply only where the file itself says nothing: without a
    // value type entry, at 32 or 64 bits and unscaled. There the parser's own decision stands.
    const bool referenceFloat = field("is_float").toBool();
    const DbcSignalValueType* valueType = valueTypeEntry(db, message, s);
    std::optional<RuleValue> floatRule;
    if (!referenceFloat && !valueType && (s.size == 32 || s.size == 64) && field("scale").toDouble() == 1
        && field("offset").toDouble() == 0)
        floatRule = RuleValue{&kExponentMarksFloat, DbcSignal::isFloatType(s)};
    compareField(at, "is_float", DbcSignal::isFloatType(s), referenceFloat, floatRule);

    // Factor, offset and range are kept as written for float signals too;
    // only their decoding leaves them out (see the decode vectors).
    compareField(at, "scale", s.factor, field("scale").toDouble());
    compareField(at, "offset", s.offset, field("offset").toDouble());

    const QJsonValue gmin = field("minimum"), gmax = field("maximum");
    std::optional<RuleValue> minRule, maxRule;
    if (gmin.isNull() || gmax.isNull() || (gmin.toDouble() == 0 && gmax.toDouble() == 0)) {
        // The reference says "no range" (null) only for the literal 0; a
        // range written [0.0|0.0] comes as two zeros and means the same.
        const bool ieee = valueType && (valueType->type == 1 || valueType->type == 2);
        // Value type 1 is a 32-bit IEEE float and 2 a 64-bit one, so the limits are the largest
        // finite values of these types. The raw range of the bits, 0 to 4294967295 for an unsigned
        // 32-bit field, would say nothing about the float.
        if (ieee) {
            const double limit = valueType->type == 1 ? 3.4028234663852886e38 : 1.7976931348623157e308;
            minRule = RuleValue{&kFloatIgnoresScaling, -limit};
            maxRule = RuleValue{&kFloatIgnoresScaling, limit};
        } else {
            const auto [low, high] = derivedRange(s);
            minRule = RuleValue{&kDerivedRange, low};
            maxRule = RuleValue{&kDerivedRange, high};
        }
    } else if (gmin.toDouble() > gmax.toDouble()) {
        // The two ends simply change places.
        minRule = RuleValue{&kOrderedRange, gmax.toDouble()};
        maxRule = RuleValue{&kOrderedRange, gmin.toDouble()};
    }
    // Where either end is null in the reference a rule is set above, so the invalid value is not
    // what ours is compared with.
    compareField(at, "minimum", s.minimum, gmin.isNull() ? QVariant() : gmin.toDouble(), minRule);
    compareField(at, "maximum", s.maximum, gmax.isNull() ? QVariant() : gmax.toDouble(), maxRule);

    compareField(at, "unit", s.unit, field("unit").toString());

    // Vector__XXX is the DBC name for "no node"; the reference does not list it as a receiver, so
    // it is left out of ours.
    QStringList receivers, referenceReceivers = jsonStrings(field("receivers"));
    for (const QString& receiver : s.receivers)
        if (receiver != QLatin1String("Vector__XXX"))
            receivers.append(receiver);
    QStringList receiversAsReference;
    for (const QString& receiver : receivers)
        receiversAsReference.append(referenceNodeName(db, receiver));
    compareField(at, "receivers", receivers, referenceReceivers,
                 receiversAsReference != receivers ? by(kLongNames, receivers) : std::nullopt);
    // Under the long-names rule the check above only holds our short names; this one puts the long
    // names in and does the comparison with the reference.
    if (receiversAsReference != receivers)
        compareField(at, "receivers (long names)", receiversAsReference, referenceReceivers);

    compareField(at, "is_multiplexer", s.isMultiplexor, field("is_multiplexer").toBool());
    QString switchName;
    // Must come before the check of multiplexer_signal, because this call also fills switchName.
    compareField(at, "multiplexer_ids", switchValues(db, message, s, switchName),
                 referenceSwitchValues(field("multiplexer_ids")));
    const QJsonValue referenceSwitch = field("multiplexer_signal");
    compareField(at, "multiplexer_signal", switchName, referenceSwitch.isNull() ? QString() : referenceSwitch.toString());

    // Each choice becomes a text such as "2=On", and both lists are sorted as texts, since the two
    // containers need not walk their keys in the same order.
    QStringList choices, referenceChoices;
    for (auto it = s.valueDescriptions.begin(); it != s.valueDescriptions.end(); ++it)
        choices.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value()));
    const QJsonObject gc = field("choices").toObject();
    for (auto it = gc.begin(); it != gc.end(); ++it)
        referenceChoices.append(QStringLiteral("%1=%2").arg(it.key()).arg(it.value().toString()));
    choices.sort();
    referenceChoices.sort();
    compareField(at, "choices", choices, referenceChoices);

    const QString comment = field("comment").toString();
    compareField(at, "comment", s.comment, comment,
                 comment != comment.trimmed() ? by(kTrimmedComments, comment.trimmed())
                                              : std::nullopt);
    const QJsonValue initial = field("initial");
    // A raw value of 0 where the reference has no initial value counts as none. Any other raw
    // value is passed on and fails against the null.
    const QVariant ours = initial.isNull() && s.rawValue == 0
        ? QVariant()
        : QVariant(double(DbcSignal::signExtended(s.rawValue, s)));
    compareField(at, "initial", ours, initial.isNull() ? QVariant() : QVariant(initial.toDouble()));
}

void compareMessage(const std::string& at, const DbcDatabase& db, const DbcMessage& m, const QJsonObject& gm) {
    const auto field = [&](const char* key) { return gm.value(QLatin1String(key)); };
    const QString longName = attributeValue(m.attributes, "SystemMessageLongSymbol");
    compareField(at, "name", m.name, field("name").toString(),
                 longName.isEmpty() ? std::nullopt : by(kLongNames, m.name));
    // Both sides are unsigned, so sameValue() compares them exactly and not with the tolerance for
    // numbers.
    compareField(at, "frame_id", m.id, uint32_t(field("frame_id").toDouble()));

    // The frame format: the message's own VFrameFormat value decides, then a
    // bare identifier above 0x7FF; the reference looks at bit 31 only.
    const DbcAttributeDefinition* formats = definition(db, "VFrameFormat", "BO_");
    // Only the message's own value is asked for here; the default of the file is left out on
    // purpose, as kFdByOwnFormatOrLength states.
    const DbcAttributeValue* ownFormat = m.findAttribute(QStringLiteral("VFrameFormat"));
    bool indexOk = false;
    const int formatIndex = ownFormat ? ownFormat->value.trimmed().toInt(&indexOk) : -1;
    // The value is an index into the definition's ENUM. If it is no number, or beyond the list,
    // the format stays empty and the message is treated as one without a format.
    const QString format = formats && formats->valueType == QLatin1String("ENUM") && indexOk
        ? formats->enumValues.value(formatIndex)
        : QString();
    std::optional<RuleValue> extendedRule;
    // With a format the rule gives false as well as true: a StandardCAN message is expected as
    // standard even if the reference differs.
    if (!format.isEmpty())
        extendedRule = RuleValue{&kFrameFormatDecidesExtended,
                                 format.startsWith(QLatin1String("Extended")) || format == QLatin1String("J1939PG")};
    else if (m.id > 0x7FF)
        extendedRule = RuleValue{&kBareExtendedIdentifier, true};
    compareField(at, "is_extended_frame", m.extended, field("is_extended_frame").toBool(), extendedRule);
    compareField(at, "length", m.size, field("length").toInt());
    // Without an own value the reference applies the format's default, or
    // says "not FD" when the file defines no format; we go by the length.
    const bool referenceUsesDefault = formats && formats->defaultValue.isValid();
    // Example: with a default in the file, an 8-byte message without its own value is expected as
    // not FD, whatever the default says. If the message has a format of its own, ours must agree
    // with the reference.
    compareField(at, "is_fd", m.canFd, field("is_fd").toBool(),
                 format.isEmpty() && (referenceUsesDefault || !formats || m.size > 8)
                     ? by(kFdByOwnFormatOrLength, m.size > 8)
                     : std::nullopt);

    // The senders: the BO_ transmitter, then the BO_TX_BU_ nodes not yet named.
    const QStringList senders = jsonStrings(field("senders"));
    // Built with long names, as the reference shows them, and in its order, because the lists are
    // compared entry by entry.
    QStringList ours;
    if (!m.transmitter.isEmpty() && m.transmitter != QLatin1String("Vector__XXX"))
        ours.append(referenceNodeName(db, m.transmitter));
    for (const QString& node : m.transmitterList)
        if (node != QLatin1String("Vector__XXX") && !ours.contains(referenceNodeName(db, node)))
            ours.append(referenceNodeName(db, node));
    compareField(at, "senders", ours, senders);

    // Unlike the frame format, the cycle time does fall back to the attribute's default. A time of
    // 0, or one that is no number, counts as no cycle time.
    const DbcAttributeValue* cycle = m.findAttributeOrDefault(QStringLiteral("GenMsgCycleTime"));
    const int cycleTime = cycle ? cycle->value.trimmed().toInt() : 0;
    const QJsonValue referenceCycle = field("cycle_time");
    compareField(at, "cycle_time", cycleTime ? QVariant(cycleTime) : QVariant(),
                 referenceCycle.isNull() ? QVariant() : QVariant(referenceCycle.toInt()));
    const QString comment = field("comment").toString();
    compareField(at, "comment", m.comment, comment,
                 comment != comment.trimmed() ? by(kTrimmedComments, comment.trimmed())
                                              : std::nullopt);

    // Remembers which of our signals have a partner, so that the loop at the end can report the
    // ones the reference does not know.
    QSet<const DbcSignal*> paired;
    for (const QJsonValue& value : field("signals").toArray()) {
        const QJsonObject gs = value.toObject();
        const QString name = gs.value(QStringLiteral("name")).toString();
        const DbcSignal* s = signalForReference(m, name);
        if (!s) {
            // Reported without leaving the loop, so the other signals of the message are still
            // compared.
            ADD_FAILURE() << at << " signal " << name.toStdString() << " missing";
            continue;
        }
        paired.insert(s);
        compareSignal(at + " signal " + name.toStdString(), db, m, *s, gs);
    }
    for (const DbcSignal& s : m.signalList)
        EXPECT_TRUE(paired.contains(&s)) << at << " signal " << s.name.toStdString() << " not in the reference";
}

// Files whose reference answer lists messages: each must load.
std::vector<std::string> filesWithReferenceMessages() {
    // Called while the test program sets up its tests, before any of them runs; each name returned
    // becomes one instance of the DbcGolden tests.
    std::vector<std::string> files;
    for (const QString& file : fixtureFiles())
        if (!golden(file).value(QStringLiteral("messages")).toArray().isEmpty())
            files.push_back(file.toStdString());
    return files;
}

} // namespace

// A file that does not load must be refused for a stated reason, and the
// reference must agree that there is nothing to read.
TEST(DbcFixtures, EveryFileLoadsOrIsRefusedForAStatedReason) {
    const QStringList files = fixtureFiles();
    // Without files the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& file : files) {
        const QJsonObject g = golden(file);
        Common::DbcParser parser;
        if (loadFixture(parser, file, g)) {
            EXPECT_TRUE(parser.error().isEmpty()) << file.toStdString();
            continue;
        }
        const std::string at = file.toStdString() + ": " + parser.errorString().toStdString();
        // The only reason accepted for a refusal is the missing normal message; a file refused for
        // anything else, such as a syntax error, fails here.
        EXPECT_TRUE(parser.error().text.startsWith(QLatin1String("Message not found in dbc file"))) << at;
        // A refused file must not leave a partly read model behind.
        EXPECT_TRUE(parser.database().messages.empty()) << at;
        EXPECT_TRUE(g.value(QStringLiteral("messages")).toArray().isEmpty())
            << at << " (refused under rule " << kNoNormalMessage.name << ", but the reference lists messages)";
    }
}

// Statements as written: the lines that begin with a keyword, and the SG_
// statements on them (writers may put several on one line).
struct WrittenStatements {
    int messageHeaders = 0;
    // Counted on lines that begin with SG_; a signal that follows a header on the header's own
    // line is not included.
    int signalStatements = 0;
};

WrittenStatements countStatements(const QString& text) {
    WrittenStatements count;
    // White space is required after SG_ and, except at the line's start, before it, so SG_MUL_VAL_
    // or a name ending in SG_ is not counted.
    static const QRegularExpression signalStart(QStringLiteral("(?:^|\\s)SG_\\s"));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The blank or tab after BO_ keeps BO_TX_BU_ lines out of the count.
        if (trimmed.startsWith(QLatin1String("BO_ ")) || trimmed.startsWith(QLatin1String("BO_\t")))
            ++count.messageHeaders;
        else if (trimmed.startsWith(QLatin1String("SG_ ")) || trimmed.startsWith(QLatin1String("SG_\t")))
            for (auto it = signalStart.globalMatch(trimmed); it.hasNext(); it.next())
                ++count.signalStatements;
    }
    return count;
}

// Nothing is dropped without a word: every message header and every signal
// statement of a loadable file is read, or a warning names it.
TEST(DbcFixtures, EveryMessageAndSignalIsReadOrNamedInAWarning) {
    for (const QString& file : fixtureFiles()) {
        const QJsonObject g = golden(file);
        Common::DbcParser parser;
        HxTest::LogCapture quiet;
        if (!loadFixture(parser, file, g))
            continue; // judged by the refusal test
        QFile f(HxTest::testDataPath(QStringLiteral("dbc/") + file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Latin-1 maps each byte to one character, so the count does not depend on the file's
        // encoding; the keywords are plain ASCII.
        const WrittenStatements written = countStatements(QString::fromLatin1(f.readAll()));
        const DbcDatabase& db = parser.database();
        int signalsRead = 0;
        // Special messages are kept in a list of their own but are written with the same BO_ and
        // SG_ lines, so both lists have to be counted.
        for (const auto* list : {&db.messages, &db.specialMessages})
            for (const DbcMessage& message : *list)
                signalsRead += int(message.signalList.size());
        int messagesNamed = 0, signalsNamed = 0;
        for (const Common::DbcDiagnostic& warning : parser.warnings()) {
            EXPECT_FALSE(warning.file.isEmpty());
            EXPECT_GT(warning.line, 0) << warning.toString().toStdString();
            // The warnings are sorted by their wording, so this test depends on the parser's
            // texts. "message skipped" must be tested first, because it contains "skip" as well.
            if (warning.text.contains(QLatin1String("message skipped")))
                ++messagesNamed;
            else if (warning.text.contains(QLatin1String("skip")))
                ++signalsNamed;
        }
        const std::string at = file.toStdString();
        // The sum must come out exactly: with 10 headers in the file, 9 messages read need 1
        // warning about a skipped message.
        EXPECT_EQ(int(db.messages.size() + db.specialMessages.size()) + messagesNamed, written.messageHeaders) << at;
        // A skipped message takes its signals along, named by its warning.
        if (messagesNamed == 0)
            EXPECT_EQ(signalsRead + signalsNamed, written.signalStatements) << at;
        else
            EXPECT_LE(signalsRead + signalsNamed, written.signalStatements) << at;
    }
}

// Every rule in the code is documented beside the data, with its reason.
TEST(DbcFixtures, EveryRuleIsDocumented) {
    QFile rules(HxTest::testDataPath(QStringLiteral("dbc-golden/RULES.md")));
    ASSERT_TRUE(rules.open(QIODevice::ReadOnly));
    const QString documented = QString::fromUtf8(rules.readAll());
    for (const Rule* rule : kRules) {
        // The heading must match to the letter, with three '#', a blank and the name in
        // backquotes.
        EXPECT_TRUE(documented.contains(QStringLiteral("### `%1`").arg(QLatin1String(rule->name)))) << rule->name;
        EXPECT_GT(std::strlen(rule->reason), 0u) << rule->name;
    }
}

// One object is made for each test and file, so both tests parse their file anew and share
// nothing.
class DbcGolden : public ::testing::TestWithParam<std::string> {
protected:
    // The reference is read first, for its encoding. A failed load is only recorded here; each
    // test asserts m_loaded before it touches the database.
    void SetUp() override {
        m_file = QString::fromStdString(GetParam());
        m_golden = golden(m_file);
        HxTest::LogCapture quiet; // warnings are read from the parser below
        m_loaded = loadFixture(m_parser, m_file, m_golden);
    }

    QString m_file;
    QJsonObject m_golden;
    // Owns the database that the pointers from pairMessages() lead into, so it has to live as long
    // as the test.
    Common::DbcParser m_parser;
    bool m_loaded = false;
};

TEST_P(DbcGolden, EveryMessageAndSignalAgreesOrARuleSaysWhy) {
    ASSERT_TRUE(m_loaded) << m_parser.errorString().toStdString();
    const DbcDatabase& db = m_parser.database();
    std::vector<const DbcMessage*> extra;
    // pairMessages() has finished before the first round of the loop, so `extra` is complete when
    // it is reported below.
    for (const auto& [gm, mine] : pairMessages(m_golden.value(QStringLiteral("messages")).toArray(), db, extra)) {
        const std::string at = m_file.toStdString() + " message " + gm.value(QStringLiteral("name")).toString().toStdString();
        if (!mine) {
            ADD_FAILURE() << at << " missing";
            continue;
        }
        compareMessage(at, db, *mine, gm);
    }
    for (const DbcMessage* message : extra)
        ADD_FAILURE() << m_file.toStdString() << " message " << message->name.toStdString() << " not in the reference";
}

TEST_P(DbcGolden, VectorsDecodeToRawAndPhysical) {
    ASSERT_TRUE(m_loaded) << m_parser.errorString().toStdString();
    std::vector<const DbcMessage*> extra;
    const auto pairs = pairMessages(m_golden.value(QStringLiteral("messages")).toArray(), m_parser.database(), extra);
    const QJsonArray vectors = m_golden.value(QStringLiteral("vectors")).toArray();
    // Vectors and messages belong together by position alone; with different counts, data could be
    // decoded with the wrong message.
    ASSERT_EQ(size_t(vectors.size()), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (!pairs[i].second)
            continue; // reported by the model test
        // Decoding writes the raw values into the message, so it works on a copy and leaves the
        // parser's model as it was loaded.
        DbcMessage message = *pairs[i].second;
        for (const QJsonValue& cv : vectors.at(int(i)).toObject().value(QStringLiteral("cases")).toArray()) {
            const QJsonObject c = cv.toObject();
            const QByteArray data = QByteArray::fromHex(c.value(QStringLiteral("data")).toString().toLatin1());
            ASSERT_EQ(DbcMessage::decode(reinterpret_cast<const uint8_t*>(data.constData()), uint8_t(data.size()), message), 0);
            const QJsonObject raw = c.value(QStringLiteral("raw")).toObject();
            const QJsonObject phys = c.value(QStringLiteral("phys")).toObject();
            // Only the signals the reference lists for this case are checked.
            for (auto it = raw.begin(); it != raw.end(); ++it) {
                const std::string at = m_file.toStdString() + " " + message.name.toStdString() + "." + it.key().toStdString()
                    + " data " + c.value(QStringLiteral("data")).toString().toStdString();
                // Looked up in the copy, because that is where the decoded values are.
                const DbcSignal* s = signalForReference(message, it.key());
                if (!s) {
                    ADD_FAILURE() << at << " missing";
                    continue;
                }
                // For a float the reference gives the IEEE value as raw, while our rawValue holds
                // the bits: 0x3F800000 stands for 1.0. So the decoded value is compared.
                if (DbcSignal::isFloatType(*s)) {
                    EXPECT_TRUE(nearlyEqual(DbcSignal::rawToPhysical(*s), jsonNumber(it.value()))) << at;
                } else {
                    const QVariant expected = it.value().toVariant();
                    // Integers are compared exactly; at ten billion, nearlyEqual() would let a
                    // difference of 10 pass. A signed value is extended first: 0xFF in 8 bits is
                    // -1.
                    if (expected.type() == QVariant::LongLong || expected.type() == QVariant::Int)
                        EXPECT_EQ(s->isSigned ? DbcSignal::signExtended(s->rawValue, *s) : int64_t(s->rawValue),
                                  expected.toLongLong()) << at;
                    else // beyond int64: an unsigned 64-bit value kept as a double by the JSON reader
                        EXPECT_TRUE(nearlyEqual(double(s->rawValue), expected.toDouble())) << at;
                }
                // A float signal's physical value is its IEEE value
                // (float-ignores-scaling); the reference scales it.
                double expectedPhysical = jsonNumber(phys.value(it.key()));
                if (DbcSignal::isFloatType(*s))
                    expectedPhysical = jsonNumber(it.value());
                EXPECT_TRUE(nearlyEqual(DbcSignal::rawToPhysical(*s), expectedPhysical)) << at;
            }
        }
    }
}

// The names are made from the file names through testNameOf(), since gtest allows only letters,
// digits and underscores in them and a file name has at least a dot.
INSTANTIATE_TEST_SUITE_P(Fixtures, DbcGolden, ::testing::ValuesIn(filesWithReferenceMessages()),
                         [](const auto& info) { return HxTest::testNameOf(info.param); });
