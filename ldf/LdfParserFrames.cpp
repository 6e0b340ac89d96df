// Readers of Frames, Diagnostic_frames, Sporadic_frames,
// Event_triggered_frames and Schedule_tables, the timing pass and the node
// validation that closes a load. Patterns are matched against one statement
// whose blanks are collapsed to one (" ?" stands for any run of them).

#include "ldf/LdfParser.h"

#include "common/log/HxLog.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

// The comparison is exact, case included, and any other name gives Normal. That choice has an
// effect on timing: updatePeriods takes delays from Normal tables only, so a table recognised here
// as one of the four special kinds leaves the periods of its frames alone.
int32_t tableTypeFromName(const QString& name) {
    if (name == QLatin1String("ETFCollisionResolving"))
        return LdfScheduleTable::CollisionResolving;
    if (name == QLatin1String("InitTable"))
        return LdfScheduleTable::Init;
    if (name == QLatin1String("MasterReqTable"))
        return LdfScheduleTable::MasterRequest;
    if (name == QLatin1String("SlaveRespTable"))
        return LdfScheduleTable::SlaveResponse;
    return LdfScheduleTable::Normal;
}

// Called once for each entry that names the frame. maxPeriodMs becomes the largest delay met so
// far, while periodMs keeps the first one that is not zero: starting from zero, delays of 10, 20
// and 5 ms leave a maximum of 20 and a period of 10.
void updatePeriods(LdfFrame& frame, const LdfScheduleTable& table, double delayMs) {
    if (table.type != LdfScheduleTable::Normal)
        return;
    frame.maxPeriodMs = std::max(frame.maxPeriodMs, delayMs);
    // A period still at zero counts as not set yet. A delay of 0 therefore leaves it open for a
    // later entry to fill.
    if (std::fabs(frame.periodMs) < 1e-6)
        frame.periodMs = delayMs;
}

} // namespace

// Only the slaves are asked, so their attributes must have been read before parseFrames relies on
// the answer for an identifier above 0x3F.
bool LdfParser::isConfigurableFrame(const QString& frameName) const {
    for (const LdfNode& slave : ldfData.slaves)
        if (slave.attributes.configurableFrames.contains(frameName))
            return true;
    return false;
}

