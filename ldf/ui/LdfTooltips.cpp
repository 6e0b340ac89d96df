/*
 * Builds the HTML tooltips of an LDF frame and an LDF signal. Both builders collect a list of
 * labelled lines, adding optional ones when their data is present, and hand it with the name to
 * formatToHtml. The helpers label() and indent() wrap text as it is, so callers run text from the
 * LDF file through esc() first. Long lists stop at the limits below and end with a count of the
 * entries left out. No state is kept between calls.
 */
#include "ldf/ui/LdfTooltips.h"

#include "hxcommon/UiUtils.h"
#include "ldf/LdfData.h"

#include <QStringList>

#include <algorithm>

namespace {

constexpr int kMaxListedSignals = 10;
constexpr int kMaxListedSubscribers = 5;
constexpr int kMaxListedRanges = 3;
constexpr int kMaxListedLogicalValues = 10;
constexpr int kMaxCommentLength = 100;

QString esc(const QString& text) { return text.toHtmlEscaped(); }
// Six significant digits without trailing zeros: 0.5 stays "0.5", while 1234567 becomes
// "1.23457e+06".
QString number(double value) { return QString::number(value, 'g', 6); }
QString label(const char* text) { return QStringLiteral("<span class='label'>%1</span>").arg(QLatin1String(text)); }
QString indent(const QString& text) { return QStringLiteral("<div class='indent'>%1</div>").arg(text); }
QString commentLine(const QString& comment) {
    return label("Comment:") + QStringLiteral(" <span class='comment'>%1</span>").arg(esc(comment));
}

// Takes the plain integer of the frame, so a value outside the four listed types ends up as
// "Unknown".
QString frameTypeName(int32_t type) {
    switch (type) {
    case LdfFrame::Unconditional: return QStringLiteral("Unconditional");
    case LdfFrame::EventTriggered: return QStringLiteral("Event Triggered");
    case LdfFrame::Sporadic: return QStringLiteral("Sporadic");
    case LdfFrame::Diagnostic: return QStringLiteral("Diagnostic");
    default: return QStringLiteral("Unknown");
    }
}

// `first` is shared by both loops: entries are separated by a newline, but none precedes the first
// one, be it a physical range or, without ranges, a logical value.
QString encodingLine(const LdfEncodingType& encoding) {
    QString line = label("Encoding Values:");
    bool first = true;
    int listed = 0;
    // The check comes before the increment, so three ranges pass and the fourth breaks the loop;
    // with five ranges the closing entry reads "... and 2 more".
    for (const LdfPhysicalRange& range : encoding.physicalRanges) {
        if (listed++ == kMaxListedRanges)
            break;
        // Physical bounds are raw * factor + offset: raw 0-200 with factor 0.5 and offset -40
        // gives -40 and 60. The last three texts go in through one arg() call, so a percent sign
        // in the unit is not taken for a placeholder.
        QString entry = QStringLiteral("Raw: %1-%2, Physical: %3-%4 %5")
                            .arg(range.minRaw)
                            .arg(range.maxRaw)
                            .arg(number(range.minRaw * range.factor + range.offset),
                                 number(range.maxRaw * range.factor + range.offset), esc(range.unit));
        // With factor 1 and offset 0 the physical value equals the raw one and the note is left
        // out.
        if (range.factor != 1.0 || range.offset != 0.0)
            entry += QStringLiteral(" (factor: %1, offset: %2)").arg(number(range.factor), number(range.offset));
        line += (first ? QString() : QStringLiteral("\n")) + indent(entry);
        first = false;
    }
    if (encoding.physicalRanges.size() > kMaxListedRanges)
        line += QStringLiteral("\n") + indent(QStringLiteral("... and %1 more physical value ranges")
                                                   .arg(encoding.physicalRanges.size() - kMaxListedRanges));
    listed = 0;
    for (auto it = encoding.logicalValues.constBegin(); it != encoding.logicalValues.constEnd(); ++it) {
        if (listed++ == kMaxListedLogicalValues)
            break;
        // The text goes in last, so a "%1" inside it is not replaced by a later arg().
        line += (first ? QString() : QStringLiteral("\n")) +
                indent(QStringLiteral("Value: %1 - %2").arg(it.key()).arg(esc(it.value())));
        first = false;
    }
    if (encoding.logicalValues.size() > kMaxListedLogicalValues)
        line += QStringLiteral("\n") + indent(QStringLiteral("... and %1 more logical values")
                                                   .arg(encoding.logicalValues.size() - kMaxListedLogicalValues));
    return line;
}

} // namespace

QString buildLdfFrameTooltip(const LdfFrame& frame) {
    QStringList lines;
    lines << label("Type:") + QLatin1Char(' ') + frameTypeName(frame.type);
    if (!frame.publisher.isEmpty())
        lines << label("Publisher:") + QLatin1Char(' ') + esc(frame.publisher);
    if (!frame.frameSignals.isEmpty()) {
        QString line = label("Signals:");
        int listed = 0;
        for (auto it = frame.frameSignals.constBegin(); it != frame.frameSignals.constEnd(); ++it) {
            if (listed == kMaxListedSignals)
                break;
            // `listed` doubles as the first-entry test: at 0 no newline is added.
            line += (listed++ ? QStringLiteral("\n") : QString()) + indent(esc(it.value().name));
        }
        if (frame.frameSignals.size() > kMaxListedSignals)
            line += QStringLiteral("\n") +
                    indent(QStringLiteral("... and %1 more signals").arg(frame.frameSignals.size() - kMaxListedSignals));
        lines << line;
    }
    if (frame.periodMs > 0.0 || frame.maxPeriodMs > 0.0) {
        // Equal bounds collapse to one number: 10 and 10 give "10 ms", 10 and 20 give "10 - 20
        // ms". With both at 0 there is no period line.
        const QString period = frame.periodMs == frame.maxPeriodMs
                                   ? QStringLiteral("%1 ms").arg(number(frame.periodMs))
                                   : QStringLiteral("%1 - %2 ms").arg(number(frame.periodMs), number(frame.maxPeriodMs));
        lines << label("Period:") + QLatin1Char(' ') + period;
    }
    if (!frame.comment.isEmpty())
        lines << commentLine(frame.comment);
    return Common::UiUtils::formatToHtml(frame.name, lines);
}

QString buildLdfSignalTooltip(const LdfSignal& signal) {
    QStringList lines;
    lines << label("Publisher:") + QLatin1Char(' ') + esc(signal.publisher);
    if (!signal.subscribers.isEmpty()) {
        QStringList shown;
        // mid() returns the whole list when it is shorter than the limit.
        for (const QString& name : signal.subscribers.mid(0, kMaxListedSubscribers))
            shown << esc(name);
        QString line = label("Subscribers:") + indent(shown.join(QStringLiteral(", ")));
        if (signal.subscribers.size() > kMaxListedSubscribers)
            line += QStringLiteral("\n") + indent(QStringLiteral("... and %1 more subscribers")
                                                       .arg(signal.subscribers.size() - kMaxListedSubscribers));
        lines << line;
    }
    if (signal.encoding)
        lines << encodingLine(*signal.encoding);
    if (!signal.comment.isEmpty()) {
        QString comment = signal.comment;
        // Cut before commentLine() escapes the text, so an escaped character is not split in the
        // middle. A comment of 120 characters shows its first 100 and "..."; frame comments are
        // not cut.
        if (comment.size() > kMaxCommentLength)
            comment = comment.left(kMaxCommentLength) + QStringLiteral("...");
        lines << commentLine(comment);
    }
    return Common::UiUtils::formatToHtml(signal.name, lines);
}
