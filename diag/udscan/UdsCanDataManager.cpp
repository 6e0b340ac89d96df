/*
 * Keeps the settings records of a diagnostic window behind one recursive mutex and turns them into
 * compact JSON text and back. The writers build the JSON from a snapshot; the readers parse the
 * text, change a copy of the current record and store it through the matching setter, so their own
 * locking covers just the two copies. A key missing at the top level leaves the present value
 * alone, while a nested object or the step list replaces the values it covers. The small
 * conversion helpers decide what a value of the wrong type becomes, such as 0 or an empty text.
 */
#include "diag/udscan/UdsCanDataManager.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log/HxLog.h"
#include "diag/udscan/UdsRequestListFormat.h"
#include "hxcommon/AtomicFile.h"

namespace {

// Hexadecimal values are written "0x…" in upper case as a whole (0X7E0),
// zero-padded to `width` digits when it is not 0.
QString hexText(uint32_t value, int width) {
    // The upper-casing also turns the x into X; hexValue still reads it, as toUInt in base 16
    // takes either prefix. `width` is a minimum and cuts nothing: 0x12345 with width 4 gives
    // 0X12345.
    return QStringLiteral("0x%1").arg(value, width, 16, QLatin1Char('0')).toUpper();
}

// A string in base 16, with or without the prefix; anything else is 0.
uint32_t hexValue(const QJsonValue& value) {
    // A number without quotes is refused too, so 2016 reads as 0 and not as 0x2016.
    if (!value.isString())
        return 0;
    bool ok = false;
    // Conversion fails on stray characters and on values over 32 bits, such as 0x100000000; both
    // end as 0.
    const uint32_t parsed = value.toString().toUInt(&ok, 16);
    return ok ? parsed : 0;
}

// A whole JSON number that fits 32 bits (signed or unsigned) as its low 32
// bits; anything else is 0.
uint32_t low32Of(const QJsonValue& value) {
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // The range is checked before the cast because converting a double that does not fit the
    // integer type is undefined. Both -1 and 4294967295 pass and come out as 0xFFFFFFFF; 1.5 fails
    // the floor test and gives 0.
    if (std::floor(number) != number || number < -2147483648.0 || number > 4294967295.0)
        return 0;
    return uint32_t(int64_t(number));
}

// A parse error and a top-level array both give an empty object, which the readers take as nothing
// to load.
QJsonObject objectOf(const QString& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

QString compactText(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// toString gives an empty string for a value of another type, so a wrong type clears the text
// instead of raising an error.
std::string utf8Of(const QJsonValue& value) { return value.toString().toStdString(); }

QString textOf(const std::string& utf8) { return QString::fromStdString(utf8); }

// Taking the field as an array reference lets the compiler supply N, so the capacity passed on
// cannot drift from the declared size.
template <size_t N>
void copyField(char (&field)[N], const QJsonValue& value, const char* key) {
    copyUtf8ToField(field, N, value.toString(), key);
}

template <size_t N>
QString fieldText(const char (&field)[N]) {
    return utf8FieldText(field, N);
}

} // namespace

UdsCrcConfigBytes defaultCrcConfigBytes() {
    UdsCrcConfigBytes bytes{};
    bytes[0] = 0x09;
    bytes[1] = 0x08;
    bytes[18] = 0x00;
    bytes[19] = 0x06;
    bytes[20] = 0x38;
    bytes[21] = 0x00;
    return bytes;
}

// Every member takes part; one added to the struct must be added here as well, or two steps that
// differ in it compare as equal.
bool FlashStepConfig::operator==(const FlashStepConfig& other) const {
    return desc == other.desc && action == other.action && payload == other.payload && suppress == other.suppress &&
           delay == other.delay && rid == other.rid;
}

bool sameSecurityConfig(const UdsSecurityConfig& a, const UdsSecurityConfig& b) {
    // Going through fieldText ignores bytes behind the NUL, which a raw memory comparison of the
    // records would count as a difference.
    return a.algoType == b.algoType && fieldText(a.dllPath) == fieldText(b.dllPath) &&
           fieldText(a.funcName) == fieldText(b.funcName) && fieldText(a.canoeVariant) == fieldText(b.canoeVariant) &&
           a.seedOrder == b.seedOrder && a.keyOrder == b.keyOrder;
}

bool copyUtf8ToField(char* field, size_t capacity, const QString& text, const char* key) {
    // Without room for even a NUL nothing is written, and capacity - 1 below cannot wrap around.
    if (capacity == 0)
        return text.isEmpty();
    const QByteArray utf8 = text.toUtf8();
    size_t length = size_t(utf8.size());
    // Strictly less, because one byte is reserved for the NUL: 15 bytes fit a field of 16, but 16
    // bytes do not.
    const bool fits = length < capacity;
    if (!fits) {
        // Step back over continuation bytes (10xxxxxx) so the cut never
        // splits a character into an invalid sequence.
        length = capacity - 1;
        // With capacity 5 and the bytes 61 62 63 C3 A9, the cut starts at index 4, sees the
        // continuation byte A9 and steps back to 3, so 61 62 63 is kept and the two-byte character
        // goes as a whole.
        while (length > 0 && (uint8_t(utf8[int(length)]) & 0xC0) == 0x80)
            --length;
        logWarning("Text of \"{}\" is {} bytes long; kept its first {} bytes (limit {})", key, utf8.size(), length,
                   capacity - 1);
    }
    std::memcpy(field, utf8.constData(), length);
    // The length is at most capacity - 1 here, so this writes the NUL and also wipes what an
    // earlier, longer text left behind.
    std::memset(field + length, 0, capacity - length);
    return fits;
}

QString utf8FieldText(const char* field, size_t capacity) {
    // strnlen stops at the capacity, so a field filled to its last byte without a NUL is not read
    // past its end.
    return QString::fromUtf8(field, int(strnlen(field, capacity)));
}

UdsCanDataManager::UdsCanDataManager(QObject* parent) : QObject(parent) {
    m_flash = UdsFlashConfig();
    m_uiLog = UdsUiLogConfig();
    initDefaults();
}

// Runs from the constructor, before another thread can know the object, so it writes the records
// without the lock. The log record is not reset here.
void UdsCanDataManager::initDefaults() {
    m_session = UdsSessionConfig();
    // The shared defaults go in first; the identifiers and indexes below then override them.
    vci::uds::setDefaultSessionConfig(m_session);
    m_session.request_id = 0x7E0;
    m_session.response_id = 0x7E8;
    m_session.deviceIndex = -1;
    m_session.channelIndex = -1;

    m_security = UdsSecurityConfig(); // every text empty, both orders 0
    m_security.algoType = UDS_ALGO_TYPE_NONE;

    m_flash = UdsFlashConfig();
    // The flash record holds its own copy of the security settings, so later changes to m_security
    // do not reach it.
    m_flash.security = m_security;
}

// The return value is copied before the lock is released at the end of the scope, which keeps the
// copy whole. The other snapshots work the same way.
UdsSessionConfig UdsCanDataManager::sessionSnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    return m_session;
}

UdsSecurityConfig UdsCanDataManager::securitySnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    return m_security;
}

