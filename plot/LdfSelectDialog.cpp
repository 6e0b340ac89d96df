/*
 * Lets the user tick signals in a tree of LIN frames and hands the ticked ones back as pairs of
 * frame id and signal name. The tree is built once from the frame table, and from then on its
 * check boxes hold the choice. Ticking a frame passes its state down to its signals, while the
 * four filters just hide whole frames. A caller may preset ticks with setSelectedSignals() and
 * reads the outcome with selectedSignals().
 */
#include "plot/LdfSelectDialog.h"

#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// At least two lower-case hex digits, so 10 becomes "0x0a"; the ID filter and its completer both
// work on this text.
QString frameIdText(uint8_t id) {
    return QStringLiteral("0x%1").arg(id, 2, 16, QLatin1Char('0'));
}

// The set has already dropped exact duplicates, but "Speed" and "speed" are distinct entries and
// both stay; they compare equal here, so their relative order is not fixed.
QStringList sortedCaseInsensitive(const QSet<QString>& texts) {
    QStringList list(texts.begin(), texts.end());
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return list;
}

// Replaces `completer` by a new one over `texts` on `edit`.
void attachCompleter(QCompleter*& completer, const QStringList& texts, QLineEdit* edit) {
    delete completer;
    // Created without a parent, so no widget owns it; `completer` is a reference to the dialog's
    // member, which the destructor deletes.
    completer = new QCompleter(texts);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    edit->setCompleter(completer);
}
} // namespace

