#pragma once
// Builders of bus messages and menu readers for the monitor tests.

#include <QAction>
#include <QMenu>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstring>
#include <vector>

#include "vci/HxVciTypes.h"

namespace MonitorTest {

inline _HxVciMessage canMessage(uint32_t id, uint8_t kind = HxVciCanKindRx, uint8_t device = 0, uint8_t channel = 0,
                                uint64_t timestamp = 0, std::vector<uint8_t> data = {}, uint8_t flags = 0) {
    _HxVciCanDataType frame;
    frame.id = id;
    frame.kind = kind;
    frame.flags = flags;
    frame.timestamp = timestamp;
    frame.dataLength = uint8_t(data.size());
    if (!data.empty())
        std::memcpy(frame.data, data.data(), data.size());
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    message.timestamp = timestamp;
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

inline _HxVciMessage linMessage(uint8_t id, uint8_t direction, uint8_t device = 0, uint8_t channel = 0,
                                uint64_t timestamp = 0, std::vector<uint8_t> data = {}, uint8_t messageType = 1,
                                uint8_t checksumType = 1) {
    _HxVciLinDataType frame;
    frame.id = id;
    frame.direction = direction;
    frame.messageType = messageType;
    frame.checksumType = checksumType;
    frame.timestamp = timestamp;
    frame.dataLength = uint8_t(data.size());
    if (!data.empty())
        std::memcpy(frame.data, data.data(), data.size());
    _HxVciMessage message;
    message.deviceIndex = device;
    message.channelIndex = channel;
    message.timestamp = timestamp;
    std::memcpy(message.payload, &frame, sizeof(frame));
    return message;
}

// A context menu's entries, "-" for a separator.
inline QStringList menuTexts(QMenu& menu) {
    QStringList texts;
    for (QAction* action : menu.actions())
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

inline QAction* menuAction(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

inline uint32_t idOf(const _HxVciMessage& message) {
    _HxVciCanDataType frame;
    std::memcpy(&frame, message.payload, sizeof(frame));
    return frame.id;
}

// Counts the complaints of QAbstractItemModelTester (reporting mode
// Warning), which go through Qt's message handler, while it lives.
// One check is left out on purpose: after a removal the tester expects the
// first row behind the removed range to keep its column-0 text, but "No." is
// the row position by design; the models repaint it through their changed
// flag.
class ModelTesterFailures {
public:
    ModelTesterFailures() {
        counter() = 0;
        previous() = qInstallMessageHandler(&onMessage);
    }
    ~ModelTesterFailures() { qInstallMessageHandler(previous()); }
    int count() const { return counter().load(); }

private:
    static std::atomic<int>& counter() {
        static std::atomic<int> failures{0};
        return failures;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("FAIL!")) && !text.contains(QLatin1String("(c.next)")))
            ++counter();
        if (previous())
            previous()(type, context, text);
    }
};

} // namespace MonitorTest
