#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "dbc/DbcRecords.h"
#include "dbc/DbcSignal.h"

// One BO_ message. `id` is the 29-bit identifier of a normal message (the
// extended flag is separate); a special message keeps the identifier as written.
struct DbcMessage {
    static constexpr int kMaxSize = 64;

    uint32_t id = 0;
    QString name;
    uint8_t size = 0; // bytes
    QString transmitter;
    // The nodes of the message's BO_TX_BU_ statements, in written order
    // without repeats; the BO_ transmitter may be among them. The senders of
    // the message are `transmitter` followed by those not yet named.
    QStringList transmitterList;
    bool extended = false;
    bool canFd = false;
    bool brs = false;
    bool remote = false;
    std::vector<DbcSignal> signalList;
    QString comment;
    std::vector<DbcAttributeValue> attributes;
    // The file's defaults (BA_DEF_DEF_) of the message attributes the timing
    // helpers read, so that copies of the message keep them; an own value in
    // `attributes` wins.
    std::vector<DbcAttributeValue> attributeDefaults;
    DbcJ1939Info j1939;
    bool isJ1939 = false;

    // 0 done, -1 refused (null data or a frame shorter than the message).
    static int decode(const uint8_t* data, uint8_t length, DbcMessage& message);
    // The message's bytes with every signal's raw value; empty when a signal
    // does not fit or the size is above 64.
    static QByteArray encode(const DbcMessage& message);
    static uint8_t sendType(const DbcMessage& message);
    static uint16_t cycleTimeMs(const DbcMessage& message);
    static uint16_t startDelayMs(const DbcMessage& message);

    // First attribute of that exact name, or null.
    const DbcAttributeValue* findAttribute(const QString& attributeName) const;
    // The own value, else the file's default, else null.
    const DbcAttributeValue* findAttributeOrDefault(const QString& attributeName) const;
    // Names of the attributes whose defaults `attributeDefaults` carries.
    static const QStringList& timingAttributeNames();
};
