// Readers of Nodes, Node_attributes, Signal_encoding_types, Signals,
// Diagnostic_signals and Signal_representation.

#include "ldf/LdfParser.h"

#include "common/log/HxLog.h"

#include <QRegularExpression>

namespace Common {

namespace {

std::string u8(const QString& text) { return text.toStdString(); }

// C convention: "0x" hexadecimal, a leading 0 octal, otherwise decimal; must
// fit a signed 32-bit integer.
std::optional<int32_t> readCInt(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 0);
    if (!ok || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

// Unsigned 32-bit by the C convention; signs, fractions and exponents do not
// read.
std::optional<uint32_t> readCUnsigned32(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(0[xX][0-9A-Fa-f]+|[0-9]+)$"));
    const QString t = text.trimmed();
    if (!form.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok, 0);
    if (!ok || value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

QStringList splitTrimmed(const QString& text, const QRegularExpression& separator) {
    QStringList result;
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            result << t;
    }
    return result;
}

// Splits at the separator except inside double-quoted text, so a logical
// value's text may hold a ";".
QStringList splitOutsideQuotes(const QString& text, QChar separator) {
    QStringList parts;
    QString current;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        if (c == separator && !inQuotes) {
            parts << current;
            current.clear();
        } else {
            current.append(c);
        }
    }
    parts << current;
    return parts;
}

QStringList splitTrimmed(const QString& text, QChar separator) {
    QStringList result;
    for (const QString& part : text.split(separator, Qt::SkipEmptyParts)) {
        const QString t = part.trimmed();
        if (!t.isEmpty())
            result << t;
    }
    return result;
}

} // namespace

bool LdfParser::parseNodes(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Nodes"), block)) {
        logError("Nodes section not found in LDF file");
        return false;
    }
    static const QRegularExpression masterPattern(QStringLiteral(
        "Master\\s*:\\s*([\\w]+)\\s*(?:,\\s*(\\d+(?:\\.\\d+)?)\\s*ms)?\\s*(?:,\\s*(\\d+(?:\\.\\d+)?)\\s*ms)?"
        "\\s*(?:,\\s*(\\d+)\\s*bits)?\\s*(?:,\\s*(\\d+(?:\\.\\d+)?)\\s*%)?"));
    const QRegularExpressionMatch master = masterPattern.match(block);
    if (!master.hasMatch()) {
        logError("Master node definition not found");
        return false;
    }
    ldfData.master = LdfNode();
    ldfData.master.name = master.captured(1).trimmed();
    ldfData.master.role = LdfNode::Master;
    if (master.capturedLength(2) > 0)
        ldfData.master.timeBaseMs = master.captured(2).toDouble();
    if (master.capturedLength(3) > 0)
        ldfData.master.jitterMs = master.captured(3).toDouble();

    ldfData.slaves.clear();
    // Possessive: the list class already takes the blanks before ";", and
    // backtracking over a long run of blanks without ";" would take minutes.
    static const QRegularExpression slavesPattern(QStringLiteral("Slaves\\s*:\\s*([\\w_,\\s]++);"));
    static const QRegularExpression nameSeparator(QStringLiteral("[,\\s]+"));
    const QRegularExpressionMatch slaves = slavesPattern.match(block);
    if (!slaves.hasMatch()) {
        logWarning("No slave nodes defined");
    } else {
        for (const QString& name : splitTrimmed(slaves.captured(1), nameSeparator)) {
            LdfNode slave;
            slave.name = name;
            slave.role = LdfNode::Slave;
            slave.timeBaseMs = ldfData.master.timeBaseMs;
            slave.jitterMs = ldfData.master.jitterMs;
            ldfData.slaves.insert(name, slave);
        }
    }

