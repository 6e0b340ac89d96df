/*
 * Turns the JSON text of a script into an EcuScript, then into nodes that answer requests.
 * parseEcuScript goes from the root object through readEcu to the transport, security, rule and
 * OBD readers, passing one Reader along. That Reader holds the success state: many reads drop
 * their return value, so a function must end on ok() before its result counts. Defaults come from
 * the target structs, as most absent keys leave their field alone. The result is built in a local
 * and handed over only when the whole script was read. buildEcuNodes then wires the servers to the
 * nodes.
 */
#include "EcuScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace EcuSim {

namespace {

// Reads typed values out of one JSON object; the first failure is kept
// with the key's path, later reads are ignored.
class Reader {
public:
    // The pointer may be null, in which case only ok() tells of a failure. The string has to
    // outlive the Reader.
    explicit Reader(std::string* error) : m_error(error) {}
    bool ok() const { return m_ok; }

    // Returns false in every case, so a caller can write return r.fail(...). m_ok never goes back
    // to true, which is why an unchecked read still shows up in a later ok().
    bool fail(const std::string& path, const std::string& reason) {
        if (m_ok && m_error)
            *m_error = path + ": " + reason;
        m_ok = false;
        return false;
    }

    // A whole number from a JSON number or a hexadecimal string.
    bool number(const QJsonObject& o, const char* key, const std::string& path, int64_t min, int64_t max,
                int64_t& out) {
        const QJsonValue v = o.value(key);
        // An absent key is a success that leaves out untouched, so the caller's default stands.
        if (v.isUndefined())
            return true;
        return numberOf(v, path + "." + key, min, max, out);
    }

    bool numberOf(const QJsonValue& v, const std::string& path, int64_t min, int64_t max, int64_t& out) {
        int64_t value = 0;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // The range is tested while the value is still a double, because converting one that
            // does not fit int64_t is undefined. 8.0 passes as 8, while 8.5 differs from its floor
            // and fails.
            if (std::floor(d) != d || d < double(min) || d > double(max))
                return fail(path, "not a whole number in range");
            value = int64_t(d);
        } else if (v.isString()) {
            bool ok = false;
            // Strings are read in base 16 with or without the 0x prefix: "7E0" and "0x7E0" both
            // give 2016, and "10" gives 16, whereas the JSON number 10 stays 10.
            value = int64_t(v.toString().toULongLong(&ok, 16));
            if (!ok || value < min || value > max)
                return fail(path, "not a hexadecimal number in range");
        } else {
            return fail(path, "not a number");
        }
        out = value;
        return true;
    }

    // Reads into a field of another integer type by way of int64_t. The cast back to T has no
    // check of its own, so min and max must lie within what T can hold. Starting from the current
    // value makes an absent key write the same value back.
    template <typename T>
    bool field(const QJsonObject& o, const char* key, const std::string& path, int64_t min, int64_t max, T& out) {
        int64_t value = int64_t(out);
        if (!number(o, key, path, min, max, value))
            return false;
        out = T(value);
        return true;
    }

    bool flag(const QJsonObject& o, const char* key, const std::string& path, bool& out) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isBool())
            return fail(path + "." + key, "not true or false");
        out = v.toBool();
        return true;
    }

    // Takes the value rather than the key, so an absent key arrives as undefined and fails.
    // Callers with an optional key therefore test contains() first. On failure out keeps its old
    // content.
    bool bytes(const QJsonValue& v, const std::string& path, std::vector<uint8_t>& out) {
        if (!v.isString())
            return fail(path, "not a text of hexadecimal bytes");
        if (!parseHexBytes(v.toString().toStdString(), out))
            return fail(path, "not hexadecimal byte pairs");
        return true;
    }

    bool text(const QJsonObject& o, const char* key, const std::string& path, std::string& out) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return true;
        if (!v.isString())
            return fail(path + "." + key, "not a text");
        out = v.toString().toStdString();
        return true;
    }

private:
    std::string* m_error;
    bool m_ok = true;
};

// The largest 29-bit CAN identifier.
constexpr int64_t kMaxCanId = 0x1FFFFFFF;
constexpr int64_t kMaxMs = 3600 * 1000;
constexpr int64_t kMaxMessage = 0xFFFFFFFF;
// A generous bound for scripted answers (a 16 MiB response is far beyond
// any test, and keeps a typo from filling memory).
constexpr int64_t kMaxFill = 16 << 20;

