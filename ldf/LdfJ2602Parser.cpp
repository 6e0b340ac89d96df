/*
 * Adds the SAE J2602 rules to the LIN parser, centred on each slave's response tolerance. The
 * tolerance is read from the node block into the node's attributes, copied to the frames that
 * slave publishes, and used to stretch the response time that sets minimum periods and is compared
 * with schedule delays. Node attributes therefore have to be read before frames are checked or
 * timed. Doubtful ids, NADs and tolerances only draw warnings, whereas a missing publisher,
 * configurable frame or response error signal makes the method concerned return false.
 */
#include "ldf/LdfJ2602Parser.h"

#include "common/log/HxLog.h"

#include <QRegularExpression>

#include <algorithm>

namespace Common {

namespace {
std::string u8(const QString& text) { return text.toStdString(); }
// Has to equal the initial responseTolerancePct in LdfNodeAttributes: the messages below print
// this constant, but a node without a readable tolerance keeps the value set there.
constexpr double kDefaultTolerancePct = 40.0;
} // namespace

LdfJ2602Parser::LdfJ2602Parser(QObject* parent) : LdfParser(parent) {}

// Looks at the node's own protocol text, not the file's, so one file can mix J2602 slaves with
// others.
bool LdfJ2602Parser::isDialectNode(const LdfNode& node) {
    return node.attributes.linProtocol.contains(QLatin1String("J2602"), Qt::CaseInsensitive);
}

// An unknown publisher yields a default node, whose tolerance is 40%. Callers that must refuse
// such a frame look the slave up themselves.
LdfNode LdfJ2602Parser::publishingSlave(const LdfFrame& frame) const {
    return ldfData.slaves.value(frame.publisher, LdfNode());
}

// Adds 5 ms to ten bits per data byte, then stretches the sum by the tolerance. With 8 bytes at
// 19.2 kbps that is about 4.17 + 5 = 9.17 ms, and 40% more gives about 12.83 ms. The speed must
// not be zero, as it is a divisor.
double LdfJ2602Parser::frameResponseTimeMs(const LdfFrame& frame) const {
    if (isMasterName(frame.publisher))
        return 0.0;
    const double bitTimeMs = 1000.0 / (ldfData.linSpeedKbps * 1000.0);
    const double t = (frame.length * 10) * bitTimeMs + 5.0;
    double tolerance = publishingSlave(frame).attributes.responseTolerancePct;
    // Keeps a zero or negative tolerance, which validation only warns about, from removing the
    // margin or shortening the time.
    if (tolerance <= 0.0)
        tolerance = kDefaultTolerancePct;
    return tolerance / 100.0 * t + t;
}

// The prefix must stay the same as the one parseProtocolNodeAttributes looks for.
bool LdfJ2602Parser::readsOwnAttribute(const LdfNode&, const QString& head) const {
    return head.startsWith(QLatin1String("response_tolerance")); // on any node
}

bool LdfJ2602Parser::parseProtocolNodeAttributes(const QString& nodeBlock, LdfNode& node) {
    // Only a J2602 node keeps its tolerance, but one that does not read is
    // named on any node: the file writes a value no reader takes.
    const bool dialect = isDialectNode(node);
    // Other nodes leave early when the word is absent. A J2602 node goes on even then, to reach
    // the warning about the missing parameter at the end.
    if (!dialect && !nodeBlock.contains(QLatin1String("response_tolerance")))
        return true;
    // The unit is required: "response_tolerance = 40 %" captures 40, while the same text without
    // "%" does not match.
    static const QRegularExpression pattern(QStringLiteral("^response_tolerance ?= ?(\\S+?) ?%$"));
    // Each statement is looked at: a damaged one is named wherever it
    // stands, and the first that reads gives the tolerance.
    bool written = false;
    bool read = false;
    QStringList damaged;
    for (const LdfStatement& s : nodeBlockStatements(nodeBlock)) {
        if (!s.head.startsWith(QLatin1String("response_tolerance")))
            continue; // only this statement is the dialect's: no other is matched
        const QRegularExpressionMatch match = pattern.match(s.head);
        // One holding a quote, or whose ";" is missing, is named by the reader.
        const bool namedAlready =
            s.ending != LdfStatement::End::Terminator || s.loneQuote || s.head.contains(QLatin1Char('"'));
        // Skipped before written is set, so a J2602 node with no other tolerance statement still
        // gets the closing warning that the default applies.
        if (!match.hasMatch() && namedAlready)
            continue;
        written = true;
        if (!match.hasMatch()) {
            damaged << s.head; // its number or unit lost: named here
            continue;
        }
        // One whose number does not read is named by the reader, on any
        // node (unless named already), and keeps the default.
        if (!dialect) {
            // The result is dropped, since the node is not J2602 and its tolerance stays as it
            // was.
            if (!namedAlready)
                readReal(match.captured(1), s.head);
            continue;
        }
        // Read even after a tolerance has been accepted, so that a bad number in a later statement
        // is still noticed; only the first good one is stored.
        const std::optional<double> tolerance = readReal(match.captured(1), s.head);
        if (tolerance && !read) {
            node.attributes.responseTolerancePct = *tolerance;
            read = true;
        }
    }
    // Waits for the end of the loop because only then is it known whether the default applies.
    for (const QString& head : damaged) {
        if (read)
            logWarning("Invalid attribute of node {} skipped: {}", u8(node.name), u8(head));
        else
            logWarning("Invalid attribute of node {} skipped, using default {:.1f}%: {}", u8(node.name),
                       kDefaultTolerancePct, u8(head));
    }
    if (written)
        return true;
    if (dialect && !protocolStandsIn(node))
        logWarning("J2602 node {} missing required response_tolerance parameter, using default {:.1f}%",
                   u8(node.name), kDefaultTolerancePct);
    return true;
}

// Refuses a slave frame whose publisher is not a known slave, and otherwise copies that slave's
// tolerance to the frame. Master frames keep their initial value.
bool LdfJ2602Parser::checkFramePublisher(const QString&, LdfFrame& frame) {
    if (isMasterName(frame.publisher))
        return true;
    const auto slave = ldfData.slaves.constFind(frame.publisher);
    if (slave == ldfData.slaves.constEnd()) {
        logError("Publisher node '{}' not found for frame '{}'", u8(frame.publisher), u8(frame.name));
        return false;
    }
    frame.responseTolerancePct = slave->attributes.responseTolerancePct;
    return true;
}

// The product id check covers every node; the rest is for J2602 slaves only. NAD and tolerance
// faults are warnings, but from the configurable frames on, the first failure logs an error and
// returns false.
bool LdfJ2602Parser::validateNodeAttributes(LdfNode& node) {
    checkProductIdRanges(node, 0xFFFF);
    if (!isDialectNode(node) || protocolStandsIn(node) || node.role != LdfNode::Slave)
        return true;
    const LdfNodeAttributes& a = node.attributes;
    const std::string name = u8(node.name);
    if (a.configuredNad < 0x60 || a.configuredNad > 0x6F)
        logWarning("J2602 slave node {} has invalid NAD 0x{:02X} (must be 0x{:02X}-0x{:02X})", name, a.configuredNad,
                   0x60, 0x6F);
    if (a.initialNad != a.configuredNad)
        logWarning("J2602 slave node {} initial NAD (0x{:02X}) must equal configured NAD (0x{:02X})", name,
                   a.initialNad, a.configuredNad);
    // The value is not corrected here: one above 100 is still used as it stands by
    // frameResponseTimeMs.
    if (a.responseTolerancePct <= 0.0 || a.responseTolerancePct > 100.0)
        logWarning("J2602 slave node {} has invalid response tolerance {:.1f}% (must be 0-100)", name,
                   a.responseTolerancePct);

    if (a.configurableFrames.isEmpty()) {
        logError("J2602 slave node {} must have configurable frames defined", name);
        return false;
    }
    for (const QString& frameName : a.configurableFrames) {
        const auto frame = ldfData.frames.constFind(frameName);
        if (frame == ldfData.frames.constEnd()) {
            logError("Configurable frame {} not found for node {}", u8(frameName), name);
            return false;
        }
        // Publishing the frame is enough, and so is subscribing to a single one of its signals.
        bool involved = frame->publisher == node.name;
        for (const LdfSignal& signal : frame->frameSignals)
            involved = involved || signal.subscribers.contains(node.name);
        if (!involved) {
            logError("Node {} neither publishes nor subscribes to configurable frame {}", name, u8(frameName));
            return false;
        }
    }

    if (a.responseErrorSignal.isEmpty()) {
        logError("J2602 slave node {} must define response_error signal", name);
        return false;
    }
    // One frame carrying the signal is enough; diagnostic frames are not searched.
    for (const LdfFrame& frame : ldfData.frames)
        if (frame.frameSignals.contains(a.responseErrorSignal))
            return true;
    logError("Response error signal {} not found in any frame for node {}", u8(a.responseErrorSignal), name);
    return false;
}

// Always returns true, so an unusual id or tolerance is logged but never rejects the frame.
bool LdfJ2602Parser::checkFrameLimits(LdfFrame& frame) {
    const bool byMaster = isMasterName(frame.publisher);
    // Tested first because 0x00 lies outside both slave ranges and would otherwise draw the
    // warning below. Ids 0x30 to 0x37 fall between the ranges and do draw it.
    if (!byMaster && frame.id == 0x00) {
        logInfo("Slave frame {} using relative ID 0x00 (will be configured at runtime)", u8(frame.name));
    } else if (!byMaster && !((frame.id >= 0x20 && frame.id <= 0x2F) || (frame.id >= 0x38 && frame.id <= 0x3B))) {
        logWarning("J2602 slave frame {} has ID 0x{:02X} outside recommended range (0x{:02X}-0x{:02X} or "
                   "0x{:02X}-0x{:02X})",
                   u8(frame.name), frame.id, 0x20, 0x2F, 0x38, 0x3B);
    } else if (byMaster && frame.id > 0x3F) {
        logWarning("J2602 master frame {} has ID 0x{:02X} outside recommended range (<=0x{:02X})", u8(frame.name),
                   frame.id, 0x3F);
    }
    if (!byMaster) {
        const double tolerance = publishingSlave(frame).attributes.responseTolerancePct;
        if (tolerance <= 0.0 || tolerance > 100.0)
            logWarning("Response tolerance {:.1f}% for frame {} is outside recommended range ({:.1f}%-{:.1f}%)",
                       tolerance, u8(frame.name), 0.0, 100.0);
    }
    return true;
}

bool LdfJ2602Parser::checkScheduleTable(LdfScheduleTable& table) {
    for (const LdfScheduleEntry& entry : table.entries) {
        // Command entries have no frame name and so no response time to compare.
        if (entry.frameName.isEmpty())
            continue;
        const auto frame = ldfData.frames.constFind(entry.frameName);
        // Names that are not ordinary frames, such as sporadic or event triggered ones, are passed
        // over, as are master frames, whose response time is 0.
        if (frame == ldfData.frames.constEnd() || isMasterName(frame->publisher))
            continue;
        const double responseTime = frameResponseTimeMs(frame.value());
        // With the 12.83 ms of the example above, a 10 ms delay is warned about and 15 ms is not;
        // the table is left unchanged.
        if (entry.delayMs < responseTime)
            logWarning("Frame {} in table {} has delay ({:.1f} ms) less than response time ({:.1f} ms)",
                       u8(entry.frameName), u8(table.name), entry.delayMs, responseTime);
    }
    return true;
}

bool LdfJ2602Parser::applyFrameTiming(LdfFrame& frame) {
    if (isMasterName(frame.publisher))
        return true;
    const auto slave = ldfData.slaves.constFind(frame.publisher);
    // Checked here because frameResponseTimeMs would quietly use a default node for an unknown
    // publisher.
    if (slave == ldfData.slaves.constEnd()) {
        logError("Publisher node '{}' not found for frame '{}'", u8(frame.publisher), u8(frame.name));
        return false;
    }
    // Only raises the period: 5 ms becomes about 12.83 ms for that example frame, while 20 ms
    // stays.
    frame.periodMs = std::max(frame.periodMs, frameResponseTimeMs(frame));
    frame.responseTolerancePct = slave->attributes.responseTolerancePct;
    return true;
}

void LdfJ2602Parser::applyEventTriggeredFrameTiming(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) {
    if (!isMasterName(frame.publisher))
        frame.periodMs = std::max(frameResponseTimeMs(frame), frame.periodMs);
    // Runs for master frames too, and after the raise, so it sees a slave frame's period with the
    // response time already applied.
    applyCollisionTablePeriod(frame, eventFrame);
}

void LdfJ2602Parser::logProtocolSummary() const {
    int broadcastFrames = 0;
    for (const LdfFrame& frame : ldfData.frames)
        if (frame.id >= 0x38 && frame.id <= 0x3B)
            ++broadcastFrames;
    logInfo("J2602 Specific Configuration:");
    // A fixed figure, not the speed of the loaded file, which is in linSpeedKbps.
    logInfo("  Standard Baud Rate: {:.1f} kbps", 19.2);
    logInfo("  Broadcast Frames: {}", broadcastFrames);
}

void LdfJ2602Parser::logNodeSummary() const {
    LdfParser::logNodeSummary();
    for (const LdfNode& slave : ldfData.slaves) {
        logInfo("    Response Tolerance: {:.1f}%", slave.attributes.responseTolerancePct);
        logInfo("    Configurable Frames: {}", slave.attributes.configurableFrames.size());
    }
}

} // namespace Common
