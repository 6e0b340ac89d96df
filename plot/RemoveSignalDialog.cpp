/*
 * Lists the plotted signals with check boxes and reports the ticked ones; nothing is removed here,
 * that is left to the caller, who reads checkedSignals(). setupUi() builds the widgets and
 * connections, the constructor adds one row per signal, and the rows then hold the choice. The
 * remove button follows the ticks through onItemChanged() and setAllCheckStates().
 */
#include "plot/RemoveSignalDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

RemoveSignalDialog::RemoveSignalDialog(const std::vector<SelectedSignal>& plotted, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Remove Signals"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/single_delete.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(400, 300);
    setupUi();
    // Must come after setupUi(), which creates the tree and connects itemChanged; it holds to the
    // end of the constructor, so filling the rows does not run onItemChanged().
    const QSignalBlocker blocker(m_tree);
    for (const SelectedSignal& signal : plotted) {
        auto* item = new QTreeWidgetItem(m_tree);
        item->setText(0, signal.signalName);
        // Padded to eight hex digits for display, so 0x12 shows as 0x00000012. The number itself
        // goes into the item data, where checkedSignals() reads it without parsing the text.
        item->setText(1, QStringLiteral("0x%1").arg(signal.messageId, 8, 16, QLatin1Char('0')));
        item->setData(0, Qt::UserRole, signal.messageId);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

void RemoveSignalDialog::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(3, 3, 3, 3);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabels({tr("Signal Name"), tr("Message ID")});
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setColumnWidth(0, 220);
    m_tree->header()->setStretchLastSection(true);
    layout->addWidget(m_tree);

    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    auto* selectAll = new QPushButton(tr("Select All"), this);
    auto* deselectAll = new QPushButton(tr("Deselect All"), this);
    m_removeButton = new QPushButton(tr("Remove Selected"), this);
    m_removeButton->setEnabled(false);
    row->addWidget(selectAll);
    row->addWidget(deselectAll);
    row->addStretch();
    row->addWidget(m_removeButton);
    layout->addLayout(row);

    connect(m_tree, &QTreeWidget::itemChanged, this, &RemoveSignalDialog::onItemChanged);
    connect(selectAll, &QPushButton::clicked, this, [this] { setAllCheckStates(Qt::Checked); });
    connect(deselectAll, &QPushButton::clicked, this, [this] { setAllCheckStates(Qt::Unchecked); });
    connect(m_removeButton, &QPushButton::clicked, this, &QDialog::accept);
}

void RemoveSignalDialog::setAllCheckStates(Qt::CheckState state) {
    {
        // Otherwise each changed row would call onItemChanged(), and each call walks the whole
        // list.
        const QSignalBlocker blocker(m_tree);
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            m_tree->topLevelItem(i)->setCheckState(0, state);
    }
    m_removeButton->setEnabled(state == Qt::Checked);
}

void RemoveSignalDialog::onItemChanged(QTreeWidgetItem* item, int column) {
    if (!item || column != 0)
        return;
    // The changed row alone cannot decide this: unticking one of two ticked rows must leave the
    // button enabled, so the list is gathered again.
    m_removeButton->setEnabled(!checkedSignals().empty());
}

// Rows keep the order of the list given to the constructor, and so does the result.
std::vector<SelectedSignal> RemoveSignalDialog::checkedSignals() const {
    std::vector<SelectedSignal> result;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            result.push_back(SelectedSignal{item->data(0, Qt::UserRole).toUInt(), item->text(0)});
    }
    return result;
}
