/*
 * Converts the PDU catalogue between its JSON file and an in-memory store keyed by category and
 * then by numeric identifier. Loading runs from file to text to document, then per category, per
 * definition and per parameter; saving walks the same levels in the other direction. The two
 * directions have to agree on member names, defaults and key notation, because the writer leaves
 * out many values that equal the reader's defaults. Only a text that is not a JSON object counts
 * as a parse failure; a wrong type deeper down is replaced or skipped.
 */
#include "diag/udscan/PduDefinitions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <cstdlib>

#include "hxcommon/AtomicFile.h"

namespace {

// C notation: 0x hexadecimal, leading 0 octal, otherwise decimal.
std::optional<uint64_t> parseIdentifier(const QString& name) {
    // The first character is checked by hand because the conversion below would tolerate a leading
    // plus sign or space.
    const QByteArray text = name.toLatin1();
    if (text.isEmpty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return std::nullopt;
    bool ok = false;
    // Base 0 lets the prefix choose the notation: "0xF190" gives 61840, "010" gives 8 and "22"
    // gives 22.
    const qulonglong value = name.toULongLong(&ok, 0);
    if (!ok)
        return std::nullopt;
    return uint64_t(value);
}

// A missing key and a value of another type both give an empty string, so callers can't tell them
// apart.
QString stringOf(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A JSON number that is a whole number within 32 bits, else the fallback.
int32_t wholeNumberOf(const QJsonObject& object, const char* key, int32_t fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return fallback;
    // A double holds every 32-bit integer exactly, so nothing is lost on the way. The range test
    // must come before the cast, since converting an out-of-range double to int is undefined. For
    // bitLength, 12.0 gives 12 while 12.5 gives the fallback 8.
    const double number = value.toDouble();
    if (std::floor(number) != number || number < -2147483648.0 || number > 2147483647.0)
        return fallback;
    return int32_t(number);
}

double numberOf(const QJsonObject& object, const char* key, double fallback) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : fallback;
}

// The default branch covers PduHexString and any number outside the enum, so the writer always
// emits a name that dataTypeFromName can read.
const char* dataTypeName(int32_t type) {
    switch (type) {
    case PduUnsigned: return "unsigned";
    case PduSigned: return "signed";
    case PduAscii: return "ascii";
    case PduBcd: return "bcd";
    default: return "hexstring";
    }
}

// Ignores case. An unknown or empty name becomes PduHexString, so a misspelt type is written back
// as "hexstring" on the next save.
int32_t dataTypeFromName(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("unsigned"))
        return PduUnsigned;
    if (lower == QLatin1String("signed"))
        return PduSigned;
    if (lower == QLatin1String("ascii"))
        return PduAscii;
    if (lower == QLatin1String("bcd"))
        return PduBcd;
    return PduHexString;
}

} // namespace

// An unreadable file and a damaged one both give an empty store with ok set to false. Only the
// damaged one is kept aside, since otherwise there are no bytes to keep.
PduDefinitionStore loadPduDefinitionsFile(const QString& path, bool* ok) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (ok)
            *ok = false;
        return {};
    }
    const QByteArray bytes = file.readAll();
    // A local flag is needed because the caller may pass no ok pointer, while the decision to keep
    // a copy depends on the outcome.
    bool parsed = false;
    PduDefinitionStore store = parsePduDefinitions(QString::fromUtf8(bytes), &parsed);
    // The editor's OK writes the catalogue back: keep the user's damaged
    // text aside first, so it is never lost to an empty catalogue.
    if (!parsed && !bytes.trimmed().isEmpty())
        Common::keepDamagedCopyLogged(path, bytes);
    if (ok)
        *ok = parsed;
    return store;
}

// Succeeds for any JSON object, even one without a known section; the store is then empty and ok
// is true.
PduDefinitionStore parsePduDefinitions(const QString& text, bool* ok) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        if (ok)
            *ok = false;
        return {};
    }
    PduDefinitionStore store;
    const QJsonObject root = document.object();
    pduCategoryFromJson(root, QStringLiteral("dids"), kPduCategoryDids, store);
    pduCategoryFromJson(root, QStringLiteral("dtcs"), kPduCategoryDtcs, store);
    pduCategoryFromJson(root, QStringLiteral("nrcs"), kPduCategoryNrcs, store);
    if (ok)
        *ok = true;
    return store;
}

void pduCategoryFromJson(const QJsonObject& root, const QString& member, uint16_t category, PduDefinitionStore& store) {
    const QJsonValue value = root.value(member);
    // A section that is missing or not an object leaves the category out of the store, whereas an
    // empty object creates an empty category. pduCategoryToJson keeps that difference when saving.
    if (!value.isObject())
        return;
    QHash<uint64_t, PduDefinition> items;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // An entry whose key is not a number is skipped without affecting its neighbours. Two
        // spellings of one number, such as "0x10" and "16", share an identifier, and the one
        // visited later replaces the other.
        const auto id = parseIdentifier(it.key());
        if (!id)
            continue;
        // A value that is not an object turns into an empty object here, so its identifier stays
        // in the catalogue with empty texts.
        const QJsonObject item = it.value().toObject();
        PduDefinition definition;
        definition.text = stringOf(item, "text");
        definition.description = stringOf(item, "description");
        const QJsonValue parameters = item.value(QLatin1String("parameters"));
        // Parameters are read for DIDs only; in the other categories the member is ignored and is
        // gone after the next save.
        if (category == kPduCategoryDids && parameters.isArray())
            pduParametersFromJson(parameters.toArray(), definition);
        items.insert(*id, definition);
    }
    // Replaces whatever the store held for this category; nothing is merged.
    store[category] = items;
}

