/*
 * Builds CAN and LIN records in memory, reads recorded files back as lines and isolates the
 * settings of one test process. The record builders fill a typed struct and copy its bytes into
 * the message payload, the form in which the loggers and text functions receive it.
 */
#pragma once
// Records, files and waits shared by the trace tests.

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QFile>
#include <QString>
#include <QStringList>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "vci/HxVciTypes.h"

namespace TraceTest {

// The timestamp goes into both the message and the CAN struct, so the two agree. The data must fit
// the struct's array, as the copy loop has no limit of its own.
inline _HxVciMessage canMessage(uint64_t timestampUs, uint32_t id, std::initializer_list<uint8_t> data,
                                uint8_t flags = 0, uint8_t kind = HxVciCanKindRx, uint8_t channel = 0,
                                uint8_t device = 0, int length = -1) {
    _HxVciCanDataType can;
    can.id = id;
    can.flags = flags;
    can.kind = kind;
    can.timestamp = timestampUs;
    size_t i = 0;
    for (uint8_t b : data)
        can.data[i++] = b;
    // A negative length means the number of bytes given. An explicit one lets a record claim a
    // length without data, such as a remote frame with length 8.
    can.dataLength = uint8_t(length >= 0 ? length : int(data.size()));
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    message.timestamp = timestampUs;
    std::memcpy(message.payload, &can, sizeof can);
    return message;
}

inline _HxVciMessage canCounting(uint64_t timestampUs, uint32_t id, uint8_t length, uint8_t flags = 0,
                                 uint8_t kind = HxVciCanKindRx, uint8_t channel = 0) {
    _HxVciMessage message = canMessage(timestampUs, id, {}, flags, kind, channel);
    _HxVciCanDataType can;
    std::memcpy(&can, message.payload, sizeof can);
    can.dataLength = length;
    // Byte i holds the value i, so a lost or shifted byte shows up in the text.
    for (int i = 0; i < length; ++i)
        can.data[i] = uint8_t(i);
    std::memcpy(message.payload, &can, sizeof can);
    return message;
}

inline _HxVciMessage linMessage(uint64_t timestampUs, uint8_t id, std::initializer_list<uint8_t> data,
                                uint8_t checksum, uint8_t pid, uint8_t direction = 0x10,
                                uint8_t checksumType = 1, uint8_t channel = 0, uint8_t device = 0) {
    _HxVciLinDataType lin;
    lin.id = id;
    lin.pid = pid;
    lin.checksum = checksum;
    lin.direction = direction;
    lin.checksumType = checksumType;
    lin.timestamp = timestampUs;
    size_t i = 0;
    for (uint8_t b : data)
        lin.data[i++] = b;
    lin.dataLength = uint8_t(data.size());
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    message.timestamp = timestampUs;
    std::memcpy(message.payload, &lin, sizeof lin);
    return message;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QStringList readLines(const QString& path) {
    QString text = QString::fromUtf8(readAll(path));
    // Only one newline is removed: "a\nb\n" gives two lines, while a blank last line would still
    // be seen.
    if (text.endsWith('\n'))
        text.chop(1);
    // Splitting an empty string would give one empty entry, so an empty or unreadable file is
    // turned into no lines.
    return text.isEmpty() ? QStringList() : text.split('\n');
}

// A settings store of the calling process alone: the test binaries run in
// parallel under CTest and share the test-mode settings folder.
class PrivateSettingsStore {
public:
    PrivateSettingsStore() : m_previous(QCoreApplication::applicationName()) {
        // A default QSettings derives its location from the application name, so adding the
        // process id gives this process its own store.
        QCoreApplication::setApplicationName(m_previous + "-" + QString::number(QCoreApplication::applicationPid()));
        QSettings().clear();
    }
    ~PrivateSettingsStore() {
        // The clearing must come before the name is restored, or it would wipe the shared store
        // instead of the private one.
        QSettings().clear();
        QCoreApplication::setApplicationName(m_previous);
    }

private:
    QString m_previous;
};

} // namespace TraceTest
