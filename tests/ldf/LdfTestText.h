/*
 * Builds LDF text from a map of section overrides and runs it through a freshly made parser. Text
 * is assembled section by section, an override winning over the default, and the loader returns
 * the parser together with the load result and the log lines captured meanwhile. Tests then
 * inspect the parsed data or search those lines, with no file needed on disk.
 */
#pragma once
// A small valid LIN 2.1 description whose sections a test can replace or
// drop, and a loader that runs a parser of a chosen class on it.

#include "common/log/HxLog.h"
#include "ldf/LdfISO17987Parser.h"
#include "ldf/LdfJ2602Parser.h"
#include "ldf/LdfParser.h"
#include "tests/support/HxTestSupport.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace LdfTest {

// Section name -> body. An empty body drops the section; "header" replaces
// the header lines.
using Overrides = std::map<std::string, std::string>;

inline std::string defaultSection(const std::string& name) {
    // The defaults refer to one another: replacing Signals without Err, for instance, leaves FB
    // and response_error naming a signal that is gone. In FB, B fills bits 0 to 3, so Err sits at
    // bit 4 of the single byte.
    static const std::map<std::string, std::string> sections = {
        {"header", "LIN_description_file;\nLIN_protocol_version = \"2.1\";\nLIN_language_version = \"2.1\";\n"
                   "LIN_speed = 19.2 kbps;\n"},
        {"Nodes", "Master: M, 5 ms, 0.1 ms;\nSlaves: S1;"},
        {"Signals", "A: 8, 0, M, S1;\nB: 4, 0, S1, M;\nErr: 1, 0, S1, M;"},
        {"Frames", "FA: 0x10, M, 2 { A, 0; }\nFB: 0x11, S1, 1 { B, 0; Err, 4; }"},
        {"Node_attributes",
         "S1 { LIN_protocol = \"2.1\"; configured_NAD = 0x10; response_error = Err; configurable_frames { FA; FB; } }"},
        {"Schedule_tables", "Main { FA delay 10 ms; FB delay 20 ms; }"},
    };
    const auto it = sections.find(name);
    // An unknown name gives an empty body, so optional sections such as Sporadic_frames appear
    // only when overridden.
    return it == sections.end() ? std::string() : it->second;
}

inline QString ldfText(const Overrides& overrides = {}) {
    static const char* const order[] = {"Nodes",          "Signals",         "Diagnostic_signals",
                                        "Frames",         "Diagnostic_frames", "Sporadic_frames",
                                        "Event_triggered_frames", "Node_attributes", "Schedule_tables",
                                        "Signal_encoding_types",  "Signal_representation"};
    // Presence in the map decides, not content, which is how an empty override suppresses a
    // default. Keys other than "header" and the names in order are silently ignored.
    auto section = [&](const std::string& name) {
        const auto it = overrides.find(name);
        return it != overrides.end() ? it->second : defaultSection(name);
    };
    // The header is added verbatim, without braces, so a replacement must bring its own final
    // newline.
    std::string text = section("header");
    for (const char* name : order) {
        const std::string body = section(name);
        if (!body.empty())
            text += std::string(name) + " {\n" + body + "\n}\n";
    }
    return QString::fromStdString(text);
}

enum class Dialect { Base, J2602, Iso };

struct Loaded {
    std::unique_ptr<Common::LdfParser> parser;
    bool ok = false;
    std::vector<std::pair<int, std::string>> log;

    // The reference is good only while this object still owns the parser.
    const LdfData& data() const { return parser->ldfData; }
    // The level must match exactly; the text may be any part of the line.
    bool logged(const std::string& text, int level) const {
        for (const auto& line : log)
            if (line.first == level && line.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::string dump() const {
        std::string out;
        for (const auto& line : log)
            out += std::to_string(line.first) + " " + line.second + "\n";
        return out;
    }
};

inline Loaded loadText(const QString& text, Dialect dialect = Dialect::Base) {
    Loaded result;
    if (dialect == Dialect::J2602)
        result.parser = std::make_unique<Common::LdfJ2602Parser>();
    else if (dialect == Dialect::Iso)
        result.parser = std::make_unique<Common::LdfISO17987Parser>();
    else
        result.parser = std::make_unique<Common::LdfParser>();
    // Created after the parser and before the load, so the load runs while the capture exists.
    HxTest::LogCapture capture;
    result.ok = result.parser->loadText(text, QStringLiteral("inline.ldf"));
    result.log = capture.lines();
    return result;
}

inline Loaded load(const Overrides& overrides, Dialect dialect = Dialect::Base) {
    return loadText(ldfText(overrides), dialect);
}

} // namespace LdfTest
