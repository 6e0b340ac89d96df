#pragma once
// "Y Axis Editor": edits a copy of the plot's signal configurations (axis
// visibility, name, range, colour) and lets several signals share a named
// merge axis with one range. The plot is untouched until the caller applies
// signalConfigs() after OK.

#include "plot/PlotRecords.h"

#include <QDialog>
#include <QStringList>
#include <map>

class QComboBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

class YAxisEditDialog : public QDialog {
    Q_OBJECT
public:
    using ConfigMap = std::map<QString, RealTimePlot::SignalConfig>;

    explicit YAxisEditDialog(const ConfigMap& configs, QWidget* parent = nullptr);

    // The working copy with the merge axes applied.
    ConfigMap signalConfigs() const;

    // For tests.
    QTableWidget* signalTable() const { return m_signalTable; }
    QTableWidget* mergeTable() const { return m_mergeTable; }
    QStringList mergeAxisNames() const { return m_mergeAxisNames; }
    QComboBox* axisNameCombo(int row) const;

public slots:
    void onAddMergeAxis();
    void onRemoveMergeAxis();
    void onRealTableItemChanged(QTableWidgetItem* item);
    void onMergeTableItemChanged(QTableWidgetItem* item);
    void onColorButtonClicked(QTableWidget* table, int row);
    void onAxisNameChanged(const QString& newName, const QString& key);

private:
    void setupUi();
    void addMergeAxisRow(const QString& name, double yMin, double yMax);
    void addSignalRow(const QString& key, const RealTimePlot::SignalConfig& config);
    void refreshAxisNameCombo(QComboBox* combo, const QString& currentText);
    void refreshAllAxisNameCombos();
    static void setColorButton(QPushButton* button, const QColor& color);

    QTableWidget* m_signalTable = nullptr;
    QTableWidget* m_mergeTable = nullptr;
    QStringList m_mergeAxisNames;
    ConfigMap m_configs;
};
