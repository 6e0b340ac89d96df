/*
 * Shows a map's messages as top-level tree items with their signals as children, and turns the
 * ticks into identifiers or signal names. The constructor builds the widgets first, then fills the
 * tree and the completers from the map; after that the tree alone is worked on. Each change of
 * ticks, by click, by button or by setSelectedSignals(), brings message and signal ticks into line
 * and then updates the Confirm button. Filtering hides messages without touching their ticks, so
 * the getters walk the whole tree.
 */
#include "dbc/ui/DbcMessageSelectDialog.h"

#include "dbc/ui/DbcTreeSupport.h"

#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unordered_map>

namespace {

enum Column { NameColumn = 0, IdColumn = 1, TransmitterColumn = 2, CommentColumn = 3 };

// No tristate flag is set, so Qt does not pass ticks between a message and its signals;
// onTreeItemChanged() does it.
constexpr Qt::ItemFlags kCheckableFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;

uint32_t idOf(const QTreeWidgetItem* item) { return item->data(NameColumn, DbcTree::IdRole).toUInt(); }

} // namespace

// Compared as text, the hex digits "100" come before "20"; as numbers, 0x20 (32) comes before
// 0x100 (256). Signals carry their message's identifier, so those under one message compare equal
// when sorted by ID.
bool DbcSortableTreeWidgetItem::operator<(const QTreeWidgetItem& other) const {
    const QTreeWidget* tree = treeWidget();
    if (tree && tree->sortColumn() == IdColumn)
        return idOf(this) < idOf(&other);
    return QTreeWidgetItem::operator<(other);
}

DbcMessageSelectDialog::DbcMessageSelectDialog(const DbcMessageMap* messages, QWidget* parent)
    : QDialog(parent), m_messages(messages) {
    setWindowTitle(tr("Select DBC Messages and Signals"));
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(640, 480);
    setModal(true);
    // The order matters: populateTree() and setupCompleters() use widgets that buildForm()
    // creates, and updateConfirmButton() reads the filled tree.
    buildForm();
    populateTree();
    setupCompleters();
    updateConfirmButton();
}

// The completers have no Qt parent, so they are deleted here. The line edits outlive this body, as
// the dialog's child widgets go later in the base destructor; they are detached first so that none
// keeps a pointer to a deleted completer.
DbcMessageSelectDialog::~DbcMessageSelectDialog() {
    for (QLineEdit* filter : {m_nameFilter, m_idFilter, m_transmitterFilter, m_signalFilter})
        filter->setCompleter(nullptr);
    for (QCompleter* completer : m_completers)
        delete completer;
}

void DbcMessageSelectDialog::buildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);

    auto* filterBox = new QGroupBox(tr("Filters"), this);
    auto* grid = new QGridLayout(filterBox);
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setSpacing(5);
    auto addFilter = [&](int row, int column, const QString& label, const QString& placeholder, const char* name) {
        auto* edit = new QLineEdit(filterBox);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(placeholder);
        grid->addWidget(new QLabel(label, filterBox), row, column);
        grid->addWidget(edit, row, column + 1);
        connect(edit, &QLineEdit::textChanged, this, &DbcMessageSelectDialog::onFilterChanged);
        return edit;
    };
    m_nameFilter = addFilter(0, 0, tr("Message Name:"), tr("Filter by message name"), "nameFilter");
    m_idFilter = addFilter(0, 2, tr("Message ID:"), tr("Filter by message ID (hex)"), "idFilter");
    m_transmitterFilter = addFilter(1, 0, tr("Transmitter:"), tr("Filter by transmitter"), "transmitterFilter");
    m_signalFilter = addFilter(1, 2, tr("Signal Name:"), tr("Filter by signal name"), "signalFilter");
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    layout->addWidget(filterBox);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(4);
    m_tree->setHeaderLabels({tr("Message/Signal"), tr("ID"), tr("Transmitter"), tr("Comment")});
    m_tree->setColumnWidth(NameColumn, 220);
    m_tree->setColumnWidth(IdColumn, 100);
    m_tree->setColumnWidth(TransmitterColumn, 120);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setAlternatingRowColors(true);
    // Row selection is off, so the check boxes are the one way to choose.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setRootIsDecorated(true);
    m_tree->header()->setSectionsClickable(true);
    m_tree->header()->setSortIndicatorShown(true);
    m_tree->header()->setSortIndicator(IdColumn, Qt::AscendingOrder);
    // itemChanged also fires when code sets a tick, so the methods that change ticks in bulk do it
    // inside a BulkCheckChange scope.
    connect(m_tree, &QTreeWidget::itemChanged, this, &DbcMessageSelectDialog::onTreeItemChanged);
    layout->addWidget(m_tree);

    auto* buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(5);
    auto* selectAll = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), tr("Select All"), buttonRow);
    auto* deselectAll =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), tr("Deselect All"), buttonRow);
    m_confirmButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("Confirm"), buttonRow);
    m_confirmButton->setDefault(true);
    m_confirmButton->setEnabled(false);
    auto* cancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), buttonRow);
    buttons->addWidget(selectAll);
    buttons->addWidget(deselectAll);
    buttons->addStretch();
    buttons->addWidget(m_confirmButton);
    buttons->addWidget(cancel);
    connect(selectAll, &QPushButton::clicked, this, &DbcMessageSelectDialog::onSelectAllClicked);
    connect(deselectAll, &QPushButton::clicked, this, &DbcMessageSelectDialog::onDeselectAllClicked);
    connect(m_confirmButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttonRow);
}