// Fills one ECU's transport parameters. The bus object is common to the script, but it is read
// again for each ECU, since each one carries its own copy of the bus settings.
bool readTransport(Reader& r, const QJsonObject& bus, const QJsonObject& ecu, const std::string& path,
                   IsoTpParameters& p) {
    r.flag(bus, "fd", "bus", p.fd);
    r.flag(bus, "brs", "bus", p.bitRateSwitch);
    r.field(bus, "txDl", "bus", 8, 64, p.txDl);
    r.flag(bus, "padding", "bus", p.padding);
    r.field(bus, "padByte", "bus", 0, 255, p.padByte);
    // What txDl may be depends on fd, so this waits until both are read. The range 8 to 64 still
    // lets through lengths such as 9, which CAN FD does not have; without fd only 8 is accepted.
    if (r.ok() && p.fd && !isValidFdLength(p.txDl))
        return r.fail("bus.txDl", "not a CAN FD data length");
    if (r.ok() && !p.fd && p.txDl != 8)
        return r.fail("bus.txDl", "classic CAN frames carry 8 bytes");

    r.field(ecu, "requestId", path, 0, kMaxCanId, p.requestId);
    r.field(ecu, "responseId", path, 0, kMaxCanId, p.responseId);
    r.flag(ecu, "extendedIds", path, p.extendedIds);
    // Without the key the form follows from the identifiers: 0x7E0 and 0x7E8 fit in 11 bits and
    // stay standard, while a single one above 0x7FF makes the ECU use extended identifiers. A
    // value given in the script is not overruled.
    if (!ecu.contains("extendedIds"))
        p.extendedIds = p.requestId > 0x7FF || p.responseId > 0x7FF;
    const QJsonValue functional = ecu.value("functionalIds");
    if (!functional.isUndefined()) {
        if (!functional.isArray())
            return r.fail(path + ".functionalIds", "not an array");
        // A given list replaces the default identifiers instead of adding to them, so an empty
        // array leaves none.
        p.functionalIds.clear();
        for (const QJsonValue& v : functional.toArray()) {
            int64_t id = 0;
            if (!r.numberOf(v, path + ".functionalIds", 0, kMaxCanId, id))
                return false;
            p.functionalIds.push_back(uint32_t(id));
        }
    }
    // An absent flowControl turns into an empty object, so the reads below find no keys and keep
    // their defaults. The timing object below works the same way.
    const QJsonObject fc = ecu.value("flowControl").toObject();
    const std::string fcPath = path + ".flowControl";
    r.field(fc, "blockSize", fcPath, 0, 255, p.blockSize);
    r.field(fc, "stMin", fcPath, 0, 255, p.stMin);
    r.field(fc, "waitFrames", fcPath, 0, 1000, p.waitFrames);
    r.field(fc, "waitIntervalMs", fcPath, 0, kMaxMs, p.waitIntervalMs);
    r.flag(fc, "overflow", fcPath, p.overflow);
    r.field(fc, "maxReceiveLength", fcPath, 1, kMaxMessage, p.maxReceiveLength);
    const QJsonObject timing = ecu.value("timing").toObject();
    r.field(timing, "nBsMs", path + ".timing", 1, kMaxMs, p.nBsMs);
    r.field(timing, "nCrMs", path + ".timing", 1, kMaxMs, p.nCrMs);
    r.flag(timing, "busyWhilePending", path + ".timing", p.busyWhilePending);
    return r.ok();
}

