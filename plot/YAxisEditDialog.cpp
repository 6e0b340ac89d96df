/*
 * Lets the user edit axis settings in two tables that write straight into a working copy,
 * m_configs. A signal row is tied to its configuration by the "key" property of the combo box in
 * its axis name column, which the slots read to find the entry to change. The lower table holds
 * the merge axes, whose names m_mergeAxisNames repeats for the combo boxes to offer. Joining an
 * axis is just a matter of the combo box text until signalConfigs() groups the rows by that text
 * and returns a copy with shared name, range and visibility filled in.
 */
#include "plot/YAxisEditDialog.h"

#include "hxcommon/UiPrompt.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

using RealTimePlot::SignalConfig;

namespace {
// The order must match the header labels and the column widths in setupUi.
enum SignalColumn { VisColumn, AxisNameColumn, IdColumn, SignalNameColumn, MinColumn, MaxColumn, ColorColumn };
enum MergeColumn { MergeNameColumn, MergeMinColumn, MergeMaxColumn };
constexpr double DefaultMergeMax = 65535.0;

// Six significant digits: 1234567 shows as 1.23457e+06. As placing a range cell writes its text
// back to the working copy, the stored value becomes 1234570.
QString numberText(double value) {
    return QString::number(value, 'g', 6);
}

QTableWidgetItem* readOnlyItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}
} // namespace

YAxisEditDialog::YAxisEditDialog(const ConfigMap& configs, QWidget* parent) : QDialog(parent), m_configs(configs) {
    setupUi();
    // Merge axes are collected before any signal row is built, because addSignalRow fills its
    // combo boxes from m_mergeAxisNames. Several signals may carry the same merged name; the first
    // in key order supplies the range shown for it.
    for (const auto& [key, config] : m_configs) {
        if (config.merged && !m_mergeAxisNames.contains(config.name)) {
            m_mergeAxisNames.append(config.name);
            addMergeAxisRow(config.name, config.yMin, config.yMax);
        }
    }
    // Rows are built from a snapshot: placing the cells already edits the
    // working copy (the ranges as the cells show them).
    const ConfigMap initial = m_configs;
    for (const auto& [key, config] : initial)
        addSignalRow(key, config);
    m_signalTable->resizeColumnsToContents();
}

