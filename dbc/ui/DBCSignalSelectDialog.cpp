/*
 * Fills a checkable tree, messages on top and their signals below, from a message map it does not
 * own, and turns the ticks into copies of the signal records. The check states in the tree are the
 * one store of the selection: the count label, the Confirm button and the result are worked out by
 * walking the rows. A tick goes through the itemChanged slot, which brings parent and children
 * into line and then recounts. Filtering just hides rows, so ticked signals out of sight still
 * count.
 */
#include "dbc/ui/DBCSignalSelectDialog.h"

#include "dbc/ui/DbcTreeSupport.h"

#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The values are the tree's column numbers, so their order must match the header labels and the
// widths in buildForm.
enum Column { NameColumn = 0, IdColumn, LengthColumn, StartBitColumn, SignednessColumn, ByteOrderColumn };

// Signal items: position of the signal in its message's list, and its bare
// name (the shown text may carry the unit).
constexpr int SignalIndexRole = Qt::UserRole + 1;
constexpr int SignalNameRole = Qt::UserRole + 2;

// ItemIsAutoTristate is left out: Qt does not pass ticks between a message and its signals,
// onTreeItemChanged does.
constexpr Qt::ItemFlags kCheckableFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

// Works for message and signal items alike, since both carry the message identifier under this
// role.
uint32_t idOf(const QTreeWidgetItem* item) { return item->data(NameColumn, DbcTree::IdRole).toUInt(); }

QTreeWidgetItem* createMessageItem(const DbcMessage& message) {
    auto* item = new DbcSignalSortableItem;
    item->setText(NameColumn, message.name);
    item->setText(IdColumn, DbcTree::upperIdText(message.id));
    item->setText(LengthColumn, QString::number(message.size));
    item->setData(NameColumn, DbcTree::IdRole, message.id);
    item->setFlags(kCheckableFlags);
    // Qt draws a check box only once a check state is set; the flag alone shows none.
    item->setCheckState(NameColumn, Qt::Unchecked);
    for (size_t i = 0; i < message.signalList.size(); ++i) {
        const DbcSignal& signal = message.signalList[i];
        // The parent passed here owns the child and appends it, so the rows start in list order
        // until the tree is sorted.
        auto* child = new DbcSignalSortableItem(item);
        child->setText(NameColumn, signal.unit.isEmpty() ? signal.name
                                                         : QStringLiteral("%1 [%2]").arg(signal.name, signal.unit));
        child->setText(LengthColumn, QString::number(signal.size));
        child->setText(StartBitColumn, QString::number(signal.startBit));
        child->setText(SignednessColumn, signal.isSigned ? QStringLiteral("Signed") : QStringLiteral("Unsigned"));
        child->setText(ByteOrderColumn, signal.bigEndian ? QStringLiteral("Big-Endian") : QStringLiteral("Little-Endian"));
        child->setData(NameColumn, DbcTree::IdRole, message.id);
        // Sorting moves the rows, so the row number cannot stand in for the list position;
        // signalOf reads this stored one back.
        child->setData(NameColumn, SignalIndexRole, qulonglong(i));
        child->setData(NameColumn, SignalNameRole, signal.name);
        child->setFlags(kCheckableFlags);
        child->setCheckState(NameColumn, Qt::Unchecked);
    }
    return item;
}

// Unlike the message selection dialog, a message without signals is
// Unchecked here.
void updateParentCheckState(QTreeWidgetItem* message) {
    if (message)
        message->setCheckState(NameColumn, DbcTree::stateFromChildren(message));
}

} // namespace

bool DbcSignalSortableItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    // An item outside a tree has no sort column and is compared by the first one.
    const int column = tree ? tree->sortColumn() : 0;
    // As text, "16" would come before "8". Sorting compares siblings, so checking the parent of
    // this item settles the level of both.
    if (parent() && (column == LengthColumn || column == StartBitColumn))
        return text(column).toInt() < other.text(column).toInt();
    if (!parent() && column == IdColumn)
        return idOf(this) < idOf(&other);
    return QTreeWidgetItem::operator<(other);
}

