/*
 * Adds the ISO 17987 checks and timing to the LIN parser through its overrides. Fault state
 * signals are read into the node's attributes, and validation then warns about doubtful values and
 * resets timeouts that are out of range. Frame checks are stricter: the first broken rule logs an
 * error and returns false. Slave frame periods are raised to a response time built from line speed
 * and the publishing slave's attributes, so those attributes must be settled before the timing
 * methods run.
 */
#include "ldf/LdfISO17987Parser.h"

#include "common/log/HxLog.h"

#include <QRegularExpression>

#include <algorithm>

namespace Common {

namespace {
std::string u8(const QString& text) { return text.toStdString(); }
// Both bounds are inclusive and serve the configured and the initial NAD. A NAD still at its
// default of 0 lies below them and is warned about.
constexpr int32_t kNadMin = 0x01;
constexpr int32_t kNadMax = 0x7E;
} // namespace

LdfISO17987Parser::LdfISO17987Parser(QObject* parent)
    : LdfParser(parent), p2MaxMs(50.0), p2StarMaxMs(5000.0), p3MaxMs(5000.0) {}

// Matches the name anywhere in the node's own protocol text, so "iso17987:2015" counts. The text
// must already be in linProtocol when the methods below ask.
bool LdfISO17987Parser::isDialectNode(const LdfNode& node) {
    return node.attributes.linProtocol.contains(QLatin1String("ISO17987"), Qt::CaseInsensitive);
}

// An unknown publisher yields a default node, so its timing falls back to a 5 ms time base, no
// jitter and 50 ms P2_min.
LdfNode LdfISO17987Parser::publishingSlave(const LdfFrame& frame) const {
    return ldfData.slaves.value(frame.publisher, LdfNode());
}

// Counts ten bits per data byte, then adds the slave's time base, jitter and P2_min. With 8 bytes
// at 19.2 kbps, 80 bits take about 4.17 ms, and the default attributes add 55 ms, giving about
// 59.17 ms. The speed must not be zero, as it is a divisor.
double LdfISO17987Parser::frameResponseTimeMs(const LdfFrame& frame) const {
    if (isMasterName(frame.publisher))
        return 0.0;
    const LdfNode slave = publishingSlave(frame);
    const double bitTimeMs = 1000.0 / (ldfData.linSpeedKbps * 1000.0);
    return (frame.length * 10) * bitTimeMs + (slave.timeBaseMs + slave.jitterMs + slave.attributes.p2MinMs);
}

// Uses the same node test and prefix as parseProtocolNodeAttributes; change them together, or the
// two disagree about which statements belong to this dialect.
bool LdfISO17987Parser::readsOwnAttribute(const LdfNode& node, const QString& head) const {
    return isDialectNode(node) && head.startsWith(QLatin1String("fault_state_signals"));
}

bool LdfISO17987Parser::parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node) {
    if (!isDialectNode(node))
        return true;
    // Takes names parted by commas or spaces: "fault_state_signals = A, B" gives A and B. Any
    // other character, such as a quote, makes the statement a damaged one.
    static const QRegularExpression pattern(QStringLiteral("^fault_state_signals ?= ?([\\w ,]+)$"));
    static const QRegularExpression separator(QStringLiteral("[, ]+"));
    // Each statement is looked at: a damaged one is named wherever it
    // stands, and the first that reads gives the signals.
    bool written = false;
    bool read = false;
    QStringList damaged;
    for (const LdfStatement& s : nodeBlockStatements(nodeBlock)) {
        if (!s.head.startsWith(QLatin1String("fault_state_signals")))
            continue; // only this statement is the dialect's: no other is matched
        written = true;
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (!match.hasMatch()) {
            damaged << s.head;
            continue;
        }
        // A later statement that also matches is ignored, not merged with the first.
        if (read)
            continue;
        read = true;
        for (const QString& name : match.captured(1).split(separator, Qt::SkipEmptyParts))
            node.attributes.faultStateSignals << name;
    }
    // Reported only after the loop, because the wording depends on whether some statement, perhaps
    // a later one, gave the signals.
    for (const QString& head : damaged) {
        if (read)
            logWarning("Invalid attribute of node {} skipped: {}", u8(node.name), u8(head));
        else
            logWarning("Invalid attribute of node {} skipped, no fault state signals kept: {}", u8(node.name),
                       u8(head));
    }
    // A damaged statement also counts as written, so it does not draw this second warning.
    if (!written && !protocolStandsIn(node))
        logWarning("ISO17987 node {} does not have fault_state_signals configured", u8(node.name));
    return true;
}