void YAxisEditDialog::setupUi() {
    setWindowTitle(tr("Y Axis Editor"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/y_axis.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(640, 480);

    auto* layout = new QVBoxLayout(this);

    auto* signalsBox = new QGroupBox(tr("Signals"), this);
    auto* signalsLayout = new QVBoxLayout(signalsBox);
    m_signalTable = new QTableWidget(0, 7, signalsBox);
    m_signalTable->setHorizontalHeaderLabels(
        {tr("Vis"), tr("Axis Name"), tr("Message ID"), tr("Signal Name"), tr("Min"), tr("Max"), tr("Color")});
    const int widths[] = {40, 150, 95, 150, 60, 60, 60};
    for (int c = 0; c < 7; ++c)
        m_signalTable->setColumnWidth(c, widths[c]);
    m_signalTable->horizontalHeader()->setStretchLastSection(true);
    m_signalTable->verticalHeader()->hide();
    signalsLayout->addWidget(m_signalTable);
    layout->addWidget(signalsBox, 2);

    auto* mergeBox = new QGroupBox(tr("Merge Axes"), this);
    auto* mergeLayout = new QVBoxLayout(mergeBox);
    auto* mergeButtons = new QHBoxLayout;
    auto* addButton = new QPushButton(tr("Add"), mergeBox);
    auto* removeButton = new QPushButton(tr("Remove"), mergeBox);
    mergeButtons->addWidget(addButton);
    mergeButtons->addWidget(removeButton);
    mergeButtons->addStretch();
    mergeLayout->addLayout(mergeButtons);
    m_mergeTable = new QTableWidget(0, 3, mergeBox);
    m_mergeTable->setHorizontalHeaderLabels({tr("Axis Name"), tr("Min"), tr("Max")});
    m_mergeTable->horizontalHeader()->setStretchLastSection(true);
    m_mergeTable->verticalHeader()->hide();
    mergeLayout->addWidget(m_mergeTable);
    layout->addWidget(mergeBox, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    connect(addButton, &QPushButton::clicked, this, &YAxisEditDialog::onAddMergeAxis);
    connect(removeButton, &QPushButton::clicked, this, &YAxisEditDialog::onRemoveMergeAxis);
    // Connected before any row exists, so filling the tables runs these slots too. They therefore
    // have to cope with rows that are only half built.
    connect(m_signalTable, &QTableWidget::itemChanged, this, &YAxisEditDialog::onRealTableItemChanged);
    connect(m_mergeTable, &QTableWidget::itemChanged, this, &YAxisEditDialog::onMergeTableItemChanged);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Null when the row has no combo box, for instance just after insertRow(); callers check for it.
QComboBox* YAxisEditDialog::axisNameCombo(int row) const {
    return qobject_cast<QComboBox*>(m_signalTable->cellWidget(row, AxisNameColumn));
}

void YAxisEditDialog::addMergeAxisRow(const QString& name, double yMin, double yMax) {
    const int row = m_mergeTable->rowCount();
    m_mergeTable->insertRow(row);
    // The name goes in first: placing the range cells triggers onMergeTableItemChanged, which
    // needs the name to find the signals on this axis.
    m_mergeTable->setItem(row, MergeNameColumn, new QTableWidgetItem(name));
    m_mergeTable->setItem(row, MergeMinColumn, new QTableWidgetItem(numberText(yMin)));
    m_mergeTable->setItem(row, MergeMaxColumn, new QTableWidgetItem(numberText(yMax)));
}

void YAxisEditDialog::addSignalRow(const QString& key, const SignalConfig& config) {
    const int row = m_signalTable->rowCount();
    m_signalTable->insertRow(row);

    // The combo box goes first: the cells placed after it find the row's key.
    auto* combo = new QComboBox(m_signalTable);
    combo->setEditable(true);
    combo->addItem(config.name);
    combo->addItems(m_mergeAxisNames);
    combo->setCurrentText(config.name);
    // The link from row to configuration. Text and key are set before the signal is connected, so
    // building the row does not count as a rename.
    combo->setProperty("key", key);
    connect(combo, &QComboBox::currentTextChanged, this,
            [this, key](const QString& text) { onAxisNameChanged(text, key); });
    m_signalTable->setCellWidget(row, AxisNameColumn, combo);

    auto* vis = new QTableWidgetItem;
    // Leaves out the editable flag, so the cell offers the check box but no text editor.
    vis->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    vis->setCheckState(config.visible ? Qt::Checked : Qt::Unchecked);
    vis->setToolTip(tr("Set whether the Y axis is visible"));
    m_signalTable->setItem(row, VisColumn, vis);
    // Shown in hexadecimal: 291 becomes 0x123. The slots never read the id back from this cell.
    m_signalTable->setItem(row, IdColumn, readOnlyItem(QStringLiteral("0x%1").arg(config.messageId, 0, 16)));
    m_signalTable->setItem(row, SignalNameColumn, readOnlyItem(config.signalName));
    m_signalTable->setItem(row, MinColumn, new QTableWidgetItem(numberText(config.yMin)));
    m_signalTable->setItem(row, MaxColumn, new QTableWidgetItem(numberText(config.yMax)));

    auto* colorButton = new QPushButton(m_signalTable);
    colorButton->setFixedSize(60, 25);
    setColorButton(colorButton, config.color);
    connect(colorButton, &QPushButton::clicked, this, [this, colorButton] {
        // The row is looked up on click: rows do not move, but this keeps
        // the button independent of its position.
        for (int r = 0; r < m_signalTable->rowCount(); ++r) {
            if (m_signalTable->cellWidget(r, ColorColumn) == colorButton) {
                onColorButtonClicked(m_signalTable, r);
                return;
            }
        }
    });
    m_signalTable->setCellWidget(row, ColorColumn, colorButton);
}

void YAxisEditDialog::setColorButton(QPushButton* button, const QColor& color) {
    // The colour is kept as a property because the style sheet is only its display;
    // onColorButtonClicked reads the property to preselect the current colour.
    button->setProperty("color", color);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid #808080; }").arg(color.name()));
}

void YAxisEditDialog::onAxisNameChanged(const QString& newName, const QString& key) {
    // Runs on each change of the text, so a name typed by hand is stored letter by letter. find()
    // is used so that an unknown key adds no entry.
    auto it = m_configs.find(key);
    if (it != m_configs.end())
        it->second.name = newName;
}

void YAxisEditDialog::onRealTableItemChanged(QTableWidgetItem* item) {
    if (!item)
        return;
    const QComboBox* combo = axisNameCombo(item->row());
    if (!combo)
        return;
    auto it = m_configs.find(combo->property("key").toString());
    if (it == m_configs.end())
        return;
    switch (item->column()) {
    case VisColumn: it->second.visible = item->checkState() == Qt::Checked; break;
    case MinColumn: it->second.yMin = item->text().toDouble(); break;
    case MaxColumn: it->second.yMax = item->text().toDouble(); break;
    default: break;
    }
}

void YAxisEditDialog::onMergeTableItemChanged(QTableWidgetItem* item) {
    if (!item)
        return;
    const QTableWidgetItem* nameItem = m_mergeTable->item(item->row(), MergeNameColumn);
    // Only range cells are passed on. While a row is being built its name cell is already in
    // place, so the range cells get through.
    if (!nameItem || (item->column() != MergeMinColumn && item->column() != MergeMaxColumn))
        return;
    const QString name = nameItem->text();
    const double value = item->text().toDouble();
    // Passes the new limit to the signals whose combo box shows this axis: with two signals on
    // YAxis_1, setting Max to 200 gives both a yMax of 200 in the working copy. The Min and Max
    // cells of the signal table keep their text.
    for (int row = 0; row < m_signalTable->rowCount(); ++row) {
        const QComboBox* combo = axisNameCombo(row);
        if (!combo || combo->currentText() != name)
            continue;
        auto it = m_configs.find(combo->property("key").toString());
        if (it == m_configs.end())
            continue;
        if (item->column() == MergeMinColumn)
            it->second.yMin = value;
        else
            it->second.yMax = value;
    }
}

void YAxisEditDialog::onColorButtonClicked(QTableWidget* table, int row) {
    auto* button = qobject_cast<QPushButton*>(table->cellWidget(row, ColorColumn));
    const QComboBox* combo = axisNameCombo(row);
    if (!button || !combo)
        return;
    QColorDialog dialog(button->property("color").value<QColor>(), this);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(tr("Select Color"));
    dialog.move(button->mapToGlobal(button->rect().bottomLeft()));
    if (Common::UiPrompt::instance().execDialog(dialog) != QDialog::Accepted)
        return;
    // Falls back to the colour shown in the dialog when it was accepted without a valid selected
    // colour, so an invalid colour does not replace the stored one.
    const QColor color = dialog.selectedColor().isValid() ? dialog.selectedColor() : dialog.currentColor();
    setColorButton(button, color);
    auto it = m_configs.find(combo->property("key").toString());
    if (it != m_configs.end())
        it->second.color = color;
}

void YAxisEditDialog::onAddMergeAxis() {
    // Takes the lowest free number: with YAxis_1 and YAxis_3 present the new axis is YAxis_2, so a
    // removed name can come back.
    int n = 1;
    while (m_mergeAxisNames.contains(QStringLiteral("YAxis_%1").arg(n)))
        ++n;
    const QString name = QStringLiteral("YAxis_%1").arg(n);
    m_mergeAxisNames.append(name);
    addMergeAxisRow(name, 0.0, DefaultMergeMax);
    // Comes after the name was appended, as the combo boxes are refilled from the list.
    refreshAllAxisNameCombos();
}

void YAxisEditDialog::onRemoveMergeAxis() {
    const int mergeRow = m_mergeTable->currentRow();
    // No current row means nothing is selected to remove.
    if (mergeRow < 0)
        return;
    const QTableWidgetItem* nameItem = m_mergeTable->item(mergeRow, MergeNameColumn);
    const QString name = nameItem ? nameItem->text() : QString();
    for (int row = 0; row < m_signalTable->rowCount(); ++row) {
        QComboBox* combo = axisNameCombo(row);
        if (!combo || combo->currentText() != name)
            continue;
        auto it = m_configs.find(combo->property("key").toString());
        if (it == m_configs.end())
            continue;
        // Signals are deliberately not blocked here: the text change runs onAxisNameChanged, which
        // sets the configuration's name back to the signal name as well.
        combo->setCurrentText(it->second.signalName);
        // signalConfigs() sets this flag but does not clear it, so a signal that leaves its axis
        // has to lose it here.
        it->second.merged = false;
    }
    // The name must be off the list before the refresh, or the combo boxes would go on offering
    // the removed axis.
    m_mergeAxisNames.removeAll(name);
    m_mergeTable->removeRow(mergeRow);
    refreshAllAxisNameCombos();
}

void YAxisEditDialog::refreshAxisNameCombo(QComboBox* combo, const QString& currentText) {
    // Without the blocker, clear() would report an empty text and onAxisNameChanged would
    // overwrite the configuration's name with it.
    const QSignalBlocker blocker(combo);
    combo->clear();
    auto it = m_configs.find(combo->property("key").toString());
    // The signal's own name is listed first, which gives the user a way back from a merge axis.
    if (it != m_configs.end())
        combo->addItem(it->second.signalName);
    combo->addItems(m_mergeAxisNames);
    // The box is editable, so a name typed by hand stays in place even though the refilled list
    // does not contain it.
    combo->setCurrentText(currentText);
}

void YAxisEditDialog::refreshAllAxisNameCombos() {
    for (int row = 0; row < m_signalTable->rowCount(); ++row) {
        if (QComboBox* combo = axisNameCombo(row))
            refreshAxisNameCombo(combo, combo->currentText());
    }
}

YAxisEditDialog::ConfigMap YAxisEditDialog::signalConfigs() const {
    // Works on a copy, so the working state stays as the user left it and the method can be called
    // repeatedly.
    ConfigMap result = m_configs;
    // Merge-axis name -> the keys showing it, in row (key) order.
    std::map<QString, QStringList> groups;
    for (int row = 0; row < m_signalTable->rowCount(); ++row) {
        const QComboBox* combo = axisNameCombo(row);
        // Only names on the merge list form a group; two signals given the same hand-typed name
        // stay separate.
        if (combo && m_mergeAxisNames.contains(combo->currentText()))
            groups[combo->currentText()].append(combo->property("key").toString());
    }
    for (const auto& [name, keys] : groups) {
        // A signal alone on a merge axis has nothing to share, so its entry is returned as it
        // stands in the working copy.
        if (keys.size() < 2)
            continue;
        double yMin = 0.0;
        double yMax = DefaultMergeMax;
        // The first row with the name supplies the range; if none has it, 0 to 65535 applies.
        for (int row = 0; row < m_mergeTable->rowCount(); ++row) {
            const QTableWidgetItem* nameItem = m_mergeTable->item(row, MergeNameColumn);
            if (nameItem && nameItem->text() == name) {
                yMin = m_mergeTable->item(row, MergeMinColumn)->text().toDouble();
                yMax = m_mergeTable->item(row, MergeMaxColumn)->text().toDouble();
                break;
            }
        }
        for (int i = 0; i < keys.size(); ++i) {
            // The keys come from rows built from m_configs, so the lookup finds an existing entry
            // and adds none.
            SignalConfig& config = result[keys[i]];
            config.name = name;
            config.yMin = yMin;
            config.yMax = yMax;
            config.merged = true;
            // One visible axis stands for the whole group, whatever the check boxes say. With
            // signals A, B and C on YAxis_1 and a range of 0 to 200, all three get that name and
            // range, A is visible, and B and C are hidden.
            config.visible = i == 0;
        }
    }
    return result;
}