// Yields one parameter per array element, so the order is kept. An element that is not an object
// becomes a parameter made of defaults. Even an empty array sets the optional.
void pduParametersFromJson(const QJsonArray& array, PduDefinition& definition) {
    std::vector<PduParameter> list;
    list.reserve(size_t(array.size()));
    for (const QJsonValue& element : array) {
        PduParameter parameter;
        const QJsonObject object = element.toObject();
        parameter.name = stringOf(object, "name");
        parameter.description = stringOf(object, "description");
        parameter.startBit = wholeNumberOf(object, "startBit", 0);
        parameter.bitLength = wholeNumberOf(object, "bitLength", 8);
        // Only "little", in any case, selects 0; a missing or unknown word means big-endian.
        parameter.endianness = stringOf(object, "endianness").toLower() == QLatin1String("little") ? 0 : 1;
        parameter.dataType = dataTypeFromName(stringOf(object, "dataType"));
        parameter.factor = numberOf(object, "factor", 1.0);
        parameter.offset = numberOf(object, "offset", 0.0);
        parameter.unit = stringOf(object, "unit");
        const QJsonValue enums = object.value(QLatin1String("enums"));
        if (enums.isObject()) {
            const QJsonObject enumObject = enums.toObject();
            for (auto it = enumObject.begin(); it != enumObject.end(); ++it) {
                bool parsed = false;
                // Raw values are decimal here, unlike the identifiers: "-1" is accepted, while
                // "0x1" is skipped.
                const qlonglong raw = it.key().toLongLong(&parsed, 10);
                if (parsed)
                    parameter.enums[int64_t(raw)] = it.value().isString() ? it.value().toString() : QString();
            }
        }
        list.push_back(parameter);
    }
    definition.parameters = std::move(list);
}

// Leaves out a value only when the reader restores the same one: empty texts, factor 1, offset 0
// and no enums. Changing a default in pduParametersFromJson without changing it here would alter
// saved catalogues on reload.
QJsonArray pduParametersToJson(const std::vector<PduParameter>& list) {
    QJsonArray array;
    for (const PduParameter& parameter : list) {
        QJsonObject object;
        object.insert(QStringLiteral("name"), parameter.name);
        if (!parameter.description.isEmpty())
            object.insert(QStringLiteral("description"), parameter.description);
        object.insert(QStringLiteral("startBit"), parameter.startBit);
        object.insert(QStringLiteral("bitLength"), parameter.bitLength);
        object.insert(QStringLiteral("endianness"), parameter.endianness == 0 ? "little" : "big");
        object.insert(QStringLiteral("dataType"), dataTypeName(parameter.dataType));
        if (parameter.factor != 1.0)
            object.insert(QStringLiteral("factor"), parameter.factor);
        if (parameter.offset != 0.0)
            object.insert(QStringLiteral("offset"), parameter.offset);
        if (!parameter.unit.isEmpty())
            object.insert(QStringLiteral("unit"), parameter.unit);
        if (!parameter.enums.empty()) {
            QJsonObject enums;
            // JSON keys are strings, so the raw value is written in decimal, the notation the
            // reader expects.
            for (const auto& [raw, text] : parameter.enums)
                enums.insert(QString::number(raw), text);
            object.insert(QStringLiteral("enums"), enums);
        }
        array.append(object);
    }
    return array;
}

QJsonObject pduDefinitionToJson(const PduDefinition& definition) {
    QJsonObject object;
    object.insert(QStringLiteral("text"), definition.text);
    if (!definition.description.isEmpty())
        object.insert(QStringLiteral("description"), definition.description);
    // An empty list is not written, so it comes back as an unset optional after a reload.
    if (definition.parameters && !definition.parameters->empty())
        object.insert(QStringLiteral("parameters"), pduParametersToJson(*definition.parameters));
    return object;
}

void pduCategoryToJson(QJsonObject& root, const QString& member, uint16_t category, const PduDefinitionStore& store) {
    const auto it = store.find(category);
    if (it == store.end())
        return;
    QJsonObject object;
    // The 0x prefix is essential: without it, identifier 0x10 would be written as "10" and read
    // back as decimal ten. A key the user wrote as "34" returns as "0x22".
    for (auto item = it->second.begin(); item != it->second.end(); ++item)
        object.insert(QStringLiteral("0x") + QString::number(qulonglong(item.key()), 16), pduDefinitionToJson(item.value()));
    root.insert(member, object);
}

// Builds the root from nothing, so the output holds at most these three sections, whatever else
// the loaded file contained.
QByteArray pduDefinitionsToJson(const PduDefinitionStore& store) {
    QJsonObject root;
    pduCategoryToJson(root, QStringLiteral("dids"), kPduCategoryDids, store);
    pduCategoryToJson(root, QStringLiteral("dtcs"), kPduCategoryDtcs, store);
    pduCategoryToJson(root, QStringLiteral("nrcs"), kPduCategoryNrcs, store);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// The whole text is built before writing starts. Every outcome other than Ok is reduced to false.
bool savePduDefinitionsFile(const QString& path, const PduDefinitionStore& store) {
    // Through a temporary: a failed write leaves the user's catalogue as it was.
    return Common::writeFileAtomically(path, pduDefinitionsToJson(store)) == Common::AtomicWriteResult::Ok;
}