void DbcMessageSelectDialog::populateTree() {
    // Lives to the end of the function, so neither filling nor sorting reaches
    // onTreeItemChanged().
    const QSignalBlocker blocker(m_tree);
    // Filled unsorted and sorted once: a sorting tree re-sorts on every insert.
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    QList<QTreeWidgetItem*> items;
    if (m_messages) {
        items.reserve(m_messages->size());
        for (const DbcMessage& message : *m_messages) {
            // Created without a parent; the tree takes ownership when addTopLevelItems() receives
            // the finished list.
            auto* item = new DbcSortableTreeWidgetItem;
            item->setText(NameColumn, message.name);
            item->setText(IdColumn, DbcTree::upperIdText(message.id));
            item->setText(TransmitterColumn, message.transmitter);
            item->setText(CommentColumn, message.comment);
            // The number behind the ID text: sorting, the getters and setSelectedSignals() read
            // this role instead of parsing the column.
            item->setData(NameColumn, DbcTree::IdRole, message.id);
            item->setFlags(kCheckableFlags);
            item->setCheckState(NameColumn, Qt::Unchecked);
            for (const DbcSignal& signal : message.signalList) {
                auto* child = new DbcSortableTreeWidgetItem(item);
                child->setText(NameColumn, signal.name);
                child->setText(CommentColumn, signal.comment);
                // Each signal repeats its message's identifier, so getSelectedSignals() can build
                // a result from the signal item alone.
                child->setData(NameColumn, DbcTree::IdRole, message.id);
                child->setFlags(kCheckableFlags);
                child->setCheckState(NameColumn, Qt::Unchecked);
            }
            items << item;
        }
    }
    m_tree->addTopLevelItems(items);
    m_tree->setSortingEnabled(true);
    m_tree->sortItems(m_tree->header()->sortIndicatorSection(), m_tree->header()->sortIndicatorOrder());
}

void DbcMessageSelectDialog::setupCompleters() {
    QStringList names, ids, transmitters, signalNames;
    if (m_messages) {
        for (const DbcMessage& message : *m_messages) {
            names << message.name;
            // Base 16 with a "0x" prefix and lower-case digits: 416 is offered as "0x1a0".
            ids << QStringLiteral("0x%1").arg(message.id, 0, 16);
            transmitters << message.transmitter;
            for (const DbcSignal& signal : message.signalList)
                signalNames << signal.name;
        }
    }
    // The two arrays are paired by index, so both must keep the order name, ID, transmitter,
    // signal.
    const QStringList* lists[] = {&names, &ids, &transmitters, &signalNames};
    QLineEdit* fields[] = {m_nameFilter, m_idFilter, m_transmitterFilter, m_signalFilter};
    for (int i = 0; i < 4; ++i) {
        m_completers.push_back(DbcTree::makeContainsCompleter(*lists[i]));
        fields[i]->setCompleter(m_completers.back());
    }
}

// Shows a message only if it passes all four fields; an empty field passes everything. If a
// message has the signals "Speed" and "Torque", typing "spe" as signal name keeps that message,
// and both signals stay listed under it, since only messages are hidden.
void DbcMessageSelectDialog::onFilterChanged() {
    const QString name = m_nameFilter->text().toLower();
    const QString id = m_idFilter->text().toLower();
    const QString transmitter = m_transmitterFilter->text().toLower();
    const QString signal = m_signalFilter->text().toLower();
    // Contains-matching lower-cases both sides, as the user expects.
    auto contains = [](const QString& text, const QString& part) {
        return part.isEmpty() || text.contains(part, Qt::CaseInsensitive);
    };
    m_tree->setUpdatesEnabled(false);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* message = m_tree->topLevelItem(i);
        bool shown = contains(message->text(NameColumn), name) && contains(message->text(IdColumn), id) &&
                     contains(message->text(TransmitterColumn), transmitter);
        // A message without signals cannot match a non-empty signal filter and is hidden.
        if (shown && !signal.isEmpty()) {
            bool anySignal = false;
            for (int j = 0; j < message->childCount() && !anySignal; ++j)
                anySignal = message->child(j)->text(NameColumn).contains(signal, Qt::CaseInsensitive);
            shown = anySignal;
        }
        message->setHidden(!shown);
    }
    m_tree->setUpdatesEnabled(true);
}