LdfSelectDialog::LdfSelectDialog(const LdfFrameMap* frames, QWidget* parent) : QDialog(parent), m_frames(frames) {
    setWindowTitle(tr("Select LDF Frames and Signals"));
    setWindowIcon(QIcon(QStringLiteral(":/resource/select.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(640, 480);
    // setupUi() has to come first: populate() and updateCompleter() use the tree and line edits it
    // creates.
    setupUi();
    populate();
    updateCompleter();
}

LdfSelectDialog::~LdfSelectDialog() {
    // The line edits do not own their completers; they go first.
    for (QLineEdit* edit : {m_frameNameFilter, m_frameIdFilter, m_publisherFilter, m_signalNameFilter})
        edit->setCompleter(nullptr);
    delete m_frameNameCompleter;
    delete m_frameIdCompleter;
    delete m_publisherCompleter;
    delete m_signalNameCompleter;
}

void LdfSelectDialog::setupUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(3, 3, 3, 3);

    auto* filters = new QGroupBox(tr("Filters"), this);
    auto* grid = new QGridLayout(filters);
    grid->setSpacing(3);
    grid->setContentsMargins(3, 3, 3, 3);
    m_frameNameFilter = new QLineEdit(filters);
    m_frameNameFilter->setPlaceholderText(tr("Filter by frame name"));
    m_frameIdFilter = new QLineEdit(filters);
    m_frameIdFilter->setPlaceholderText(tr("Filter by frame ID (hex)"));
    m_publisherFilter = new QLineEdit(filters);
    m_publisherFilter->setPlaceholderText(tr("Filter by publisher"));
    m_signalNameFilter = new QLineEdit(filters);
    m_signalNameFilter->setPlaceholderText(tr("Filter by signal name"));
    grid->addWidget(new QLabel(tr("Frame Name:"), filters), 0, 0);
    grid->addWidget(m_frameNameFilter, 0, 1);
    grid->addWidget(new QLabel(tr("Frame ID:"), filters), 0, 2);
    grid->addWidget(m_frameIdFilter, 0, 3);
    grid->addWidget(new QLabel(tr("Publisher:"), filters), 1, 0);
    grid->addWidget(m_publisherFilter, 1, 1);
    grid->addWidget(new QLabel(tr("Signal Name:"), filters), 1, 2);
    grid->addWidget(m_signalNameFilter, 1, 3);
    layout->addWidget(filters);

    m_tree = new QTreeWidget(this);
    m_tree->setHeaderLabels({tr("Frame/Signal"), tr("ID"), tr("Publisher"), tr("Size")});
    m_tree->setAlternatingRowColors(true);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setColumnWidth(0, 220);
    m_tree->setColumnWidth(1, 100);
    m_tree->setColumnWidth(2, 120);
    m_tree->setColumnWidth(3, 50);
    m_tree->header()->setStretchLastSection(true);
    layout->addWidget(m_tree);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(3);
    auto* selectAll = new QPushButton(tr("Select All"), this);
    auto* deselectAll = new QPushButton(tr("Deselect All"), this);
    m_addButton = new QPushButton(tr("Add Selected Signals"), this);
    m_addButton->setEnabled(false);
    buttons->addWidget(selectAll);
    buttons->addWidget(deselectAll);
    buttons->addStretch();
    buttons->addWidget(m_addButton);
    layout->addLayout(buttons);

    for (QLineEdit* edit : {m_frameNameFilter, m_frameIdFilter, m_publisherFilter, m_signalNameFilter})
        connect(edit, &QLineEdit::textChanged, this, &LdfSelectDialog::onFilterChanged);
    connect(m_tree, &QTreeWidget::itemChanged, this, &LdfSelectDialog::onTreeItemChanged);
    connect(selectAll, &QPushButton::clicked, this, [this] { setAllCheckStates(Qt::Checked); });
    connect(deselectAll, &QPushButton::clicked, this, [this] { setAllCheckStates(Qt::Unchecked); });
    connect(m_addButton, &QPushButton::clicked, this, &QDialog::accept);
}

void LdfSelectDialog::populate() {
    // Each setText(), setData() and setCheckState() on an attached item would otherwise emit
    // itemChanged, and those in column 0 would rescan the whole tree through onTreeItemChanged().
    const QSignalBlocker blocker(m_tree);
    m_tree->clear();
    if (!m_frames)
        return;
    // Ascending frame id: the table itself has no order.
    std::vector<uint8_t> ids(m_frames->keyBegin(), m_frames->keyEnd());
    std::sort(ids.begin(), ids.end());
    for (uint8_t id : ids) {
        const LdfFrame& frame = m_frames->value(id);
        auto* frameItem = new QTreeWidgetItem(m_tree);
        frameItem->setText(0, frame.name);
        frameItem->setText(1, frameIdText(frame.id));
        frameItem->setText(2, frame.publisher);
        frameItem->setText(3, QString::number(frame.length));
        frameItem->setData(0, Qt::UserRole, static_cast<int>(frame.id));
        frameItem->setFlags(frameItem->flags() | Qt::ItemIsUserCheckable);
        frameItem->setCheckState(0, Qt::Unchecked);
        for (const LdfSignal& signal : frame.frameSignals) {
            auto* signalItem = new QTreeWidgetItem(frameItem);
            signalItem->setText(0, signal.name);
            signalItem->setText(3, QString::number(signal.size));
            // Each signal row carries its frame's id, so selectedSignals() can build a pair from
            // the row alone without going to its parent.
            signalItem->setData(0, Qt::UserRole, static_cast<int>(frame.id));
            signalItem->setFlags(signalItem->flags() | Qt::ItemIsUserCheckable);
            signalItem->setCheckState(0, Qt::Unchecked);
        }
    }
}

// Gathers the texts in sets so that a publisher of ten frames is suggested once. Without a frame
// table the sets stay empty and the edits still get completers, just with nothing to suggest.
void LdfSelectDialog::updateCompleter() {
    QSet<QString> names;
    QSet<QString> ids;
    QSet<QString> publishers;
    QSet<QString> signalNames;
    if (m_frames) {
        for (const LdfFrame& frame : *m_frames) {
            names.insert(frame.name);
            ids.insert(frameIdText(frame.id));
            publishers.insert(frame.publisher);
            for (const LdfSignal& signal : frame.frameSignals)
                signalNames.insert(signal.name);
        }
    }
    attachCompleter(m_frameNameCompleter, sortedCaseInsensitive(names), m_frameNameFilter);
    attachCompleter(m_frameIdCompleter, sortedCaseInsensitive(ids), m_frameIdFilter);
    attachCompleter(m_publisherCompleter, sortedCaseInsensitive(publishers), m_publisherFilter);
    attachCompleter(m_signalNameCompleter, sortedCaseInsensitive(signalNames), m_signalNameFilter);
}

// Re-reads all four edits whichever one changed. Filters combine with AND, an empty one matches
// everything, and matching is by substring: ID text "1" keeps both 0x01 and 0x10. Hidden frames
// keep their check states, and selectedSignals() does not look at visibility.
void LdfSelectDialog::onFilterChanged() {
    const QString name = m_frameNameFilter->text().toLower();
    const QString id = m_frameIdFilter->text().toLower();
    const QString publisher = m_publisherFilter->text().toLower();
    const QString signal = m_signalNameFilter->text().toLower();
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* frame = m_tree->topLevelItem(i);
        bool match = (name.isEmpty() || frame->text(0).toLower().contains(name)) &&
                     (id.isEmpty() || frame->text(1).toLower().contains(id)) &&
                     (publisher.isEmpty() || frame->text(2).toLower().contains(publisher));
        // The signal filter decides about the frame as a whole: one matching child keeps it with
        // all its signals, and a frame without signals is hidden as soon as this filter has text.
        if (match && !signal.isEmpty()) {
            bool anySignal = false;
            for (int c = 0; c < frame->childCount() && !anySignal; ++c)
                anySignal = frame->child(c)->text(0).toLower().contains(signal);
            match = anySignal;
        }
        frame->setHidden(!match);
    }
}

void LdfSelectDialog::onTreeItemChanged(QTreeWidgetItem* item, int column) {
    if (!item || column != 0)
        return;
    // For a frame row this state is copied to all its signals; a signal row has no children, so
    // the loop does nothing. Nothing goes upwards: unticking one signal leaves the frame's own box
    // as it was.
    const Qt::CheckState state = item->checkState(0);
    {
        // Without the blocker, each child changed here would re-enter this slot.
        const QSignalBlocker blocker(m_tree);
        for (int c = 0; c < item->childCount(); ++c)
            item->child(c)->setCheckState(0, state);
    }
    m_addButton->setEnabled(anySignalChecked());
}

// Looks at signal rows only, since a ticked frame without signals adds nothing to the result.
bool LdfSelectDialog::anySignalChecked() const {
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* frame = m_tree->topLevelItem(i);
        for (int c = 0; c < frame->childCount(); ++c) {
            if (frame->child(c)->checkState(0) == Qt::Checked)
                return true;
        }
    }
    return false;
}