    QString attributes;
    if (!extractSection(content, QStringLiteral("Node_attributes"), attributes))
        return true;
    for (auto it = ldfData.slaves.begin(); it != ldfData.slaves.end(); ++it) {
        if (!parseNodeAttributes(attributes, it.value())) {
            logError("Failed to parse attributes for node {}", u8(it.key()));
            return false;
        }
    }
    return true;
}

bool LdfParser::parseNodeAttributes(const QString& attributesText, LdfNode& node) {
    node.attributes = LdfNodeAttributes();
    QString block;
    if (!extractSection(attributesText, node.name, block)) {
        logError("No attributes section found for node {}", u8(node.name));
        return false;
    }
    if (!parseNodeAttributeValues(block, node))
        return false;
    parseNodeTiming(block, node);

    QString configurable;
    if (extractSection(block, QStringLiteral("configurable_frames"), configurable)) {
        static const QRegularExpression entry(
            QStringLiteral("([\\w_]+)\\s*(?:=\\s*(?:0x[0-9A-Fa-f]+|\\d+)\\s*)?;"));
        auto it = entry.globalMatch(configurable);
        while (it.hasNext())
            node.attributes.configurableFrames << it.next().captured(1).trimmed();
    }

    if (!parseProtocolNodeAttributes(block, node)) {
        logError("Failed to parse protocol specific config for node {}", u8(node.name));
        return false;
    }
    return true;
}

bool LdfParser::parseNodeAttributeValues(const QString& block, LdfNode& node) {
    LdfNodeAttributes& a = node.attributes;
    static const QRegularExpression protocol(QStringLiteral("\\bLIN_protocol\\s*=\\s*\"?([^;\"\\s]+)\"?\\s*;"));
    const QRegularExpressionMatch protocolMatch = protocol.match(block);
    if (!protocolMatch.hasMatch()) {
        logError("LIN protocol version not found for node {}", u8(node.name));
        return false;
    }
    a.linProtocol = protocolMatch.captured(1);

    static const QRegularExpression configured(QStringLiteral("configured_NAD\\s*=\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*;"));
    const QRegularExpressionMatch configuredMatch = configured.match(block);
    if (configuredMatch.hasMatch()) {
        const std::optional<int32_t> nad = readCInt(configuredMatch.captured(1));
        if (!nad) {
            logError("Invalid configured NAD value for node {}: {}", u8(node.name), u8(configuredMatch.captured(1)));
            return false;
        }
        a.configuredNad = *nad;
        a.initialNad = *nad;
    }

    static const QRegularExpression initial(QStringLiteral("initial_NAD\\s*=\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*;"));
    const QRegularExpressionMatch initialMatch = initial.match(block);
    if (initialMatch.hasMatch()) {
        const std::optional<int32_t> nad = readCInt(initialMatch.captured(1));
        if (!nad) {
            logError("Invalid initial NAD value for node {}: {}", u8(node.name), u8(initialMatch.captured(1)));
            return false;
        }
        a.initialNad = *nad;
    }

    // The variant is optional in the LIN 2.x grammar; without it the
    // supplier and function identifiers are still kept.
    static const QRegularExpression product(QStringLiteral(
        "product_id\\s*=\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*,\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*(?:,\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*)?;"));
    const QRegularExpressionMatch productMatch = product.match(block);
    if (productMatch.hasMatch()) {
        int32_t* targets[] = {&a.supplierId, &a.functionId, &a.variant};
        for (int i = 0; i < 3; ++i) {
            if (productMatch.capturedLength(i + 1) == 0)
                continue;
            const std::optional<int32_t> value = readCInt(productMatch.captured(i + 1));
            if (!value)
                return false;
            *targets[i] = *value;
        }
    }

    static const QRegularExpression responseError(QStringLiteral("response_error\\s*=\\s*([\\w_]+)\\s*;"));
    const QRegularExpressionMatch responseMatch = responseError.match(block);
    if (responseMatch.hasMatch())
        a.responseErrorSignal = responseMatch.captured(1);
    return true;
}

bool LdfParser::parseNodeTiming(const QString& block, LdfNode& node) {
    static const QRegularExpression timing(
        QStringLiteral("(P2_min|ST_min|N_As_timeout|N_Cr_timeout)\\s*=\\s*(\\d+(?:\\.\\d+)?)\\s*ms\\s*;"));
    LdfNodeAttributes& a = node.attributes;
    bool p2 = false, st = false, nAs = false, nCr = false;
    auto it = timing.globalMatch(block);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const double value = m.captured(2).toDouble();
        if (name == QLatin1String("P2_min")) {
            a.p2MinMs = value;
            p2 = true;
        } else if (name == QLatin1String("ST_min")) {
            a.stMinMs = value;
            st = true;
        } else if (name == QLatin1String("N_As_timeout")) {
            a.nAsTimeoutMs = value;
            nAs = true;
        } else {
            a.nCrTimeoutMs = value;
            nCr = true;
        }
    }
    if (a.linProtocol.contains(QLatin1String("ISO17987"), Qt::CaseInsensitive) && !(p2 && st && nAs && nCr))
        logWarning("ISO17987 node {} missing timing parameters: P2_min={}, ST_min={}, N_As={}, N_Cr={}",
                   u8(node.name), p2, st, nAs, nCr);
    return true;
}

