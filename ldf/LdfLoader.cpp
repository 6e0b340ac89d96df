#include "ldf/LdfLoader.h"

#include "common/log/HxLog.h"
#include "hxcommon/AtomicFile.h"
#include "ldf/LdfISO17987Parser.h"
#include "ldf/LdfJ2602Parser.h"

#include <QFile>

#include <memory>

Common::LdfParser* createLdfParserForVersion(uint32_t version, QObject* parent) {
    if (isJ2602Protocol(version))
        return new Common::LdfJ2602Parser(parent);
    if (isIso17987Protocol(version))
        return new Common::LdfISO17987Parser(parent);
    return new Common::LdfParser(parent);
}

Common::LdfParser* createLdfParser(const QString& path, const QString& encoding, QObject* parent) {
    QFile file(path);
    QString reason;
    if (!Common::openForReading(file, &reason)) {
        logError("Failed to open file: {}: {}", path.toStdString(), reason.toStdString());
        return nullptr;
    }
    const QByteArray bytes = Common::LdfParser::readAtMost(file, Common::LdfParser::maxFileBytes);
    file.close();
    // The parser's own reading of the version statement, so that a version
    // inside a comment or a text does not choose the class for a file the
    // parser will then refuse.
    const LdfProtocolVersion version =
        detectLdfProtocolVersion(Common::LdfParser::decodeFileBytes(bytes, encoding, false));
    if (version == LdfProtocolUnknown) {
        logError("LDF protocol version not detected: {}", path.toStdString());
        return nullptr;
    }
    return createLdfParserForVersion(version, parent);
}

bool loadLdfData(LdfData& data, const QString& path, const QString& encoding) {
    std::unique_ptr<Common::LdfParser> parser(createLdfParser(path, encoding, nullptr));
    if (!parser)
        return false;
    if (!parser->loadFile(path, encoding))
        return false;
    data = parser->ldfData;
    return true;
}