// Adds the script's security levels to the server configuration. The loop also watches ok(),
// because the reads of a level's fields record a failure without leaving the loop themselves.
bool readSecurity(Reader& r, const QJsonObject& security, const std::string& path, UdsServerConfig& c) {
    r.field(security, "maxAttempts", path, 1, 255, c.maxAttempts);
    r.field(security, "lockoutMs", path, 0, kMaxMs, c.lockoutMs);
    const QJsonObject levels = security.value("levels").toObject();
    for (auto it = levels.begin(); it != levels.end() && r.ok(); ++it) {
        const std::string levelPath = path + ".levels." + it.key().toStdString();
        bool ok = false;
        // Base 0 lets the prefix decide, unlike the DID and PID keys, which are always
        // hexadecimal: "11" is level 11 here, and "0x11" is level 17. Even numbers are refused, as
        // they are the sub-functions that send the key.
        const int64_t level = it.key().toLongLong(&ok, 0); // decimal, or hexadecimal with 0x
        if (!ok || level < 1 || level > 0x7D || level % 2 == 0)
            return r.fail(levelPath, "a level is an odd seed sub-function from 1 to 0x7D");
        const QJsonObject o = it.value().toObject();
        SecurityLevel s;
        // Preset to the default name, so an absent key passes the comparison below and s.algorithm
        // keeps its initial value.
        std::string algorithm = "GenerateKeyEx";
        r.text(o, "algorithm", levelPath, algorithm);
        if (algorithm == "CustomU32")
            s.algorithm = KeyAlgorithm::CustomU32;
        else if (algorithm != "GenerateKeyEx")
            return r.fail(levelPath + ".algorithm", "not GenerateKeyEx or CustomU32");
        if (o.contains("seed") && !r.bytes(o.value("seed"), levelPath + ".seed", s.seed))
            return false;
        // An empty seed is let through for CustomU32; only a seed that is present must have
        // exactly 4 bytes.
        if (s.algorithm == KeyAlgorithm::CustomU32 && !s.seed.empty() && s.seed.size() != 4)
            return r.fail(levelPath + ".seed", "CustomU32 needs a 4-byte seed");
        r.text(o, "variant", levelPath, s.variant);
        r.field(o, "keyLevel", levelPath, -1, 255, s.keyLevel);
        std::string order;
        r.text(o, "seedOrder", levelPath, order);
        s.seedLittleEndian = order == "little";
        // text() leaves the string alone when the key is absent, so without this a seedOrder of
        // "little" would carry over to a missing keyOrder.
        order.clear();
        r.text(o, "keyOrder", levelPath, order);
        s.keyLittleEndian = order == "little";
        c.securityLevels[uint8_t(level)] = s;
    }
    return r.ok();
}

// Reads one scripted rule. The request is the one required key: bytes() fails when it is absent,
// while the others fall back to defaults.
bool readRule(Reader& r, const QJsonObject& o, const std::string& path, ScriptRule& rule) {
    if (!r.bytes(o.value("request"), path + ".request", rule.request))
        return false;
    r.flag(o, "exact", path, rule.exact);
    r.field(o, "count", path, -1, 1000000, rule.count);
    r.flag(o, "noResponse", path, rule.noResponse);
    Answer& a = rule.answer;
    if (o.contains("response") && !r.bytes(o.value("response"), path + ".response", a.response))
        return false;
    if (o.contains("nrc")) {
        uint8_t nrc = 0;
        r.field(o, "nrc", path, 0, 255, nrc);
        // Comes after the response was read, so nrc wins when both are given. The request 22 F1 A0
        // with nrc 0x31 gives 7F 22 31; an empty request puts 0 in place of the service byte.
        a.response = {0x7F, rule.request.empty() ? uint8_t(0) : rule.request[0], nrc};
    }
    // Pads whichever answer stands by now, a negative one included. With 62 F1 A0 and fillTo 6 the
    // bytes 03 04 05 are added; the pattern is the index modulo 256, so index 256 holds 00 again.
    // A fillTo at or below the present length changes nothing.
    int64_t fillTo = 0;
    r.number(o, "fillTo", path, 0, kMaxFill, fillTo);
    // Filled with a counting pattern, so a receiver can check every byte.
    for (size_t i = a.response.size(); i < size_t(fillTo); ++i)
        a.response.push_back(uint8_t(i));
    r.field(o, "pending", path, 0, 10000, a.pendingCount);
    r.field(o, "pendingIntervalMs", path, 0, kMaxMs, a.pendingIntervalMs);
    r.field(o, "delayMs", path, 0, kMaxMs, a.delayMs);
    r.field(o, "wrongSnAtCf", path, 0, 1 << 24, a.wrongSnAtCf);
    r.field(o, "stopAfterCfs", path, -1, 1 << 24, a.stopAfterCfs);
    for (const QJsonValue& v : o.value("staleBefore").toArray()) {
        std::vector<uint8_t> stale;
        if (!r.bytes(v, path + ".staleBefore", stale))
            return false;
        a.staleBefore.push_back(stale);
    }
    for (const QJsonValue& v : o.value("rawBefore").toArray()) {
        const QJsonObject raw = v.toObject();
        BusFrame frame;
        r.field(raw, "id", path + ".rawBefore", 0, kMaxCanId, frame.id);
        if (!r.bytes(raw.value("data"), path + ".rawBefore.data", frame.data))
            return false;
        // Up to 8 bytes each length is a classic frame, including 0. Above that only the CAN FD
        // steps count, so 12 passes and 13 does not.
        if (frame.data.size() > 64 || (frame.data.size() > 8 && !isValidFdLength(frame.data.size())))
            return r.fail(path + ".rawBefore.data", "not a CAN data length");
        // The frame's form is derived, not scripted: id 0x7E9 with 3 bytes gets neither flag, and
        // the same id with 12 bytes gets kFlagFd only.
        if (frame.id > 0x7FF)
            frame.flags |= kFlagExtended;
        if (frame.data.size() > 8)
            frame.flags |= kFlagFd;
        a.rawBefore.push_back(frame);
    }
    return r.ok();
}