// Returns true in every case: problems are logged or corrected, never a reason to refuse the node.
// The first two checks apply to nodes of any protocol, so they stand before the early return.
bool LdfISO17987Parser::validateNodeAttributes(LdfNode& node) {
    checkProductIdRanges(node, 0xFFFF);
    skipUnknownConfigurableFrames(node);
    if (!isDialectNode(node) || protocolStandsIn(node))
        return true;
    LdfNodeAttributes& a = node.attributes;
    const std::string name = u8(node.name);

    if (a.configuredNad < kNadMin || a.configuredNad > kNadMax)
        logWarning("Node {} has NAD 0x{:02X} outside recommended range [0x{:02X}, 0x{:02X}]", name, a.configuredNad,
                   kNadMin, kNadMax);
    if (a.initialNad < kNadMin || a.initialNad > kNadMax)
        logWarning("Node {} initial NAD 0x{:02X} out of range [0x{:02X}, 0x{:02X}]", name, a.initialNad, kNadMin,
                   kNadMax);

    if (!a.responseErrorSignal.isEmpty()) {
        const LdfSignal* found = nullptr;
        // Stops at the first frame, in name order, that carries the signal, and the width check
        // uses that frame's copy. Diagnostic frames are not searched.
        for (const LdfFrame& frame : ldfData.frames) {
            const auto signal = frame.frameSignals.constFind(a.responseErrorSignal);
            if (signal != frame.frameSignals.constEnd()) {
                found = &signal.value();
                break;
            }
        }
        if (!found)
            logWarning("Response error signal {} not found in frames for node {}", u8(a.responseErrorSignal), name);
        else if (found->size != 1)
            logWarning("Response error signal {} should be 1 bit in node {}", u8(a.responseErrorSignal), name);
    }

    for (const QString& signalName : a.faultStateSignals) {
        bool carried = false;
        for (const LdfFrame& frame : ldfData.frames)
            carried = carried || frame.frameSignals.contains(signalName);
        if (!carried)
            logWarning("Fault state signal {} not found in frames for node {}", u8(signalName), name);
    }

    // The limits themselves are accepted. The reset matters beyond the log, since P2_min is a term
    // of frameResponseTimeMs and would otherwise stretch the periods derived from it.
    if (a.p2MinMs < 0.0 || a.p2MinMs > 100.0) {
        logWarning("ISO17987 node {} P2_min {:.1f} ms out of range [{:.1f}, {:.1f}], using default ({:.1f} ms)", name,
                   a.p2MinMs, 0.0, 100.0, 50.0);
        a.p2MinMs = 50.0;
    }
    if (a.stMinMs < 0.0 || a.stMinMs > 100.0) {
        logWarning("ISO17987 node {} ST_min {:.1f} ms out of range [{:.1f}, {:.1f}], using default ({:.1f} ms)", name,
                   a.stMinMs, 0.0, 100.0, 0.0);
        a.stMinMs = 0.0;
    }
    // Unlike P2_min and ST_min, zero is out of range here and becomes 1000 ms, as it does for
    // N_Cr_timeout below.
    if (a.nAsTimeoutMs <= 0.0 || a.nAsTimeoutMs > 360000.0) {
        logWarning("ISO17987 node {} N_As_timeout {:.1f} ms out of range (0, {:.1f}], using default ({:.1f} ms)", name,
                   a.nAsTimeoutMs, 360000.0, 1000.0);
        a.nAsTimeoutMs = 1000.0;
    }
    if (a.nCrTimeoutMs <= 0.0 || a.nCrTimeoutMs > 360000.0) {
        logWarning("ISO17987 node {} N_Cr_timeout {:.1f} ms out of range (0, {:.1f}], using default ({:.1f} ms)", name,
                   a.nCrTimeoutMs, 360000.0, 1000.0);
        a.nCrTimeoutMs = 1000.0;
    }
    return true;
}

