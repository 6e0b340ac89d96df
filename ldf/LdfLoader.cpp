#include "ldf/LdfLoader.h"

#include "common/log/HxLog.h"
#include "ldf/LdfISO17987Parser.h"
#include "ldf/LdfJ2602Parser.h"

#include <memory>
#include <utility>

namespace {

// The parser class for a scanned file by its version statement, so that a
// version inside a comment or a text does not choose the class for a file
// the parser will then refuse. Null, said, without one.
Common::LdfParser* createLdfParserFor(const Common::LdfText& text, const QString& path, QObject* parent) {
    const LdfProtocolVersion version = detectLdfProtocolVersion(text);
    if (version == LdfProtocolUnknown) {
        logError("LDF protocol version not detected: {}", path.toStdString());
        return nullptr;
    }
    return createLdfParserForVersion(version, parent);
}

} // namespace

Common::LdfParser* createLdfParserForVersion(uint32_t version, QObject* parent) {
    if (isJ2602Protocol(version))
        return new Common::LdfJ2602Parser(parent);
    if (isIso17987Protocol(version))
        return new Common::LdfISO17987Parser(parent);
    return new Common::LdfParser(parent);
}

Common::LdfParser* createLdfParser(const QString& path, const QString& encoding, QObject* parent) {
    // The parser's own loadFile warns of an unknown encoding.
    const std::optional<QString> text = Common::LdfParser::readFileText(path, encoding, "file", false);
    return text ? createLdfParserFor(Common::LdfText(*text), path, parent) : nullptr;
}

bool loadLdfData(LdfData& data, const QString& path, const QString& encoding) {
    logInfo("Load LDF file: {}, {}", path.toStdString(), encoding.toStdString());
    const std::optional<QString> text = Common::LdfParser::readFileText(path, encoding, "file");
    if (!text)
        return false;
    // One scan both chooses the parser class and is read by it.
    const Common::LdfText scanned(*text);
    std::unique_ptr<Common::LdfParser> parser(createLdfParserFor(scanned, path, nullptr));
    if (!parser || !parser->loadText(scanned, path))
        return false;
    data = std::move(parser->ldfData);
    return true;
}