// Stricter than the readers above: obd, pids and dtcs must have the right JSON type when present,
// or the script is refused.
bool readObd(Reader& r, const QJsonValue& value, const std::string& path, ObdEcuConfig& obd) {
    if (!value.isObject())
        return r.fail(path, "not an object");
    const QJsonObject o = value.toObject();
    r.text(o, "vin", path, obd.vin);
    // An empty VIN is accepted, which covers the absent key when obd.vin starts out empty.
    if (r.ok() && !obd.vin.empty() && obd.vin.size() != 17)
        return r.fail(path + ".vin", "a VIN has 17 characters");
    const QJsonValue pids = o.value("pids");
    if (!pids.isUndefined() && !pids.isObject())
        return r.fail(path + ".pids", "not an object");
    const QJsonObject pidObject = pids.toObject();
    for (auto it = pidObject.begin(); it != pidObject.end(); ++it) {
        const std::string pidPath = path + ".pids." + it.key().toStdString();
        int64_t pid = 0;
        std::vector<uint8_t> data;
        // The key is wrapped in a QJsonValue to go through the string branch of numberOf, so "0C"
        // and "0x0C" both mean PID 12. If a script holds both, the one visited later replaces the
        // other.
        if (!r.numberOf(QJsonValue(it.key()), pidPath, 0, 0xFF, pid) || !r.bytes(it.value(), pidPath, data))
            return false;
        obd.pids[uint8_t(pid)] = data;
    }
    const QJsonValue dtcs = o.value("dtcs");
    if (!dtcs.isUndefined() && !dtcs.isArray())
        return r.fail(path + ".dtcs", "not an array");
    for (const QJsonValue& v : dtcs.toArray()) {
        int64_t code = 0;
        // The code is the plain 16-bit value. "0x0301" and "0301" are the same, but the JSON
        // number 301 is decimal and becomes 0x012D.
        if (!r.numberOf(v, path + ".dtcs", 0, 0xFFFF, code))
            return false;
        obd.dtcs.push_back(uint16_t(code));
    }
    return r.ok();
}

bool readEcu(Reader& r, const QJsonObject& bus, const QJsonObject& o, const std::string& path, EcuSpec& spec) {
    // The path, such as ecus[0], serves as the name when the script gives none.
    spec.name = path;
    r.text(o, "name", path, spec.name);
    if (!readTransport(r, bus, o, path, spec.transport))
        return false;
    UdsServerConfig& c = spec.server;
    // The same timing object that readTransport used; here the server's keys are taken from it.
    const QJsonObject timing = o.value("timing").toObject();
    r.field(timing, "s3Ms", path + ".timing", 1, kMaxMs, c.s3Ms);
    r.field(timing, "p2Ms", path + ".timing", 0, 0xFFFF, c.p2Ms);
    // The limit is 0xFFFF times 10, since UDS reports P2* as a 16-bit count of 10 ms steps.
    r.field(timing, "p2StarMs", path + ".timing", 0, 655350, c.p2StarMs);
    if (o.contains("sessions")) {
        // As with functionalIds, a sessions key replaces the default list.
        c.sessions.clear();
        for (const QJsonValue& v : o.value("sessions").toArray()) {
            int64_t s = 0;
            if (!r.numberOf(v, path + ".sessions", 1, 0x7F, s))
                return false;
            c.sessions.push_back(uint8_t(s));
        }
    }
    const QJsonObject dids = o.value("dids").toObject();
    for (auto it = dids.begin(); it != dids.end(); ++it) {
        const std::string didPath = path + ".dids." + it.key().toStdString();
        int64_t id = 0;
        if (!r.numberOf(QJsonValue(it.key()), didPath, 0, 0xFFFF, id))
            return false;
        const QJsonObject d = it.value().toObject();
        DataIdentifier did;
        if (d.contains("data") && !r.bytes(d.value("data"), didPath + ".data", did.data))
            return false;
        // Read after data, so ascii wins when a DID has both.
        if (d.contains("ascii")) {
            const std::string ascii = d.value("ascii").toString().toStdString();
            did.data.assign(ascii.begin(), ascii.end());
        }
        r.flag(d, "writable", didPath, did.writable);
        r.field(d, "writeLevel", didPath, 0, 0x7D, did.writeLevel);
        c.dids[uint16_t(id)] = did;
    }
    if (o.contains("security") && !readSecurity(r, o.value("security").toObject(), path + ".security", c))
        return false;
    const QJsonArray rules = o.value("rules").toArray();
    // Rules keep their order from the script, and the index in the path tells which one failed, as
    // in ecus[0].rules[2].
    for (int i = 0; i < rules.size() && r.ok(); ++i) {
        ScriptRule rule;
        if (readRule(r, rules.at(i).toObject(), path + ".rules[" + std::to_string(i) + "]", rule))
            c.rules.push_back(std::move(rule));
    }
    // The presence of the key decides: even an empty obd object sets spec.obd and so gives the ECU
    // an OBD responder.
    if (r.ok() && o.contains("obd")) {
        ObdEcuConfig obd;
        if (!readObd(r, o.value("obd"), path + ".obd", obd))
            return false;
        spec.obd = std::move(obd);
    }
    return r.ok();
}

} // namespace