// Keeps both levels in step after a click. A ticked or unticked message passes its state to its
// signals; a changed signal has its message's state worked out anew from the children. A message
// without signals has neither children nor parent, so only the Confirm button is updated.
void DbcMessageSelectDialog::onTreeItemChanged(QTreeWidgetItem* item, int column) {
    if (!item || column != NameColumn)
        return;
    {
        // The check changes below concern the same column this slot listens to; the guard spans
        // them and ends with the block, before the button update.
        const DbcTree::BulkCheckChange bulk(m_tree);
        if (item->childCount() > 0) {
            const Qt::CheckState state = item->checkState(NameColumn);
            for (int i = 0; i < item->childCount(); ++i)
                item->child(i)->setCheckState(NameColumn, state);
        } else if (QTreeWidgetItem* parent = item->parent()) {
            parent->setCheckState(NameColumn, DbcTree::stateFromChildren(parent));
        }
    }
    updateConfirmButton();
}

void DbcMessageSelectDialog::onSelectAllClicked() { setAllCheckState(Qt::Checked); }
void DbcMessageSelectDialog::onDeselectAllClicked() { setAllCheckState(Qt::Unchecked); }

void DbcMessageSelectDialog::setAllCheckState(Qt::CheckState state) {
    {
        const DbcTree::BulkCheckChange bulk(m_tree);
        DbcTree::setAllItems(m_tree, state);
    }
    updateConfirmButton();
}

// A partly ticked message counts too, so one ticked signal is enough to enable Confirm. The search
// stops at the first hit.
void DbcMessageSelectDialog::updateConfirmButton() {
    bool any = false;
    for (int i = 0; i < m_tree->topLevelItemCount() && !any; ++i) {
        const QTreeWidgetItem* message = m_tree->topLevelItem(i);
        any = message->checkState(NameColumn) != Qt::Unchecked;
        for (int j = 0; j < message->childCount() && !any; ++j)
            any = message->child(j)->checkState(NameColumn) != Qt::Unchecked;
    }
    m_confirmButton->setEnabled(any);
}

std::vector<uint32_t> DbcMessageSelectDialog::getSelectedMessageIds() const {
    std::vector<uint32_t> ids;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* message = m_tree->topLevelItem(i);
        // With one of five signals ticked the message is partly checked, and its identifier is
        // returned once.
        if (message->checkState(NameColumn) != Qt::Unchecked)
            ids.push_back(idOf(message));
    }
    return ids;
}

// Looks at the children only, so a ticked message that has no signals appears in
// getSelectedMessageIds() but not here.
std::vector<SelectedSignal> DbcMessageSelectDialog::getSelectedSignals() const {
    std::vector<SelectedSignal> result;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* message = m_tree->topLevelItem(i);
        for (int j = 0; j < message->childCount(); ++j) {
            const QTreeWidgetItem* signal = message->child(j);
            if (signal->checkState(NameColumn) == Qt::Checked)
                result.push_back({idOf(signal), signal->text(NameColumn)});
        }
    }
    return result;
}

void DbcMessageSelectDialog::setSelectedSignals(const std::vector<SelectedSignal>& selected) {
    {
        const DbcTree::BulkCheckChange bulk(m_tree);
        // Indexed by identifier, so the messages need not be searched again for each wanted
        // signal; emplace() keeps the first message if two share an identifier.
        std::unordered_map<uint32_t, QTreeWidgetItem*> byId;
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            byId.emplace(idOf(m_tree->topLevelItem(i)), m_tree->topLevelItem(i));
        for (const SelectedSignal& wanted : selected) {
            const auto it = byId.find(wanted.messageId);
            if (it == byId.end())
                continue;
            for (int j = 0; j < it->second->childCount(); ++j) {
                QTreeWidgetItem* signal = it->second->child(j);
                // Exact, case-sensitive match, unlike the filters.
                if (signal->text(NameColumn) == wanted.signalName) {
                    signal->setCheckState(NameColumn, Qt::Checked);
                    break;
                }
            }
        }
        // Only signals were ticked above, so the messages' states are derived now. Messages
        // without signals are skipped: they have no children to derive from and keep their tick.
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* message = m_tree->topLevelItem(i);
            if (message->childCount() > 0)
                message->setCheckState(NameColumn, DbcTree::stateFromChildren(message));
        }
    }
    updateConfirmButton();
}