bool LdfParser::parseEncodingTypes(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Signal_encoding_types"), block)) {
        logInfo("No signal encoding types section found");
        return true;
    }
    static const QRegularExpression header(QStringLiteral("([\\w_]+)\\s*\\{"));
    for (const QString& part : block.split(QLatin1Char('}'))) {
        if (part.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch match = header.match(part);
        if (!match.hasMatch())
            continue;
        LdfEncodingType encoding;
        encoding.name = match.captured(1);
        if (!parseEncodingValues(part.mid(match.capturedEnd()), encoding)) {
            logError("Failed to parse encoding values for {}", u8(encoding.name));
            return false;
        }
        encodingMap.insert(encoding.name, encoding);
    }
    return true;
}

bool LdfParser::parseEncodingValues(const QString& text, LdfEncodingType& encoding) {
    // "[0-9]*\.?[0-9]+" written without its ambiguity (same numbers), so a
    // long run of digits cannot make the match backtrack quadratically.
    static const QString number = QStringLiteral("([-+]?(?:[0-9]++(?:\\.[0-9]++)?|\\.[0-9]++)(?:[eE][-+]?[0-9]++)?)");
    static const QString rawNumber =
        QStringLiteral("(0x[0-9A-Fa-f]++|[-+]?(?:[0-9]++(?:\\.[0-9]++)?|\\.[0-9]++)(?:[eE][-+]?[0-9]++)?)");
    static const QRegularExpression physical(QStringLiteral("physical_value\\s*,\\s*") + rawNumber +
                                             QStringLiteral("\\s*,\\s*") + rawNumber + QStringLiteral("\\s*,\\s*") +
                                             number + QStringLiteral("\\s*,\\s*") + number +
                                             QStringLiteral("\\s*(?:,\\s*\"([^\"]*)\")?"));
    static const QRegularExpression logical(
        QStringLiteral("logical_value\\s*,\\s*(0x[0-9A-Fa-f]+|\\d+)\\s*,\\s*\"([^\"]*)\""));
    bool recognised = false;
    for (const QString& rawPart : splitOutsideQuotes(text, QLatin1Char(';'))) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const QRegularExpressionMatch p = physical.match(part);
        if (p.hasMatch()) {
            LdfPhysicalRange range;
            range.minRaw = readCUnsigned32(p.captured(1)).value_or(0);
            range.maxRaw = readCUnsigned32(p.captured(2)).value_or(0);
            range.factor = p.captured(3).toDouble();
            range.offset = p.captured(4).toDouble();
            range.unit = p.captured(5);
            // Ranges are kept by their maximum; say so when one is lost.
            const auto earlier = encoding.physicalRanges.constFind(range.maxRaw);
            if (earlier != encoding.physicalRanges.constEnd())
                logWarning("Encoding {}: physical range {}..{} replaces range {}..{} with the same maximum",
                           u8(encoding.name), range.minRaw, range.maxRaw, earlier->minRaw, earlier->maxRaw);
            encoding.physicalRanges.insert(range.maxRaw, range);
            recognised = true;
            continue;
        }
        const QRegularExpressionMatch l = logical.match(part);
        if (l.hasMatch()) {
            const uint32_t value = readCUnsigned32(l.captured(1)).value_or(0);
            const auto earlier = encoding.logicalValues.constFind(value);
            if (earlier != encoding.logicalValues.constEnd())
                logWarning("Encoding {}: logical value {} \"{}\" replaces \"{}\"", u8(encoding.name), value,
                           u8(l.captured(2)), u8(earlier.value()));
            encoding.logicalValues.insert(value, l.captured(2));
            recognised = true;
            continue;
        }
        if (part == QLatin1String("bcd_value")) {
            encoding.bcd = true;
            recognised = true;
        } else if (part == QLatin1String("ascii_value")) {
            encoding.ascii = true;
            recognised = true;
        }
    }
    return recognised;
}

bool LdfParser::parseSignals(const QString& content) {
    QString block;
    int firstLine = 0;
    if (!extractSectionAt(content, QStringLiteral("Signals"), block, firstLine)) {
        logInfo("No signals section found");
        return true;
    }
    // The block is cut from comment-free text, so braces in comments cannot
    // end it; each line gets its own comment back for the signal record.
    const QStringList lines = block.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        const QString comment = m_lineComments.value(firstLine + i);
        const QString line = comment.isEmpty() ? lines.at(i) : lines.at(i) + QStringLiteral(" //") + comment;
        LdfSignal signal;
        if (parseSignalLine(line, signal))
            signalMap.insert(signal.name, signal);
    }
    return true;
}

