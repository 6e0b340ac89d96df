/*
 * Empties a DBC database and maintains the two hash lookups that find a message by id and a signal
 * by message id and name. rebuildLookups() fills them with pointers into the message and signal
 * vectors, and the find methods read nothing else, so it must run again after messages or signals
 * are added, removed or renamed, before the next find.
 */
#include "dbc/DbcDatabase.h"

#include "common/log/HxLog.h"

void DbcDatabase::clear() {
    messageById.clear();
    signalByMessageAndName.clear();
    version.clear();
    newSymbols.clear();
    valueTables.clear();
    nodes.clear();
    messages.clear();
    specialMessages.clear();
    networkComments.clear();
    attributeDefinitions.clear();
    networkAttributes.clear();
    signalValueTypes.clear();
    signalMultiplexValues.clear();
}

void DbcDatabase::rebuildLookups(bool reportDuplicates) {
    messageById.clear();
    signalByMessageAndName.clear();
    messageById.reserve(int(messages.size() + specialMessages.size()));
    auto enter = [this](std::vector<DbcMessage>& list, bool report) {
        for (DbcMessage& message : list) {
            // On a repeated id the later entry replaces the earlier one, here and in the signal
            // lookup; special messages are entered last, so they win over normal ones.
            messageById.insert(message.id, &message);
            SignalsByName byName;
            byName.reserve(int(message.signalList.size()));
            for (DbcSignal& signal : message.signalList) {
                auto it = byName.find(signal.name);
                if (it != byName.end()) {
                    if (report)
                        logWarning("Duplicate signal name {} in message {}", signal.name.toStdString(), message.id);
                    // The last signal of a name wins.
                    it.value() = &signal;
                } else {
                    byName.insert(signal.name, &signal);
                }
            }
            signalByMessageAndName.insert(message.id, std::move(byName));
        }
    };
    enter(messages, reportDuplicates);
    enter(specialMessages, false);
}

DbcMessage* DbcDatabase::findMessage(uint32_t id) const {
    return messageById.value(id, nullptr);
}

DbcSignal* DbcDatabase::findSignal(uint32_t messageId, const QString& signalName) const {
    auto it = signalByMessageAndName.constFind(messageId);
    if (it == signalByMessageAndName.constEnd())
        return nullptr;
    return it.value().value(signalName, nullptr);
}