// Frames hidden by the filters are skipped, so filtering first and then pressing Select All ticks
// just the visible frames and their signals.
void LdfSelectDialog::setAllCheckStates(Qt::CheckState state) {
    {
        const QSignalBlocker blocker(m_tree);
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* frame = m_tree->topLevelItem(i);
            if (frame->isHidden())
                continue;
            frame->setCheckState(0, state);
            for (int c = 0; c < frame->childCount(); ++c)
                frame->child(c)->setCheckState(0, state);
        }
    }
    m_addButton->setEnabled(state == Qt::Checked);
}

// Only adds ticks: boxes already ticked stay, and a wanted signal with no row of that id and exact
// name is passed over. The tree's signals are not blocked here, so a new tick runs
// onTreeItemChanged(), which enables the add button.
void LdfSelectDialog::setSelectedSignals(const std::vector<SelectedSignal>& selected) {
    for (const SelectedSignal& wanted : selected) {
        // Frames are matched on the low byte only, so a message id of 0x13C finds the frame stored
        // with id 0x3C.
        const int frameId = static_cast<int>(wanted.messageId & 0xFF);
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* frame = m_tree->topLevelItem(i);
            if (frame->data(0, Qt::UserRole).toInt() != frameId)
                continue;
            for (int c = 0; c < frame->childCount(); ++c) {
                if (frame->child(c)->text(0) == wanted.signalName)
                    frame->child(c)->setCheckState(0, Qt::Checked);
            }
        }
    }
}

// The pairs come in tree order: ascending frame id, then the order of the signals within the
// frame. A frame's own tick is not reported.
std::vector<SelectedSignal> LdfSelectDialog::selectedSignals() const {
    std::vector<SelectedSignal> result;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* frame = m_tree->topLevelItem(i);
        for (int c = 0; c < frame->childCount(); ++c) {
            const QTreeWidgetItem* signal = frame->child(c);
            if (signal->checkState(0) == Qt::Checked)
                result.push_back(
                    SelectedSignal{static_cast<uint32_t>(signal->data(0, Qt::UserRole).toInt()), signal->text(0)});
        }
    }
    return result;
}
