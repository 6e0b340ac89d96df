#pragma once
// The PDU catalogue: the user's DIDs (0x22), DTCs (0x19) and NRCs (0x7F) with
// names, descriptions and, for DIDs, the bit fields of their data; and its
// JSON file. Reading never fails inside a valid document (wrong types fall
// back to defaults); files are written atomically.

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

enum PduDataType : int32_t {
    PduUnsigned = 0,
    PduSigned = 1,
    PduAscii = 2,
    PduHexString = 3,
    PduBcd = 4,
};

struct PduParameter {
    QString name;
    QString description;
    int32_t startBit = 0;
    int32_t bitLength = 8;
    int32_t endianness = 1; // 1 big-endian, 0 little-endian
    int32_t dataType = PduHexString;
    double factor = 1.0;
    double offset = 0.0;
    QString unit;
    std::map<int64_t, QString> enums;
};

struct PduDefinition {
    QString text;
    QString description;
    std::optional<std::vector<PduParameter>> parameters;
};

constexpr uint16_t kPduCategoryDids = 0x22;
constexpr uint16_t kPduCategoryDtcs = 0x19;
constexpr uint16_t kPduCategoryNrcs = 0x7F;

using PduDefinitionStore = std::map<uint16_t, QHash<uint64_t, PduDefinition>>;

// A file that is not a JSON object is also kept as "<path>.damaged".
PduDefinitionStore loadPduDefinitionsFile(const QString& path, bool* ok = nullptr);
PduDefinitionStore parsePduDefinitions(const QString& text, bool* ok = nullptr);
void pduCategoryFromJson(const QJsonObject& root, const QString& member, uint16_t category, PduDefinitionStore& store);
void pduParametersFromJson(const QJsonArray& array, PduDefinition& definition);

bool savePduDefinitionsFile(const QString& path, const PduDefinitionStore& store);
QByteArray pduDefinitionsToJson(const PduDefinitionStore& store);
void pduCategoryToJson(QJsonObject& root, const QString& member, uint16_t category, const PduDefinitionStore& store);
QJsonObject pduDefinitionToJson(const PduDefinition& definition);
QJsonArray pduParametersToJson(const std::vector<PduParameter>& list);