bool LdfISO17987Parser::checkFrameLimits(LdfFrame& frame) {
    const bool byMaster = isMasterName(frame.publisher);
    const std::string name = u8(frame.name);
    bool configurable = false;
    // A listing by any slave counts, not only by the publisher.
    for (const LdfNode& slave : ldfData.slaves)
        configurable = configurable || slave.attributes.configurableFrames.contains(frame.name);

    if (byMaster && frame.id > 0x3F) {
        logError("Master frame {} has invalid ID 0x{:02X} (must be <= 0x{:02X})", name, frame.id, 0x3F);
        return false;
    }
    // A slave frame with id 0x10 is refused unless some slave lists it as configurable; 0x20
    // passes either way.
    if (!byMaster && !configurable && (frame.id < 0x20 || frame.id > 0x3F)) {
        logError("Slave frame {} has invalid ID 0x{:02X} (must be 0x{:02X}-0x{:02X} or configurable)", name, frame.id,
                 0x20, 0x3F);
        return false;
    }
    if (frame.id == 0x3C && !byMaster) {
        logError("Diagnostic master request frame {} must be published by master", name);
        return false;
    }
    if (frame.id == 0x3D && byMaster) {
        logError("Diagnostic slave response frame {} cannot be published by master", name);
        return false;
    }
    if (frame.length > 8) {
        logError("ISO17987 frame {} exceeds maximum length of {} bytes", name, 8);
        return false;
    }
    for (const LdfSignal& signal : frame.frameSignals) {
        // LdfSignal holds its raw value in 64 bits, so a wider signal could not be represented.
        if (signal.size > 64) {
            logError("Signal {} exceeds maximum length of {} bits", u8(signal.name), 64);
            return false;
        }
    }
    // Longer frames have already been refused above, so this catches diagnostic frames shorter
    // than 8 bytes.
    if ((frame.id == 0x3C || frame.id == 0x3D) && frame.length != 8) {
        logError("ISO17987 diagnostic frame {} must be {} bytes", name, 8);
        return false;
    }
    return true;
}

bool LdfISO17987Parser::checkScheduleTable(LdfScheduleTable&) { return true; }

bool LdfISO17987Parser::applyFrameTiming(LdfFrame& frame) {
    if (isMasterName(frame.publisher))
        return true;
    // The period is only ever raised here: 20 ms becomes about 59.17 ms in the example above,
    // while 100 ms stays.
    frame.periodMs = std::max(frame.periodMs, frameResponseTimeMs(frame));
    // Comes after the raise on purpose: a slave's diagnostic frame gets 10 ms whatever its
    // response time is.
    if (frame.type == LdfFrame::Diagnostic)
        frame.periodMs = 10.0;
    return true;
}

void LdfISO17987Parser::applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) {
    if (!isMasterName(frame.publisher)) {
        frame.periodMs = std::max(frameResponseTimeMs(frame), frame.periodMs);
        // The 50 ms floor shows when the slave's own times are short: with P2_min 0 and the other
        // defaults, 8 bytes at 19.2 kbps need about 9.17 ms, and the period still becomes 50 ms.
        if (frame.inEventTriggeredFrame)
            frame.periodMs = std::max(frame.periodMs, p2MaxMs);
    }
    applyCollisionTablePeriod(frame, eventFrame);
}

void LdfISO17987Parser::logProtocolSummary() const {
    logInfo("ISO17987 Specific Configuration:");
    logInfo("  P2 Max Time: {:.1f} ms", p2MaxMs);
    logInfo("  P2* Max Time: {:.1f} ms", p2StarMaxMs);
    logInfo("  P3 Max Time: {:.1f} ms", p3MaxMs);
}

void LdfISO17987Parser::logNodeSummary() const {
    LdfParser::logNodeSummary();
    for (const LdfNode& slave : ldfData.slaves) {
        logInfo("    Supplier ID: 0x{:04X}", slave.attributes.supplierId);
        logInfo("    Function ID: 0x{:02X}", slave.attributes.functionId);
        logInfo("    Variant: 0x{:02X}", slave.attributes.variant);
        logInfo("    P2 min: {:.1f} ms", slave.attributes.p2MinMs);
    }
}

} // namespace Common