// Collects into a local, so bytes is unchanged on failure. Separators are skipped anywhere, even
// inside a pair: "6 2" gives 62. A 0x prefix fails on the x.
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    // The first digit of an unfinished pair, or -1 when none is waiting. For "62" it holds 6, then
    // 6 << 4 | 2 gives 0x62.
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == ',')
            continue;
        int v;
        if (ch >= '0' && ch <= '9')
            v = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
        else
            return false;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    // A digit is left without its partner, so the count of digits was odd.
    if (high >= 0)
        return false;
    bytes = std::move(out);
    return true;
}

// On failure script keeps its former content and error, which may be null, gets the reason.
bool parseEcuScript(const std::string& jsonText, EcuScript& script, std::string* error) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(jsonText), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        if (error)
            *error = "not a JSON object: " + parseError.errorString().toStdString() + " at offset " +
                     std::to_string(parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    Reader r(error);
    EcuScript result;
    r.field(root, "device", "", 0, 15, result.device);
    r.field(root, "channel", "", 0, 31, result.channel);
    const QJsonObject bus = root.value("bus").toObject();
    const QJsonValue ecus = root.value("ecus");
    if (!ecus.isArray() || ecus.toArray().isEmpty())
        return r.fail("ecus", "an array of at least one ECU is needed");
    for (int i = 0; i < ecus.toArray().size() && r.ok(); ++i) {
        EcuSpec spec;
        if (readEcu(r, bus, ecus.toArray().at(i).toObject(), "ecus[" + std::to_string(i) + "]", spec))
            result.ecus.push_back(std::move(spec));
    }
    // Also catches a bad device or channel: those reads only mark the Reader, and the loop above
    // then does not run at all.
    if (!r.ok())
        return false;
    script = std::move(result);
    return true;
}

bool loadEcuScript(const std::string& path, EcuScript& script, std::string* error) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = path + ": " + file.errorString().toStdString();
        return false;
    }
    // Parsing reports into its own string so the file's path can go in front, giving a message
    // like "path: ecus[0].requestId: not a number".
    std::string inner;
    if (parseEcuScript(file.readAll().toStdString(), script, &inner))
        return true;
    if (error)
        *error = path + ": " + inner;
    return false;
}

std::vector<std::shared_ptr<EcuNode>> buildEcuNodes(const EcuScript& script,
                                                    std::vector<std::shared_ptr<UdsServer>>* servers) {
    std::vector<std::shared_ptr<EcuNode>> nodes;
    for (const EcuSpec& spec : script.ecus) {
        auto server = std::make_shared<UdsServer>(spec.server);
        // Appends without clearing, so entries already in the caller's vector stay in front.
        if (servers)
            servers->push_back(server);
        // The handler holds a shared_ptr, so the server lives as long as the node even when the
        // caller took no servers. A caller that did shares the very same object with the node.
        RequestHandler handler = [server](const EcuRequest& r) { return server->handle(r); };
        if (spec.obd) {
            auto obd = std::make_shared<ObdResponder>(*spec.obd);
            handler = [server, obd](const EcuRequest& r) {
                // The test for an empty request must come first, as r.data[0] would otherwise read
                // past the end. Empty requests and those outside the OBD services go to the UDS
                // server.
                return !r.data.empty() && ObdResponder::isObdService(r.data[0]) ? obd->handle(r) : server->handle(r);
            };
        }
        nodes.push_back(std::make_shared<EcuNode>(spec.name, spec.transport, std::move(handler)));
    }
    return nodes;
}

} // namespace EcuSim