// buildForm has to run first, because the other two steps use the widgets it creates. A null map
// is accepted and gives an empty tree. A non-zero multiMessage lets ticks spread over several
// messages.
DBCSignalSelectDialog::DBCSignalSelectDialog(const DbcMessageMap* messages, int multiMessage, QWidget* parent)
    : QDialog(parent), m_messages(messages), m_multiMessage(multiMessage) {
    setWindowTitle(tr("Select DBC Signals"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(640, 480);
    buildForm();
    populateTree();
    setupCompleters();
}

DBCSignalSelectDialog::~DBCSignalSelectDialog() {
    // The line edits outlive this destructor body, as QWidget deletes its children later, so they
    // must let go of the completers before these are deleted.
    m_messageFilter->setCompleter(nullptr);
    m_signalFilter->setCompleter(nullptr);
    for (QCompleter* completer : m_completers)
        delete completer;
}

void DBCSignalSelectDialog::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    auto* filterRow = new QWidget(this);
    auto* grid = new QGridLayout(filterRow);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    m_messageFilter = new QLineEdit(filterRow);
    m_messageFilter->setObjectName(QStringLiteral("messageFilter"));
    m_messageFilter->setPlaceholderText(tr("Filter by message name or ID"));
    m_signalFilter = new QLineEdit(filterRow);
    m_signalFilter->setObjectName(QStringLiteral("signalFilter"));
    m_signalFilter->setPlaceholderText(tr("Filter by signal name"));
    grid->addWidget(new QLabel(tr("Message:"), filterRow), 0, 0);
    grid->addWidget(m_messageFilter, 0, 1);
    grid->addWidget(new QLabel(tr("Signal:"), filterRow), 0, 2);
    grid->addWidget(m_signalFilter, 0, 3);
    // The slot walks m_tree, which is still null here, so no filter text may be set before the
    // tree is created below.
    connect(m_messageFilter, &QLineEdit::textChanged, this, &DBCSignalSelectDialog::onFilterChanged);
    connect(m_signalFilter, &QLineEdit::textChanged, this, &DBCSignalSelectDialog::onFilterChanged);
    layout->addWidget(filterRow);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(6);
    m_tree->setHeaderLabels(
        {tr("Message/Signal"), tr("ID"), tr("Length"), tr("Start Bit"), tr("Signedness"), tr("Byte Order")});
    // Pixels in column order; the last value gives way to the stretched last section.
    const int widths[] = {280, 90, 50, 60, 70, 60};
    for (int i = 0; i < 6; ++i)
        m_tree->setColumnWidth(i, widths[i]);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSortIndicatorShown(true);
    // Sets the initial order: populateTree reads column and direction back from the header.
    m_tree->header()->setSortIndicator(IdColumn, Qt::AscendingOrder);
    connect(m_tree, &QTreeWidget::itemChanged, this, &DBCSignalSelectDialog::onTreeItemChanged);
    layout->addWidget(m_tree);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(5, 5, 5, 5);
    bottom->setSpacing(5);
    m_countLabel = new QLabel(tr("Selected: 0"), this);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_confirmButton = new QPushButton(tr("Confirm"), this);
    // Stays disabled until updateSelectionCount finds a ticked signal.
    m_confirmButton->setEnabled(false);
    connect(m_confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(m_countLabel);
    bottom->addStretch();
    bottom->addWidget(m_confirmButton);
    layout->addLayout(bottom);
}

void DBCSignalSelectDialog::populateTree() {
    // Silences the tree's own signals, itemChanged among them, until the function returns; its
    // model still reports the new rows to the view.
    const QSignalBlocker blocker(m_tree);
    // Filled unsorted and sorted once: a sorting tree re-sorts on every insert.
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    QList<QTreeWidgetItem*> items;
    if (m_messages) {
        items.reserve(m_messages->size());
        for (const DbcMessage& message : *m_messages)
            items << createMessageItem(message);
    }
    // The tree takes ownership of the items here.
    m_tree->addTopLevelItems(items);
    m_tree->setSortingEnabled(true);
    m_tree->sortItems(m_tree->header()->sortIndicatorSection(), m_tree->header()->sortIndicatorOrder());
}

void DBCSignalSelectDialog::setupCompleters() {
    QStringList messageTexts, signalNames;
    if (m_messages) {
        for (const DbcMessage& message : *m_messages) {
            // Offers both texts that the message filter compares, the name and the identifier as
            // shown.
            messageTexts << message.name << DbcTree::upperIdText(message.id);
            for (const DbcSignal& signal : message.signalList)
                signalNames << signal.name;
        }
    }
    m_completers.push_back(DbcTree::makeContainsCompleter(messageTexts));
    m_messageFilter->setCompleter(m_completers.back());
    m_completers.push_back(DbcTree::makeContainsCompleter(signalNames));
    m_signalFilter->setCompleter(m_completers.back());
}

void DBCSignalSelectDialog::onFilterChanged() {
    const QString messageText = m_messageFilter->text();
    const QString signalText = m_signalFilter->text();
    m_tree->setUpdatesEnabled(false);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* message = m_tree->topLevelItem(i);
        const bool messageMatches = messageText.isEmpty() ||
                                    message->text(NameColumn).contains(messageText, Qt::CaseInsensitive) ||
                                    message->text(IdColumn).contains(messageText, Qt::CaseInsensitive);
        bool anySignalShown = false;
        for (int j = 0; j < message->childCount(); ++j) {
            QTreeWidgetItem* signal = message->child(j);
            // Compares the bare name, so for a row shown as "Speed [km/h]" the filter "spe"
            // matches and "km" does not.
            const bool shown = signalText.isEmpty() ||
                               signal->data(NameColumn, SignalNameRole).toString().contains(signalText, Qt::CaseInsensitive);
            // The check state is left alone, so clearing the filter brings the row back with its
            // tick.
            signal->setHidden(!shown);
            anySignalShown |= shown;
        }
        // Both filters must agree: with "eng" and "speed", a message Engine is shown if at least
        // one of its signals contains "speed".
        const bool shown = messageMatches && anySignalShown;
        message->setHidden(!shown);
        // Opens the message so that the matching signals can be seen; clearing the filter does not
        // close it again.
        if (shown && !signalText.isEmpty())
            message->setExpanded(true);
    }
    m_tree->setUpdatesEnabled(true);
}

void DBCSignalSelectDialog::onTreeItemChanged(QTreeWidgetItem* item, int column) {
    // The check boxes sit in the name column, so changes elsewhere cannot alter the selection.
    if (!item || column != NameColumn)
        return;
    // The setCheckState calls below change further items of the same tree, which would normally
    // emit itemChanged and enter this slot again, so the guard has to exist before the first of
    // them.
    const DbcTree::BulkCheckChange bulk(m_tree);
    if (QTreeWidgetItem* parent = item->parent()) {
        // Unticking a signal cannot bring in a second message, so only a new tick clears the
        // others.
        if (!m_multiMessage && item->checkState(NameColumn) == Qt::Checked)
            uncheckOtherMessages(parent);
        updateParentCheckState(parent);
    } else {
        // A click on a partly ticked message makes it Checked, so its remaining signals are ticked
        // too, including those hidden by the filter.
        const Qt::CheckState state = item->checkState(NameColumn);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(NameColumn, state);
        if (!m_multiMessage && state != Qt::Unchecked)
            uncheckOtherMessages(item);
    }
    updateSelectionCount();
}

// Changes many check states without a guard of its own; the caller must already hold a
// BulkCheckChange.
void DBCSignalSelectDialog::uncheckOtherMessages(QTreeWidgetItem* keep) {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* message = m_tree->topLevelItem(i);
        if (message == keep)
            continue;
        for (int j = 0; j < message->childCount(); ++j)
            message->child(j)->setCheckState(NameColumn, Qt::Unchecked);
        // Must follow the loop, since the message's state is derived from its children.
        updateParentCheckState(message);
    }
}

