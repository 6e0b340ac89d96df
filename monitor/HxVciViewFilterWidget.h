#pragma once
// The filter row of the raw CAN and LIN views: identifier list, device,
// channel and direction. A QObject, not a widget: it builds its editors into
// a container the view supplies and answers per message whether it passes.
// GUI thread only.

#include <QObject>
#include <QString>
#include <cstdint>
#include <map>

#include "monitor/HxVciIdFilter.h"
#include "vci/HxVciTypes.h"

class QComboBox;
class QLineEdit;
class QWidget;

class HxVciViewFilterWidget : public QObject {
    Q_OBJECT
public:
    HxVciViewFilterWidget(uint8_t windowType, QObject* parent = nullptr);

    // Builds the four editors into `container` (which keeps them) and hides it.
    void createEditors(QWidget* container);
    void setFilterEnabled(bool enabled);
    bool isFilterEnabled() const { return m_enabled; }
    bool isActive() const;

    bool matchCanMessage(const _HxVciMessage& message) const;
    bool matchLinMessage(const _HxVciMessage& message) const;

    // Rebuilds the identifier list from `text`.
    void parseIdFilter(const QString& text);

    QLineEdit* idEditor() const { return m_idEditor; }
    QComboBox* deviceEditor() const { return m_deviceEditor; }
    QComboBox* channelEditor() const { return m_channelEditor; }
    QComboBox* directionEditor() const { return m_directionEditor; }
    static QString idHelpText();

signals:
    void filterUpdated();

public slots:
    void onFilterConditionChanged();

private:
    bool passesCommon(const _HxVciMessage& message) const;

    const uint8_t m_windowType;
    QWidget* m_container = nullptr;
    std::map<int, QWidget*> m_editors;
    QLineEdit* m_idEditor = nullptr;
    QComboBox* m_deviceEditor = nullptr;
    QComboBox* m_channelEditor = nullptr;
    QComboBox* m_directionEditor = nullptr;
    bool m_enabled = false;
    int8_t m_device = -1;
    int8_t m_channel = -1;
    int8_t m_direction = -1;
    HxVciIdFilter m_ids;
};