UdsFlashConfig UdsCanDataManager::flashSnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    return m_flash;
}

UdsUiLogConfig UdsCanDataManager::uiLogSnapshot() const {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    return m_uiLog;
}

// Replaces the whole record, so a caller that wants to change one field starts from a snapshot, as
// the JSON readers do.
void UdsCanDataManager::setSessionConfig(const UdsSessionConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    m_session = config;
}

void UdsCanDataManager::setSecurityConfig(const UdsSecurityConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    m_security = config;
}

void UdsCanDataManager::setFlashConfig(const UdsFlashConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    m_flash = config;
}

void UdsCanDataManager::setUiLogConfig(const UdsUiLogConfig& config) {
    std::lock_guard<std::recursive_mutex> lock(m_recordsMutex);
    m_uiLog = config;
}

// The lock lives as long as the returned object. The caller has to keep it in a variable, since a
// discarded result unlocks at once.
std::unique_lock<std::recursive_mutex> UdsCanDataManager::lockRecords() const {
    return std::unique_lock<std::recursive_mutex>(m_recordsMutex);
}

QString UdsCanDataManager::sessionConfigToJson() const {
    const UdsSessionConfig s = sessionSnapshot();
    QJsonObject tp;
    // Timers above 2147483647 are written as negative numbers: 0xFFFFFFFF becomes -1, which
    // low32Of turns back into 0xFFFFFFFF.
    tp.insert("nAs", int32_t(uint32_t(s.N_As)));
    tp.insert("nAr", int32_t(uint32_t(s.N_Ar)));
    tp.insert("nBs", int32_t(uint32_t(s.N_Bs)));
    tp.insert("nCr", int32_t(uint32_t(s.N_Cr)));
    tp.insert("stMin", hexText(s.stMin, 2));
    tp.insert("blockSize", hexText(s.blockSize, 2));
    tp.insert("maxNrc78", s.maxNrc78);

    QJsonObject o;
    o.insert("reqId", hexText(s.request_id, 0));
    o.insert("resId", hexText(s.response_id, 0));
    o.insert("funcId", hexText(s.functional_id, 0));
    o.insert("funcResMin", hexText(s.funcResMin, 0));
    o.insert("funcResMax", hexText(s.funcResMax, 0));
    o.insert("canType", int(s.can_type));
    o.insert("tpConfig", tp);
    o.insert("testerPresentInterval", qint64(s.testerPresentInterval));
    o.insert("testerPresentSubFunc", hexText(s.testerPresentSubFunc, 2));
    o.insert("testerPresentId", hexText(s.testerPresentId, 0));
    o.insert("padSize", int(s.padSize));
    o.insert("padByte", hexText(s.padByte, 2));
    return compactText(o);
}

