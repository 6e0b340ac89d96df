/*
 * Runs one conversion from start to end. run() opens the output, writes a header and hands the
 * parser two callbacks: one appends a frame, the other reports progress and polls for cancelling.
 * The parse result, the frame count and the write flag then decide whether the output is dropped
 * or gets its footer and is finished.
 */
#include "trace/blf/BLFConversion.h"

#include <QObject>

#include "hxcommon/Utils.h"
#include "trace/blf/BLFParser.h"
#include "trace/blf/BLFWriters.h"

namespace BLF {

BLFConversion::BLFConversion(BLFParser& parser, Report report) : m_parser(parser), m_report(std::move(report)) {}

BLFConversion::Outcome BLFConversion::run(const QString& input, const QString& output, BLFTextWriter& writer) {
    const QString format = QString::fromLatin1(writer.formatName());
    m_frames = 0;
    m_report(QObject::tr("Starting to parse BLF file: %1").arg(input), -1, false);
    m_report(QObject::tr("Starting conversion to %1 format...").arg(format), -1, false);

    // The CSV layout needs to know about FD frames before the first row.
    const bool hasFd = writer.layoutDependsOnFd() && BLFParser::containsFdFrames(input);
    BLFOutputFile file;
    bool writeFailed = false;
    if (!file.begin(output)) {
        m_report(QObject::tr("Cannot write %1: %2").arg(output, file.errorText()), -1, true);
        writeFailed = true;
    } else {
        writer.appendHeader(file.buffer(), hasFd, Common::Utils::getASCHeaderDateString());
    }

    auto lastReport = m_clock();
    // Returns false to ask for a stop; without a cancel check it lets the parse go on. The empty
    // text marks a pure progress line, so a share of 0.5 is reported as value 50.
    const auto progress = [&](double share) {
        const auto now = m_clock();
        if (now - lastReport >= kProgressInterval) {
            lastReport = now;
            m_report(QString(), int(share * 100), false);
        }
        return !(m_cancelled && m_cancelled());
    };
    const auto sink = [&](const BLFFrame& frame) {
        ++m_frames;
        if (!file.append(writer, frame)) {
            writeFailed = true;
            return false;
        }
        return true;
    };
    // If begin() failed, parse() is not called and m_frames stays 0, which leads to the Failed
    // branch below.
    const BLFParseResult parsed =
        writeFailed ? BLFParseResult{} : m_parser.parse(input, sink, progress);

    if (parsed.damaged())
        m_report(parsed.readError, -1, true);
    for (const auto& [type, count] : parsed.unhandled)
        m_report(QObject::tr("Skipped %1 objects of unhandled type %2").arg(count).arg(type), -1, false);
    if (parsed.opened)
        m_report(QObject::tr("Parsing complete, read %1 frames").arg(m_frames), -1, false);

    // A write failure outranks a cancel, so the user gets the error rather than a quiet close.
    if (parsed.cancelled && !writeFailed) {
        file.cancel();
        m_report(QObject::tr("Conversion cancelled"), -1, true);
        return Outcome::Cancelled;
    }
    // An input that opens but yields no frames fails too, instead of leaving an output with just a
    // header.
    if (!parsed.opened || m_frames == 0) {
        file.cancel();
        if (!writeFailed)
            m_report(QObject::tr("Failed to parse BLF file"), -1, true);
        return Outcome::Failed;
    }
    if (!writeFailed) {
        writer.appendFooter(file.buffer());
        writeFailed = !file.finish();
    }
    if (writeFailed) {
        file.cancel();
        m_report(QObject::tr("Failed to save %1 file").arg(format), -1, true);
        if (!file.errorText().isEmpty())
            m_report(file.errorText(), -1, true);
        return Outcome::Failed;
    }
    m_report(QObject::tr("Successfully saved %1 file: %2").arg(format, output), -1, false);
    return parsed.damaged() ? Outcome::Failed : Outcome::Converted;
}

} // namespace BLF
