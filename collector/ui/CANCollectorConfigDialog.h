#pragma once
// "Pre-configuration": the bus type of the modules, the discovery time-out
// and, for one module type at a time, the start identifier and default
// frequency of new modules. Saves the collector settings on OK.

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;
namespace VCITool {
class CANCollectorDataManager;
class CANCollectorSettings;
} // namespace VCITool

class CANCollectorConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit CANCollectorConfigDialog(VCITool::CANCollectorDataManager* dataManager, QWidget* parent = nullptr);

    QButtonGroup* canTypeGroup() const { return m_canType; }
    QSpinBox* discoveryTimeoutBox() const { return m_discoveryTimeout; }
    QComboBox* moduleTypeBox() const { return m_moduleType; }
    QLineEdit* startIdEdit() const { return m_startId; }
    QSpinBox* frequencyBox() const { return m_frequency; }
    QDialogButtonBox* buttonBox() const { return m_buttons; }

    // The hexadecimal start identifier; false for text that is not one or
    // lies beyond 29 bits.
    static bool parseStartId(const QString& text, uint32_t& id);

signals:
    void canTypeChanged();

private slots:
    void onModuleTypeChanged(int index);
    void onAccept();

private:
    void saveSettings();

    VCITool::CANCollectorDataManager* m_dataManager;
    VCITool::CANCollectorSettings& m_settings;
    QButtonGroup* m_canType;
    QSpinBox* m_discoveryTimeout;
    QComboBox* m_moduleType;
    QLineEdit* m_startId;
    QSpinBox* m_frequency;
    QDialogButtonBox* m_buttons;
};