QString UdsCanDataManager::securityConfigToJson() const {
    const UdsSecurityConfig s = securitySnapshot();
    QJsonObject o;
    o.insert("algoType", s.algoType);
    o.insert("dllPath", fieldText(s.dllPath));
    o.insert("funcName", fieldText(s.funcName));
    o.insert("canoeVariant", fieldText(s.canoeVariant));
    o.insert("seedOrder", s.seedOrder);
    o.insert("keyOrder", s.keyOrder);
    return compactText(o);
}

QString UdsCanDataManager::flashConfigToJson() const {
    const UdsFlashConfig f = flashSnapshot();
    // canoeVariant, seedOrder and keyOrder of the nested record are not written, and neither is
    // crcConfig; flashConfigFromJson leaves their current values in place.
    QJsonObject security;
    security.insert("algoType", f.security.algoType);
    security.insert("dllPath", fieldText(f.security.dllPath));
    security.insert("funcName", fieldText(f.security.funcName));

    QJsonArray steps;
    for (const FlashStepConfig& step : f.steps) {
        QJsonObject s;
        s.insert("desc", textOf(step.desc));
        s.insert("action", step.action);
        // toHex writes two digits for each byte, so 0x31 0x01 becomes 3101 and an empty payload an
        // empty string.
        const QByteArray payload(reinterpret_cast<const char*>(step.payload.data()), int(step.payload.size()));
        s.insert("payload", QString::fromLatin1(payload.toHex().toUpper()));
        s.insert("suppress", step.suppress);
        s.insert("delay", step.delay);
        s.insert("rid", hexText(step.rid, 4));
        steps.append(s);
    }

    QJsonObject o;
    o.insert("appPath", textOf(f.appPath));
    o.insert("drvPath", textOf(f.drvPath));
    o.insert("appAddr", hexText(f.appAddr, 8));
    o.insert("drvAddr", hexText(f.drvAddr, 8));
    o.insert("blockSize", f.blockSize);
    o.insert("eraseTimeout", f.eraseTimeout);
    o.insert("secLevel", hexText(f.secLevel, 2));
    o.insert("security", security);
    o.insert("steps", steps);
    return compactText(o);
}

QString UdsCanDataManager::uiLogConfigToJson() const {
    const UdsUiLogConfig u = uiLogSnapshot();
    QJsonObject o;
    o.insert("maxLogRows", u.maxLogRows);
    o.insert("filter3ELog", u.filter3ELog);
    o.insert("funcTimeout", u.funcTimeout);
    return compactText(o);
}

