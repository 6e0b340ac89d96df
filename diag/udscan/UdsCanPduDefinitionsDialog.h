#pragma once
// The PDU catalogue editor of the UDS-on-CAN tool: DIDs, DTCs and NRCs with
// names and descriptions, DID parameters, import (merge), export and the
// standard NRCs. Every change is published to the configuration at once, so
// the worker formats its next response with it; the file is written only by
// OK (the configuration's definitions file) and Export.
#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "diag/udscan/PduDefinitions.h"

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class UdsCanUiConfiguration;

class UdsCanPduDefinitionsDialog : public QDialog {
    Q_OBJECT
public:
    UdsCanPduDefinitionsDialog(UdsCanUiConfiguration* configuration, QWidget* parent = nullptr);

    void accept() override;

    // The catalogue as edited so far.
    const PduDefinitionStore& store() const { return m_store; }

    QTreeWidget* tree() const { return m_tree; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    QPlainTextEdit* descriptionEdit() const { return m_descriptionEdit; }
    QGroupBox* detailsGroup() const { return m_detailsGroup; }
    QGroupBox* parameterGroup() const { return m_parameterGroup; }
    QTableWidget* parameterTable() const { return m_parameterTable; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* removeButton() const { return m_removeButton; }
    QPushButton* generateButton() const { return m_generateButton; }
    QPushButton* addParameterButton() const { return m_addParameterButton; }
    QPushButton* removeParameterButton() const { return m_removeParameterButton; }
    QPushButton* importButton() const { return m_importButton; }
    QPushButton* exportButton() const { return m_exportButton; }
    // The tree item of a category (0x22, 0x19, 0x7F) or of one definition.
    QTreeWidgetItem* categoryItem(uint16_t category) const;
    QTreeWidgetItem* definitionItem(uint16_t category, uint64_t id) const;

private slots:
    void onTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onCurrentItemDataChanged();
    void onParameterTableItemChanged(int row, int column);
    void onAddItem();
    void onRemoveItem();
    void onAddParameter();
    void onRemoveParameter();
    void onImport();
    void onExport();
    void onGenerateNrcs();

private:
    struct DefinitionKey {
        uint16_t category = 0;
        uint64_t id = 0;
    };

    void setupUi();
    void setupConnections();
    void rebuildTree();
    void addCategoryNode(const QString& label, uint16_t category);
    QTreeWidgetItem* addDefinitionNode(QTreeWidgetItem* categoryNode, uint64_t id);
    void clearDetails();
    void showDetails(QTreeWidgetItem* item);
    std::optional<DefinitionKey> currentKey() const;
    PduDefinition* currentDefinition();
    void fillParameterTable(const std::optional<std::vector<PduParameter>>& list);
    // Hands the edited catalogue to the configuration (and so the worker).
    void publish();

    UdsCanUiConfiguration* m_configuration;
    PduDefinitionStore m_store;
    bool m_updating = false;
    QTreeWidget* m_tree = nullptr;
    QPushButton* m_generateButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QGroupBox* m_detailsGroup = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QPlainTextEdit* m_descriptionEdit = nullptr;
    QGroupBox* m_parameterGroup = nullptr;
    QPushButton* m_addParameterButton = nullptr;
    QPushButton* m_removeParameterButton = nullptr;
    QTableWidget* m_parameterTable = nullptr;
    QPushButton* m_importButton = nullptr;
    QPushButton* m_exportButton = nullptr;
};