// Counts signals, not messages: two ticked in one message and one in another give 3. Counting
// afresh keeps the number right after one click has changed many rows.
void DBCSignalSelectDialog::updateSelectionCount() {
    int count = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* message = m_tree->topLevelItem(i);
        for (int j = 0; j < message->childCount(); ++j)
            count += message->child(j)->checkState(NameColumn) == Qt::Checked;
    }
    m_countLabel->setText(tr("Selected: %1").arg(count));
    m_confirmButton->setEnabled(count > 0);
}

// Returns a pointer into the map, or null when the map, the message or the position is not there.
const DbcSignal* DBCSignalSelectDialog::signalOf(const QTreeWidgetItem* signalItem) const {
    if (!m_messages)
        return nullptr;
    const auto message = m_messages->constFind(idOf(signalItem));
    const QVariant index = signalItem->data(NameColumn, SignalIndexRole);
    // An item without a stored position, such as a message item, must stop here: an invalid
    // variant would convert to 0 and pass for the first signal.
    if (message == m_messages->constEnd() || !index.isValid())
        return nullptr;
    const qulonglong position = index.toULongLong();
    // With four signals, positions 0 to 3 pass and 4 is rejected.
    if (position >= message->signalList.size())
        return nullptr;
    return &message->signalList[position];
}

DbcSignalSelection DBCSignalSelectDialog::getSelectedSignals() const {
    DbcSignalSelection selection;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* message = m_tree->topLevelItem(i);
        // A quick skip that relies on the message states being kept in step with their signals; a
        // partly ticked message goes on.
        if (message->checkState(NameColumn) == Qt::Unchecked)
            continue;
        std::vector<DbcSignal> ticked;
        for (int j = 0; j < message->childCount(); ++j) {
            const QTreeWidgetItem* item = message->child(j);
            if (item->checkState(NameColumn) != Qt::Checked)
                continue;
            if (const DbcSignal* signal = signalOf(item))
                ticked.push_back(*signal);
        }
        // A message without signals can itself be ticked, but gets no entry in the result.
        if (!ticked.empty())
            selection.insert(idOf(message), std::move(ticked));
    }
    return selection;
}

// Adds to the ticks already present and clears none.
void DBCSignalSelectDialog::setSelectedSignals(const DbcSignalPreselection& preselection) {
    const DbcTree::BulkCheckChange bulk(m_tree);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* message = m_tree->topLevelItem(i);
        const auto names = preselection.constFind(idOf(message));
        if (names == preselection.constEnd())
            continue;
        for (int j = 0; j < message->childCount(); ++j) {
            QTreeWidgetItem* signal = message->child(j);
            // The name must match exactly, case included, unlike in the filter.
            if (names->contains(signal->data(NameColumn, SignalNameRole).toString()))
                signal->setCheckState(NameColumn, Qt::Checked);
        }
        updateParentCheckState(message);
    }
    // Called directly so that the label and the button are right without relying on the
    // itemChanged slot.
    updateSelectionCount();
}