bool LdfParser::parseSignalLine(const QString& line, LdfSignal& signal) {
    QString text = line.simplified();
    QString comment;
    const int commentAt = text.indexOf(QLatin1String("//"));
    if (commentAt >= 0) {
        comment = text.mid(commentAt + 2).trimmed();
        text = text.left(commentAt).trimmed();
        if (text.isEmpty())
            return false; // a comment line, not a signal
    }
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    text = text.trimmed();

    // Subscribers may be absent: a signal nobody reads is still valid.
    static const QRegularExpression arrayForm(QStringLiteral(
        "^(\\w+)\\s*:\\s*(\\d+)\\s*,\\s*\\{([^}]*)\\}\\s*,\\s*(\\w+)\\s*(?:,\\s*([\\w\\s,]*))?$"));
    static const QRegularExpression scalarForm(QStringLiteral(
        "^(\\w+)\\s*:\\s*(\\d+)\\s*,\\s*([^,{}]+?)\\s*,\\s*(\\w+)\\s*(?:,\\s*([\\w\\s,]*))?$"));
    QRegularExpressionMatch match = arrayForm.match(text);
    const bool isArray = match.hasMatch();
    if (!isArray)
        match = scalarForm.match(text);
    if (!match.hasMatch()) {
        logWarning("Invalid signal format: {}", u8(line));
        return false;
    }
    bool sizeOk = false;
    const uint size = match.captured(2).toUInt(&sizeOk);
    if (!sizeOk || size > 0xFFFF) {
        logWarning("Invalid signal format: {}", u8(line));
        return false;
    }
    signal.name = match.captured(1).trimmed();
    signal.size = static_cast<uint16_t>(size);
    signal.initValueText = match.captured(3).trimmed();
    if (isArray)
        signal.initValueText = QLatin1Char('{') + signal.initValueText + QLatin1Char('}');
    signal.publisher = match.captured(4).trimmed();
    signal.subscribers = splitTrimmed(match.captured(5), QLatin1Char(','));
    signal.comment = comment;
    return true;
}

bool LdfParser::parseDiagnosticSignals(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Diagnostic_signals"), block)) {
        logInfo("No diagnostic signals section found");
        return true;
    }
    static const QRegularExpression pattern(
        QStringLiteral("([\\w_]+)\\s*:\\s*(\\d+)\\s*,\\s*(0x[0-9A-Fa-f]+|\\d+|\\{[^}]+\\})"));
    for (const QString& part : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = pattern.match(part.trimmed());
        if (!match.hasMatch())
            continue;
        LdfSignal signal;
        signal.name = match.captured(1);
        bool sizeOk = false;
        const uint size = match.captured(2).toUInt(&sizeOk);
        signal.initValueText = match.captured(3);
        if (!sizeOk || size > 64) {
            logError("Invalid diagnostic signal: {}", u8(signal.name));
            return false;
        }
        signal.size = static_cast<uint16_t>(size);
        signalMap.insert(signal.name, signal);
    }
    return true;
}

bool LdfParser::parseSignalRepresentation(const QString& content) {
    QString block;
    if (!extractSection(content, QStringLiteral("Signal_representation"), block)) {
        logInfo("No signal representation section found");
        return true;
    }
    static const QRegularExpression pattern(QStringLiteral("(\\w+)\\s*:\\s*([\\w\\s,]+)"));
    for (const QString& rawPart : block.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const QRegularExpressionMatch match = pattern.match(part);
        if (!match.hasMatch()) {
            logWarning("Invalid signal representation format: {}", u8(part));
            continue;
        }
        const QString encodingName = match.captured(1);
        const auto encoding = encodingMap.constFind(encodingName);
        if (encoding == encodingMap.constEnd()) {
            logWarning("Encoding {} not found, skipping representation", u8(encodingName));
            continue;
        }
        for (const QString& signalName : splitTrimmed(match.captured(2), QLatin1Char(','))) {
            auto signal = signalMap.find(signalName);
            if (signal == signalMap.end()) {
                logWarning("Signal {} not found for encoding {}", u8(signalName), u8(encodingName));
                continue;
            }
            signal->encoding = encoding.value();
        }
    }
    return true;
}

} // namespace Common