void UdsCanDataManager::sessionConfigFromJson(const QString& text) {
    const QJsonObject o = objectOf(text);
    if (o.isEmpty())
        return;
    // Read into a copy and publish it whole: a snapshot never sees half.
    UdsSessionConfig s = sessionSnapshot();
    if (o.contains("reqId"))
        s.request_id = hexValue(o.value("reqId"));
    if (o.contains("resId"))
        s.response_id = hexValue(o.value("resId"));
    if (o.contains("funcId"))
        s.functional_id = hexValue(o.value("funcId"));
    if (o.contains("funcResMin"))
        s.funcResMin = hexValue(o.value("funcResMin"));
    if (o.contains("funcResMax"))
        s.funcResMax = hexValue(o.value("funcResMax"));
    // Has to be read before the padding check below, which depends on it. The cast keeps the low
    // eight bits, so 256 becomes 0.
    if (o.contains("canType"))
        s.can_type = uint8_t(o.value("canType").toInt());
    if (o.contains("tpConfig")) {
        // Once tpConfig is present all its values are set: an inner key that is missing reads as 0
        // and does not keep the present value.
        const QJsonObject tp = o.value("tpConfig").toObject();
        s.N_As = low32Of(tp.value("nAs"));
        s.N_Ar = low32Of(tp.value("nAr"));
        s.N_Bs = low32Of(tp.value("nBs"));
        s.N_Cr = low32Of(tp.value("nCr"));
        s.stMin = uint8_t(hexValue(tp.value("stMin")));
        s.blockSize = uint8_t(hexValue(tp.value("blockSize")));
        s.maxNrc78 = tp.value("maxNrc78").toInt();
    }
    if (o.contains("testerPresentInterval"))
        s.testerPresentInterval = low32Of(o.value("testerPresentInterval"));
    if (o.contains("testerPresentSubFunc"))
        s.testerPresentSubFunc = uint8_t(hexValue(o.value("testerPresentSubFunc")));
    if (o.contains("testerPresentId"))
        s.testerPresentId = hexValue(o.value("testerPresentId"));
    // A hand-edited length the frame format cannot carry would make
    // malformed frames (12 bytes without the CAN FD flag): the nearest valid
    // one, with a warning.
    int64_t padSize = s.padSize;
    // Clamping while the value is still a double keeps a huge number from overflowing the integer:
    // 1e12 becomes 255 and then goes through the check below. A value that is not a number reads
    // as 0.
    if (o.contains("padSize"))
        padSize = int64_t(std::clamp(o.value("padSize").toDouble(), -1.0, 255.0));
    // Done even when the text has no padSize, because a changed canType can make the present
    // length invalid.
    s.padSize = vci::uds::nearestValidPadSize(s.can_type, padSize);
    if (padSize != s.padSize)
        logWarning("Padding length {} in the session settings is not valid for {}; using {}.", padSize,
                   s.can_type == 0 ? "classic CAN" : "CAN FD", s.padSize);
    if (o.contains("padByte"))
        s.padByte = uint8_t(hexValue(o.value("padByte")));
    setSessionConfig(s);
}

void UdsCanDataManager::securityConfigFromJson(const QString& text) {
    const QJsonObject o = objectOf(text);
    if (o.isEmpty())
        return;
    UdsSecurityConfig s = securitySnapshot();
    if (o.contains("algoType"))
        s.algoType = o.value("algoType").toInt();
    if (o.contains("dllPath"))
        copyField(s.dllPath, o.value("dllPath"), "dllPath");
    if (o.contains("funcName"))
        copyField(s.funcName, o.value("funcName"), "funcName");
    if (o.contains("canoeVariant"))
        copyField(s.canoeVariant, o.value("canoeVariant"), "canoeVariant");
    if (o.contains("seedOrder"))
        s.seedOrder = o.value("seedOrder").toInt();
    if (o.contains("keyOrder"))
        s.keyOrder = o.value("keyOrder").toInt();
    setSecurityConfig(s);
}

