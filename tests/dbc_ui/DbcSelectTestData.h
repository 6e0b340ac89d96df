/*
 * Builds four DBC messages in memory and reads back the tree widget that shows them. signal() and
 * message() fill single records, smallMap() puts them together under their identifiers, and the
 * remaining helpers walk the tree's top-level items in their current order. A tree text is
 * therefore only as good as the sorting and filtering at the moment of the call.
 */
#pragma once
// A small message map for the selection dialog tests: identifiers that sort
// differently as text and as numbers, a message without signals, a unit on a
// signal and two signals of one name.

#include "dbc/DbcMessageMap.h"

#include <QTreeWidget>

namespace DbcSelectTest {

inline DbcSignal signal(const QString& name, uint16_t startBit, uint16_t size, const QString& unit = QString()) {
    DbcSignal s;
    s.name = name;
    s.startBit = startBit;
    s.size = size;
    s.unit = unit;
    // A range for signals whose test sets none; a test that depends on the limit sets its own
    // afterwards.
    s.maximum = 1000;
    return s;
}

inline DbcMessage message(uint32_t id, const QString& name, uint8_t size, const QString& transmitter,
                          std::vector<DbcSignal> signalList) {
    DbcMessage m;
    m.id = id;
    m.name = name;
    m.size = size;
    m.transmitter = transmitter;
    m.signalList = std::move(signalList);
    return m;
}

inline DbcMessageMap smallMap() {
    DbcMessageMap map;
    // The identifier is given twice, as key and inside the record, and the two must agree.
    map.insert(0x10, message(0x10, "Engine", 8, "ECU1",
                             {signal("EngineSpeed", 0, 16, "rpm"), signal("EngineTemp", 16, 8, "degC"),
                              signal("Dup", 24, 4), signal("Dup", 28, 4)}));
    map.insert(0x9, message(0x9, "Brake", 8, "ECU2", {signal("BrakePressure", 0, 16, "bar")}));
    map.insert(0x1A0, message(0x1A0, "Status", 2, "ECU2", {}));
    map.insert(0x100, message(0x100, "Gear", 1, "ECU1", {signal("GearReq", 0, 2), signal("GearPos", 4, 4)}));
    return map;
}

// Returns null for a name that is not in the tree.
inline QTreeWidgetItem* messageItem(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name)
            return tree->topLevelItem(i);
    return nullptr;
}

inline QStringList topLevelTexts(QTreeWidget* tree, int column = 0) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(column);
    return texts;
}

inline QStringList shownTopLevel(QTreeWidget* tree) {
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (!tree->topLevelItem(i)->isHidden())
            texts << tree->topLevelItem(i)->text(0);
    return texts;
}

} // namespace DbcSelectTest