// Needs the master, the slaves and signalMap filled beforehand, since publishers and signals are
// looked up there. A head that does not read or an unknown publisher costs only its own frame. A
// bad identifier, a bad length, an unknown signal or too many signal bits returns false and ends
// the reading of the section, with the frames before it already stored.
bool LdfParser::parseFrames(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Frames"));
    if (!section) {
        logError("Frames section not found in LDF file");
        return false;
    }
    // The identifier is written (a blank one is a word deleted, as a
    // missing publisher is).
    static const QRegularExpression header(QStringLiteral("^(\\w+) ?: ?([^, ][^,]*?) ?, ?(\\w+)(?: ?, ?([^,]+?))?$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::EndStatement)) {
        // The groups are name, identifier, publisher and optional length: "F1: 0x10, M, 4" gives
        // F1, 0x10, M and 4. Identifier and length are matched loosely, so that one that is no
        // number still gets this far and is reported as such below.
        const QRegularExpressionMatch match = header.match(s.head);
        if (!s.isBlock() || !match.hasMatch()) {
            logWarning("Invalid frame definition skipped: {}", u8(s.head));
            continue;
        }
        LdfFrame frame;
        frame.name = match.captured(1);
        frame.publisher = match.captured(3);

        // The frame is left out of ldfData.frames, so a sporadic or event triggered frame that
        // lists it later does not find it and ends the load there.
        if (!isMasterName(frame.publisher) && !ldfData.slaves.contains(frame.publisher)) {
            logError("Publisher '{}' not found for frame '{}'", u8(frame.publisher), u8(frame.name));
            continue;
        }
        // An identifier or length that does not read is as unusable as one
        // too large: the frame cannot be placed on the bus.
        const std::optional<uint64_t> id = parseLdfUnsigned(match.captured(2));
        // The limit here is one byte, which keeps the cast below exact. The protocol's own limit
        // of 0x3F is tested further down, because a configurable frame may exceed it: 0x50 passes
        // here, 0x100 does not.
        if (!id || *id > 0xFF) {
            logError("Frame {} has invalid identifier {}", u8(frame.name), u8(match.captured(2)));
            return false;
        }
        frame.id = static_cast<uint8_t>(*id);

        // The group is empty when no length was written. The fallback looks at the low six bits of
        // the identifier only, so 0x50 is looked up as 0x10.
        if (match.capturedLength(4) > 0) {
            const std::optional<uint64_t> length = parseLdfUnsigned(match.captured(4));
            if (!length || *length > 8) {
                logError("Frame {} has invalid length {} (at most 8 bytes)", u8(frame.name), u8(match.captured(4)));
                return false;
            }
            frame.length = static_cast<uint8_t>(*length);
        } else {
            // LIN 1.3 derives the length from the identifier; later versions
            // should state it, so say which length is assumed.
            frame.length = lengthFromIdentifier(static_cast<uint8_t>(frame.id & 0x3F));
            if (ldfData.protocolVersion == LdfProtocolLin13)
                logDebug("Frame {} takes length {} from its identifier", u8(frame.name), frame.length);
            else
                logWarning("Frame {} has no length, using {} bytes from its identifier 0x{:02X}", u8(frame.name),
                           frame.length, frame.id);
        }

        if (!parseFrameSignals(text, s, frame))
            return false;
        // This check is given the source text of the whole statement, from s.begin to s.end,
        // rather than the head with its blanks collapsed.
        if (!checkFramePublisher(text.content().mid(s.begin, s.end - s.begin), frame))
            return false;

        // Only 0x40 to 0xFF can arrive here, as larger values were refused before the cast.
        if (frame.id > 0x3F) {
            // Configurable frames get their identifier at run time
            // (AssignFrameIdRange), so the file's value is only a default.
            if (!isConfigurableFrame(frame.name)) {
                logError("Frame {} has invalid identifier 0x{:02X} (must be <= 0x3F)", u8(frame.name), frame.id);
                return false;
            }
            logWarning("Configurable frame {} has identifier 0x{:02X} beyond 0x3F; it must be assigned before use",
                       u8(frame.name), frame.id);
        }

        // Two separate tests follow. A single signal that reaches past the end of the frame is
        // only warned about, whereas a sum of sizes above the frame's capacity refuses the file.
        // In a frame of 2 bytes, an 8-bit signal at bit 12 ends at bit 20 and is warned about;
        // sizes of 10 and 8 bits add up to 18, more than 16, and return false.
        int totalBits = 0;
        for (const LdfSignal& signal : frame.frameSignals) {
            totalBits += signal.size;
            // Signals accepts sizes up to 0xFFFF, so sizes beyond 64 bits do occur here. Such a
            // size, or a size of zero, gets this warning alone and skips the test of its position.
            if (signal.size == 0 || signal.size > 64)
                logWarning("Signal {} has {} bits; frame {} cannot be encoded with it", u8(signal.name), signal.size,
                           u8(frame.name));
            else if (int(signal.bitOffset) + int(signal.size) > frame.length * 8)
                logWarning("Signal {} (bit {}, {} bits) does not fit in frame {} of {} bytes", u8(signal.name),
                           signal.bitOffset, signal.size, u8(frame.name), frame.length);
        }
        if (totalBits > frame.length * 8) {
            logError("Signals of frame {} need {} bits, more than its {} bytes", u8(frame.name), totalBits,
                     frame.length);
            return false;
        }
        if (!checkFrameLimits(frame))
            return false;

        // The insert below stores a copy, so whatever belongs to the frame has to be set before
        // it.
        frame.publishedByMaster = isMasterName(frame.publisher);
        ldfData.frames.insert(frame.name, frame);
    }
    return true;
}

// Shared by the ordinary and the diagnostic frames. Each statement is "signal, offset"; one
// without that form is skipped with a warning, but an unknown signal or an unusable offset returns
// false, and both callers pass that on.
bool LdfParser::parseFrameSignals(const LdfText& text, const LdfStatement& frameBlock, LdfFrame& frame) {
    static const QRegularExpression pattern(QStringLiteral("^(\\w+) ?, ?(.+)$"));
    for (const LdfStatement& s : statementsOf(text, frameBlock, LdfBraces::InsideStatement)) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (!match.hasMatch()) {
            warnUnreadStatement(QStringLiteral("frame ") + frame.name, s);
            continue;
        }
        const QString name = match.captured(1);
        const auto source = signalMap.constFind(name);
        if (source == signalMap.constEnd()) {
            logError("Signal {} not found for frame {}", u8(name), u8(frame.name));
            return false;
        }
        const std::optional<uint64_t> offset = parseLdfUnsigned(match.captured(2));
        // The limit only makes the offset fit its 16-bit field. Whether the signal fits in the
        // frame is judged by parseFrames, once all signals are placed.
        if (!offset || *offset > 0xFFFF) {
            logError("Signal {} has invalid offset {} in frame {}", u8(name), u8(match.captured(2)), u8(frame.name));
            return false;
        }
        // The frame gets its own copy with its own offset, and the entry in signalMap stays as it
        // was, so one signal can stand at different offsets in different frames. The encoding
        // travels with the copy: parseSignalRepresentation writes it to signalMap, so a
        // representation read after this point would not reach the frame.
        LdfSignal signal = source.value();
        signal.bitOffset = static_cast<uint16_t>(*offset);
        frame.frameSignals.insert(name, signal);
    }
    return true;
}