bool UdsCanDataManager::flashConfigFromJson(const QString& text) {
    const QJsonObject o = objectOf(text);
    // No value was refused, so text without usable content counts as complete and the current
    // record stays.
    if (o.isEmpty())
        return true;
    bool complete = true;
    UdsFlashConfig f = flashSnapshot();
    if (o.contains("appPath"))
        f.appPath = utf8Of(o.value("appPath"));
    if (o.contains("drvPath"))
        f.drvPath = utf8Of(o.value("drvPath"));
    if (o.contains("appAddr"))
        f.appAddr = hexValue(o.value("appAddr"));
    if (o.contains("drvAddr"))
        f.drvAddr = hexValue(o.value("drvAddr"));
    if (o.contains("secLevel"))
        f.secLevel = uint8_t(hexValue(o.value("secLevel")));
    if (o.contains("blockSize"))
        f.blockSize = o.value("blockSize").toInt();
    if (o.contains("eraseTimeout"))
        f.eraseTimeout = o.value("eraseTimeout").toInt();
    if (o.contains("security")) {
        const QJsonObject security = o.value("security").toObject();
        f.security.algoType = security.value("algoType").toInt();
        copyField(f.security.dllPath, security.value("dllPath"), "flash.security.dllPath");
        copyField(f.security.funcName, security.value("funcName"), "flash.security.funcName");
    }
    if (o.contains("steps")) {
        // The list is replaced, not merged; an empty array or a value that is not an array leaves
        // no steps.
        f.steps.clear();
        const QJsonArray steps = o.value("steps").toArray();
        for (const QJsonValue& element : steps) {
            const QJsonObject s = element.toObject();
            FlashStepConfig step;
            step.desc = utf8Of(s.value("desc"));
            step.action = s.value("action").toInt();
            const QString payloadText = s.value("payload").toString();
            // Checked before decoding because fromHex reports no error: it would read 103 as 0x01
            // 0x03.
            if (hasOddHexDigitCount(payloadText)) {
                // Read as other bytes it would send a wrong request: left
                // empty, the step fails with its own error instead.
                complete = false;
                // The step is not in the list yet, so size() + 1 is its number counted from 1.
                logWarning("Flash step {} ('{}'): payload '{}': {}", f.steps.size() + 1, step.desc,
                           payloadText.toStdString(), oddHexDigitsMessage().toStdString());
            } else {
                // fromHex skips characters that are not hex digits, so "31 01" and "3101" give the
                // same two bytes.
                const QByteArray payload = QByteArray::fromHex(payloadText.toLatin1());
                step.payload.assign(payload.begin(), payload.end());
            }
            step.suppress = s.value("suppress").toBool();
            step.delay = s.value("delay").toInt();
            // Just the low 16 bits are kept: 0x1FF00 becomes 0xFF00.
            step.rid = uint16_t(hexValue(s.value("rid")));
            f.steps.push_back(std::move(step));
        }
    }
    // Stored even when a payload was refused, so the other values still take effect; the result
    // tells the caller about the gap.
    setFlashConfig(f);
    return complete;
}

void UdsCanDataManager::uiLogConfigFromJson(const QString& text) {
    const QJsonObject o = objectOf(text);
    if (o.isEmpty())
        return;
    UdsUiLogConfig u = uiLogSnapshot();
    // The fallback applies when the key is there but holds no whole number; a missing key keeps
    // the present value. The fallbacks repeat the defaults of UdsUiLogConfig, so change both
    // together.
    if (o.contains("maxLogRows"))
        u.maxLogRows = o.value("maxLogRows").toInt(10000);
    if (o.contains("filter3ELog"))
        u.filter3ELog = o.value("filter3ELog").toBool(true);
    if (o.contains("funcTimeout"))
        u.funcTimeout = o.value("funcTimeout").toInt(3000);
    setUiLogConfig(u);
}

void UdsCanDataManager::keepUnreadableSettingsFile(const QString& path, const QByteArray& bytes, const char* what) {
    // An empty or blank file holds no user text to preserve.
    if (bytes.trimmed().isEmpty())
        return;
    QString reason;
    const QString aside = Common::keepDamagedCopy(path, bytes, &reason);
    // A failed copy is only logged; the caller gets no result and carries on.
    if (aside.isEmpty())
        logError("Could not keep a copy of the damaged {} file {}: {}", what, path.toStdString(), reason.toStdString());
    else
        logWarning("Damaged {} file kept as {}", what, aside.toStdString());
}
