#pragma once
// The send file of a send window: one JSON object with the two sequence
// boxes, the DBC file of a DBC table and the rows. List cells are stored as
// positions in their lists. Written through the atomic writer; a file that is
// not a JSON object is kept aside as "<name>.damaged" before anything can
// overwrite it.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <vector>

struct HxVciSendFileRow {
    bool checked = false;
    int channel = 0;
    QString id;
    int period = 0;
    int delay = 0;
    int canCheckType = 0; // positions in the lists of columns 6, 7 and 8
    int frameType = 0;
    int frameFormat = 0;  // -1 in LIN tables, whose list is empty
    int length = 8;
    QString data;         // CAN, LIN: the data text; DBC: the data tooltip
    QString messageName;  // DBC only
};

struct HxVciSendFileContent {
    qint64 sendTimes = 1;
    qint64 roundDelay = 1000;
    QString dbcFile;
    std::vector<HxVciSendFileRow> rows;
};

// Per window type: DBC adds "dbcFile" and "messageName"; LDF writes and reads
// the two boxes only.
QJsonObject sendFileToJson(uint8_t windowType, const HxVciSendFileContent& content);
HxVciSendFileContent sendFileFromJson(uint8_t windowType, const QJsonObject& object);
QJsonObject sendRowToJson(uint8_t windowType, const HxVciSendFileRow& row);
HxVciSendFileRow sendRowFromJson(const QJsonObject& object);

struct HxVciSendFileRead {
    enum Status { Ok, OpenFailed, Damaged };
    Status status = OpenFailed;
    QJsonObject object;
    QString damagedCopy;   // where a damaged file's bytes were kept; empty when the copy failed
    QString damagedReason; // the system's reason when the copy failed
    QString damagedTarget; // the file the copy went or was to go to
};

// Damaged: the content is not a JSON object (logged as a warning naming the
// file, its bytes kept beside it). OpenFailed: logged as a warning.
HxVciSendFileRead readSendFile(const QString& path);
// Makes the folder and replaces the file only when every byte was written.
// `reason`, when given, receives the system's reason for a failure.
bool writeSendFile(const QString& path, const QJsonObject& object, QString* reason = nullptr);

QString sendFileKindText(uint8_t windowType); // "CAN", "LIN", "DBC", "LDF"
// Slot 0 (the first window of a kind): "config/vci/<kind>_send.json"; slot n,
// the (n+1)th window open at once: "config/vci/<kind>_send_<n+1>.json".
QString sendFilePath(uint8_t windowType, int slot = 0);