// Without the section nothing is stored and the load goes on; isKnownFrameName still accepts both
// diagnostic names in schedule tables. With the section, both frames are stored even if it defines
// only one of them.
bool LdfParser::parseDiagnosticFrames(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Diagnostic_frames"));
    if (!section)
        return true;

    LdfFrame masterReq;
    masterReq.name = QStringLiteral("MasterReq");
    masterReq.id = 0x3C;
    masterReq.length = 8;
    masterReq.type = LdfFrame::Diagnostic;
    masterReq.publisher = ldfData.master.name;
    masterReq.publishedByMaster = true;

    LdfFrame slaveResp;
    slaveResp.name = QStringLiteral("SlaveResp");
    slaveResp.id = 0x3D;
    slaveResp.length = 8;
    slaveResp.type = LdfFrame::Diagnostic;
    // firstKey gives the lowest name in key order, not the first one listed: slaves written as
    // "S2, S1" give S1. It may not be called on an empty map, hence the test, which leaves the
    // publisher blank when there are no slaves.
    slaveResp.publisher = ldfData.slaves.isEmpty() ? QString() : ldfData.slaves.firstKey();

    // The identifiers are fixed by the protocol: the one written is not used,
    // but a head that lost it is named, as any head that does not read, and
    // one that is no number is named by the number reader.
    static const QRegularExpression header(QStringLiteral("^(\\w+) ?: ?(\\w+)$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::EndStatement)) {
        const QRegularExpressionMatch match = header.match(s.head);
        const QString name = match.captured(1);
        // A head that did not match has an empty first group, which equals neither name. The null
        // target thus covers both an unreadable head and a frame of another name.
        LdfFrame* target = name == masterReq.name ? &masterReq : name == slaveResp.name ? &slaveResp : nullptr;
        if (!s.isBlock() || !target) {
            warnUnreadStatement(QStringLiteral("Diagnostic_frames"), s);
            continue;
        }
        readInteger(match.captured(2), s.head);
        if (!parseFrameSignals(text, s, *target))
            return false;
    }
    // The loop writes the signals into the two local frames through target, so they can be stored
    // only after it. A failure inside the loop leaves diagnosticFrames untouched.
    ldfData.diagnosticFrames.insert(masterReq.name, masterReq);
    ldfData.diagnosticFrames.insert(slaveResp.name, slaveResp);
    return true;
}

// Runs after parseFrames, because each name listed must already be in ldfData.frames. Diagnostic,
// event triggered and other sporadic frames are not looked up, so naming one of them fails like an
// unknown name.
bool LdfParser::parseSporadicFrames(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Sporadic_frames"));
    if (!section)
        return true;
    static const QRegularExpression pattern(QStringLiteral("^(\\w+) ?: ?([\\w ,]+)$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::InsideStatement)) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        if (!match.hasMatch()) {
            warnUnreadStatement(QStringLiteral("Sporadic_frames"), s);
            continue;
        }
        LdfSporadicFrame sporadic;
        sporadic.name = match.captured(1);
        // The flag makes a list without any name count as an empty item too. The slave list passes
        // false instead, since a file may have no slaves.
        warnEmptyListItem(match.captured(2), true, "the frames of a sporadic frame", s.head);
        for (const QString& frame : LdfText::listItems(match.captured(2))) {
            // A "," lost between two names ("F1 F2") names no frame.
            if (frame.contains(QLatin1Char(' ')))
                logWarning("Frame '{}' of sporadic frame {} skipped: no frame's name: {}", u8(frame),
                           u8(sporadic.name), u8(s.head));
            else
                sporadic.frames << frame;
        }
        // The names are checked only after the damaged items are out. A lost comma therefore costs
        // just that item, whereas a well-formed name that no frame has ends the load.
        for (const QString& frame : sporadic.frames) {
            if (!ldfData.frames.contains(frame)) {
                logError("Frame {} not found for sporadic frame {}", u8(frame), u8(sporadic.name));
                return false;
            }
        }
        ldfData.sporadicFrames.insert(sporadic.name, sporadic);
    }
    return true;
}

// Runs after parseFrames, whose stored frames it looks up and marks, and before
// parseScheduleTables, whose entries may name an event triggered frame.
bool LdfParser::parseEventTriggeredFrames(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Event_triggered_frames"));
    if (!section)
        return true;
    static const QRegularExpression pattern(QStringLiteral("^(\\w+) ?: ?(.+)$"));
    static const QRegularExpression word(QStringLiteral("^\\w+$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::InsideStatement)) {
        const QRegularExpressionMatch match = pattern.match(s.head);
        const QStringList fields = match.hasMatch() ? LdfText::fields(match.captured(2)) : QStringList();
        // "Name: Table, id, frames" or, in LIN 2.0 without a collision
        // table, "Name: id, frames": the place of the number decides.
        LdfEventTriggeredFrame event;
        event.name = match.captured(1);
        int framesFrom = 0;
        std::optional<uint64_t> id;
        // The form with a table is tried first. "E1: T1, 0x10, F1" has its number second, so T1 is
        // the table and the frames start at index 2. In "E1: 0x10, F1, F2" the second field F1 is
        // no number, which leaves id empty, and the next branch reads 0x10 from the first field
        // and starts the frames at index 1.
        if (fields.size() >= 3 && word.match(fields[0]).hasMatch() && (id = parseLdfUnsigned(fields[1]))) {
            event.collisionTableName = fields[0];
            framesFrom = 2;
        } else if (fields.size() >= 2 && (id = parseLdfUnsigned(fields[0]))) {
            framesFrom = 1;
        }
        // An identifier beyond a byte would be read cut short.
        if (!id || *id > 0xFF) {
            logWarning("Invalid event triggered frame definition skipped: {}", u8(s.head));
            continue;
        }
        event.id = static_cast<uint8_t>(*id);
        if (std::any_of(fields.begin() + framesFrom, fields.end(), [](const QString& f) { return f.isEmpty(); }))
            logWarning("Empty name in the frames of an event triggered frame skipped: {}", u8(s.head));
        for (int i = framesFrom; i < fields.size(); ++i) {
            // A "," lost between two names ("F1 F2") names no frame.
            if (fields[i].contains(QLatin1Char(' ')))
                logWarning("Frame '{}' of event triggered frame {} skipped: no frame's name: {}", u8(fields[i]),
                           u8(event.name), u8(s.head));
            else if (!fields[i].isEmpty())
                event.frames << fields[i];
        }
        for (const QString& frameName : event.frames) {
            auto frame = ldfData.frames.find(frameName);
            if (frame == ldfData.frames.end()) {
                logError("Frame {} not found for event triggered frame {}", u8(frameName), u8(event.name));
                return false;
            }
            // The mark is set through the iterator on the stored frame itself, not on a copy.
            frame->inEventTriggeredFrame = true;
        }
        // The collision table's name is stored without a lookup, because the schedule tables are
        // read later. applyCollisionTablePeriod resolves it and leaves the frame alone if no such
        // table exists.
        ldfData.eventTriggeredFrames.insert(event.name, event);
    }
    return true;
}

// Works in two passes: the first reads and stores every table, the second applies the timing and
// checks each table. The sections of all frame kinds must be read before, as an entry that names
// an unknown frame returns false.
bool LdfParser::parseScheduleTables(const LdfText& text) {
    const LdfStatement* section = findSection(text, QStringLiteral("Schedule_tables"));
    if (!section) {
        logError("Schedule tables section not found in LDF file");
        return false;
    }
    static const QRegularExpression name(QStringLiteral("^\\w+$"));
    for (const LdfStatement& s : statementsOf(text, *section, LdfBraces::EndStatement)) {
        if (!s.isBlock() || !name.match(s.head).hasMatch()) {
            warnUnreadStatement(QStringLiteral("Schedule_tables"), s);
            continue;
        }
        LdfScheduleTable table;
        table.name = s.head;
        table.type = tableTypeFromName(table.name);
        if (!parseScheduleEntries(text, s, table))
            return false;
        // Tables keep the order of the file. The second pass depends on it, since a frame's period
        // comes from the first table that gives it a nonzero delay, and findScheduleTable returns
        // the first table of a name.
        ldfData.scheduleTables.append(table);
    }

    // Timing waits until all tables are stored, because an event triggered frame can refer to a
    // collision table that stands further down in the file.
    for (LdfScheduleTable& table : ldfData.scheduleTables) {
        applyScheduleTiming(table);
        for (const LdfScheduleEntry& entry : table.entries) {
            if (!entry.frameName.isEmpty() && !isKnownFrameName(entry.frameName)) {
                logError("Schedule table {} names unknown frame {}", u8(table.name), u8(entry.frameName));
                return false;
            }
        }
        if (!checkScheduleTable(table))
            return false;
    }
    return true;
}

namespace {

// Whether a command's arguments ("S, F") hold one that does not read: an
// empty one, or none at all, or one holding a blank, which lost the ","
// after its first word ("S 0"). (Schedule tables hold no texts, so every
// comma parts two.)
bool hasUnreadArgument(const QStringRef& arguments) {
    // With "S 0", the S sets itemSeen, the blank sets blankAfterItem and the 0 then returns true.
    // With " S , F " the comma clears both flags, so the blanks around each word do no harm and
    // the result is false.
    bool itemSeen = false, blankAfterItem = false;
    for (const QChar c : arguments) {
        if (c == QLatin1Char(',')) {
            if (!itemSeen)
                return true;
            itemSeen = blankAfterItem = false;
        } else if (c.isSpace()) {
            // Blanks before a word leave the flag unset; only a blank after one can part two
            // words.
            blankAfterItem = itemSeen;
        } else if (blankAfterItem) {
            return true;
        } else {
            itemSeen = true;
        }
    }
    // True for empty braces and also for a trailing comma as in "S,", whose last item never began.
    return !itemSeen;
}

// Where a command's numbers begin among its arguments: the node (and a
// frame) it names come first. -1: a command of names only, or unknown.
int firstNumberArgument(const QString& command) {
    // An index of 1 means one name and then numbers, 0 means numbers throughout. A command that is
    // not listed is held to names only, so a new command that takes numbers has to be added here
    // or parseScheduleEntries skips its entries.
    static const QHash<QString, int> first = {
        {QStringLiteral("AssignNAD"), -1},          {QStringLiteral("SaveConfiguration"), -1},
        {QStringLiteral("AssignFrameId"), -1},      {QStringLiteral("UnassignFrameId"), -1},
        {QStringLiteral("AssignFrameIdRange"), 1},  {QStringLiteral("DataDump"), 1},
        {QStringLiteral("ConditionalChangeNAD"), 0}, {QStringLiteral("FreeFormat"), 0}};
    return first.value(command, -1);
}

} // namespace

// Returns false only for an entry that names an unknown frame; any other damaged entry is skipped
// and the rest of the table is still read. Numbers in a command are checked here but stay as text
// in commandArguments.
bool LdfParser::parseScheduleEntries(const LdfText& text, const LdfStatement& tableBlock, LdfScheduleTable& table) {
    // Command entries (AssignNAD, AssignFrameIdRange, DataDump, FreeFormat,
    // ...) are legal in every table, not only in one named "InitTable". One
    // whose "{" is missing is read up to its "}" (the split keeps that "}"
    // in its head only then; the scan names the "{").
    static const QRegularExpression commandEntry(
        QStringLiteral("^(\\w+) ?\\{?([^{}]*)\\} ?delay (\\S+?) ?ms$"));
    // One whose "}" is missing ends its arguments before "delay" (the scan names the "}").
    static const QRegularExpression unclosedCommandEntry(
        QStringLiteral("^(\\w+) ?\\{([^{}]*?) ?delay (\\S+?) ?ms$"));
    static const QRegularExpression frameEntry(QStringLiteral("^(\\w+) delay (\\S+?) ?ms$"));
    for (const LdfStatement& s : statementsOf(text, tableBlock, LdfBraces::InsideStatement)) {
        LdfScheduleEntry entry;
        // The forms are tried from the plainest on: a frame, a command, then a command without its
        // closing brace. "F1 delay 10 ms" has its delay in group 2. In "DataDump {S1, 1} delay 10
        // ms" group 2 holds the arguments and group 3 the delay, which is why the group read below
        // depends on isFrame.
        QRegularExpressionMatch match = frameEntry.match(s.head);
        const bool isFrame = match.hasMatch();
        if (!isFrame)
            match = commandEntry.match(s.head);
        if (!isFrame && !match.hasMatch())
            match = unclosedCommandEntry.match(s.head);
        // Every command takes arguments, each one word ("{ , F }", "{ S 0 }").
        if (!isFrame && match.hasMatch() && hasUnreadArgument(match.capturedRef(2)))
            match = QRegularExpressionMatch();
        const std::optional<double> delay =
            match.hasMatch() ? readReal(match.captured(isFrame ? 2 : 3), s.head) : std::nullopt;
        // An entry that does not read costs itself alone: its table goes on
        // without it (a number that does not read is named with its number).
        if (!match.hasMatch())
            logWarning("Invalid schedule entry in table {}: {}", u8(table.name), u8(s.head));
        // The delay is empty in both cases, for an entry that matched no form and for one whose
        // number did not read. The warning above is for the first case only, as readReal reports
        // the second, so neither is reported twice.
        if (!delay)
            continue;
        entry.delayMs = *delay;
        if (isFrame) {
            entry.frameName = match.captured(1);
            if (!isKnownFrameName(entry.frameName)) {
                logError("Schedule table {} names unknown frame {}", u8(table.name), u8(entry.frameName));
                return false;
            }
        } else {
            entry.command = match.captured(1);
            entry.commandArguments = LdfText::listItems(match.captured(2));
            // A node's name never begins with a digit; a number that does
            // not read is named with its number. Either costs the entry.
            const int numbersFrom = firstNumberArgument(entry.command);
            const QStringList& arguments = entry.commandArguments;
            // Taking the first character requires a non-empty argument. hasUnreadArgument has
            // already turned away entries with an empty one.
            const auto isName = [](const QString& a) { return a.at(0).isLetter() || a.at(0) == QLatin1Char('_'); };
            // The count of leading arguments that must be names. For "AssignFrameIdRange {S1, 0,
            // 16}" it is 1, and 0 and 16 must then be numbers; for a command of names only it is
            // the whole list. The minimum keeps begin() + names inside a list that is too short.
            const int names = numbersFrom < 0 ? int(arguments.size()) : std::min(numbersFrom, int(arguments.size()));
            if (!std::all_of(arguments.begin(), arguments.begin() + names, isName)) {
                logWarning("Invalid schedule entry in table {}: {}", u8(table.name), u8(s.head));
                continue;
            }
            // The search stops at the first argument that is no number, so one entry gives at most
            // one such warning.
            if (!std::all_of(arguments.begin() + names, arguments.end(),
                             [&](const QString& a) { return readInteger(a, s.head).has_value(); }))
                continue;
        }
        table.entries.append(entry);
    }
    return true;
}

// Returns the first table of that name, or null. The pointer leads into ldfData.scheduleTables and
// must not be kept across an append, which may move the tables.
const LdfScheduleTable* LdfParser::findScheduleTable(const QString& name) const {
    for (const LdfScheduleTable& table : ldfData.scheduleTables)
        if (table.name == name)
            return &table;
    return nullptr;
}

// Gives the frame the longest delay in the collision table as its maximum period: entries of 10,
// 15 and 5 ms give 15. The table's type plays no part here, unlike in updatePeriods. No table
// named, or none found, leaves the frame unchanged.
void LdfParser::applyCollisionTablePeriod(LdfFrame& frame, const LdfEventTriggeredFrame& eventFrame) const {
    if (eventFrame.collisionTableName.isEmpty())
        return;
    const LdfScheduleTable* table = findScheduleTable(eventFrame.collisionTableName);
    if (!table)
        return;
    double largest = 0.0;
    for (const LdfScheduleEntry& entry : table->entries)
        largest = std::max(largest, entry.delayMs);
    // This replaces the earlier maximum even if that was larger, and a table without entries sets
    // it to 0.
    frame.maxPeriodMs = largest;
}

// The answer depends on what has been read so far, so callers must come after the sections of the
// frames they ask about. The last two names are accepted even when the file has no
// Diagnostic_frames section.
bool LdfParser::isKnownFrameName(const QString& name) const {
    return ldfData.frames.contains(name) || ldfData.diagnosticFrames.contains(name) ||
           ldfData.sporadicFrames.contains(name) || ldfData.eventTriggeredFrames.contains(name) ||
           name == QLatin1String("MasterReq") || name == QLatin1String("SlaveResp");
}

// Looks each entry's name up among the ordinary, then the diagnostic, then the event triggered
// frames, and stops at the first hit. Command entries carry no frame name and are passed by, and a
// sporadic frame's name matches none of the three, so it changes no timing.
void LdfParser::applyScheduleTiming(LdfScheduleTable& table) {
    for (const LdfScheduleEntry& entry : table.entries) {
        if (entry.frameName.isEmpty())
            continue;
        auto frame = ldfData.frames.find(entry.frameName);
        if (frame != ldfData.frames.end()) {
            // The periods are updated first, so that applyFrameTiming is given the frame with this
            // entry's delay already counted. A frame that stands in several entries goes through
            // both calls each time.
            updatePeriods(frame.value(), table, entry.delayMs);
            applyFrameTiming(frame.value());
            continue;
        }
        auto diagnostic = ldfData.diagnosticFrames.find(entry.frameName);
        if (diagnostic != ldfData.diagnosticFrames.end()) {
            updatePeriods(diagnostic.value(), table, entry.delayMs);
            applyFrameTiming(diagnostic.value());
            continue;
        }
        const auto event = ldfData.eventTriggeredFrames.constFind(entry.frameName);
        if (event != ldfData.eventTriggeredFrames.constEnd()) {
            const LdfEventTriggeredFrame eventFrame = event.value();
            // The slot belongs to the event triggered frame, but the timing is applied to the
            // frames it carries. The entry's own delay is not passed on to them.
            for (const QString& carried : eventFrame.frames) {
                auto carriedFrame = ldfData.frames.find(carried);
                if (carriedFrame != ldfData.frames.end())
                    applyEventTriggeredFrameTiming(carriedFrame.value(), eventFrame);
            }
        }
    }
}

// Checks the master, then the slaves in key order, and ends at the first node that fails. A NAD
// shared by two slaves is only warned about and does not fail the load.
bool LdfParser::validateNodes() {
    if (!validateNode(ldfData.master)) {
        logError("Failed to validate master node");
        return false;
    }
    for (auto it = ldfData.slaves.begin(); it != ldfData.slaves.end(); ++it) {
        if (!validateNode(it.value())) {
            logError("Failed to validate slave node: {}", u8(it.key()));
            return false;
        }
    }
    // LIN 1.3 nodes carry no NAD attribute, so there is nothing to compare.
    if (ldfData.protocolVersion == LdfProtocolLin13)
        return true;
    QSet<int32_t> seen;
    for (const LdfNode& slave : ldfData.slaves) {
        const int32_t nad = slave.attributes.configuredNad;
        // The warning goes to the later node in key order: if S1 and S2 both have 0x02, only S2 is
        // named.
        if (seen.contains(nad))
            logWarning("Duplicate NAD 0x{:02X} found for node {}", nad, u8(slave.name));
        seen.insert(nad);
    }
    return true;
}

// An empty name, or a slave without a protocol, fails the node. A missing NAD or response error
// signal only gives a warning. What passes is handed to validateNodeAttributes, whose result
// decides.
bool LdfParser::validateNode(LdfNode& node) {
    if (node.name.isEmpty()) {
        logError("Node name cannot be empty");
        return false;
    }
    // LIN 1.3 has no node attributes at all, so nothing can be asked of them.
    const bool attributesExpected = ldfData.protocolVersion != LdfProtocolLin13;
    if (node.role != LdfNode::Master && attributesExpected && node.attributes.linProtocol.isEmpty()) {
        logError("LIN protocol version not specified for slave node {}", u8(node.name));
        return false;
    }
    if (node.role == LdfNode::Slave && attributesExpected) {
        if (node.attributes.configuredNad == 0)
            logWarning("Configured NAD not specified for slave node {}", u8(node.name));
        if (node.attributes.responseErrorSignal.isEmpty())
            logWarning("Response error signal not specified for slave node {}", u8(node.name));
    }
    return validateNodeAttributes(node);
}

// Has to run after the frame sections are read; before that, isKnownFrameName would reject nearly
// every name and the list would be emptied.
void LdfParser::skipUnknownConfigurableFrames(LdfNode& node) {
    QStringList& frames = node.attributes.configurableFrames;
    for (auto it = frames.begin(); it != frames.end();) {
        if (isKnownFrameName(*it)) {
            ++it;
            continue;
        }
        logWarning("Configurable frame '{}' of node {} skipped: no frame of that name", u8(*it), u8(node.name));
        // erase returns the position after the removed name, so the loop does not step on here;
        // doing so would leave the next name unchecked.
        it = frames.erase(it);
    }
}

// The limits are recommendations: each value beyond one is reported, kept as it is, and the result
// is always true. Larger values do arrive, since the attribute reader accepts anything up to
// INT32_MAX. The limit for the function ID is left to the caller.
bool LdfParser::checkProductIdRanges(LdfNode& node, uint16_t functionIdMax) {
    const LdfNodeAttributes& a = node.attributes;
    if (a.supplierId > 0x7FFF)
        logWarning("Node {} has supplier ID 0x{:04X} exceeding recommended maximum 0x{:04X}", u8(node.name),
                   a.supplierId, 0x7FFF);
    if (a.functionId > functionIdMax)
        logWarning("Node {} has function ID 0x{:02X} exceeding recommended maximum 0x{:02X}", u8(node.name),
                   a.functionId, functionIdMax);
    if (a.variant > 0xFF)
        logWarning("Node {} has variant ID 0x{:02X} exceeding recommended maximum 0x{:02X}", u8(node.name),
                   a.variant, 0xFF);
    return true;
}

} // namespace Common
