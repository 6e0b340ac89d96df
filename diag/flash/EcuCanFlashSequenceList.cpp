/*
 * Edits the order and membership of the flash steps held by the shared configuration. The table is
 * only a copy of that list, with row n standing for step n. Add, delete and move change the list
 * first, rebuild the table with its signals blocked, and then announce the resulting selection
 * once through stepSelected. Code that changes the list elsewhere has to call refresh to bring the
 * rows back in line.
 */
#include "diag/flash/EcuCanFlashSequenceList.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <utility>

#include "diag/flash/EcuCanFlashUiConfiguration.h"

namespace {

// A template for a new step. The menu text is translated when the menu is built, whereas desc is
// copied into the step as it stands. The delay is in milliseconds.
struct Preset {
    const char* menuText;
    const char* desc;
    int action;
    std::vector<uint8_t> payload;
    int delay;
};

const std::vector<Preset>& presets()
{
    // QT_TRANSLATE_NOOP leaves the literal unchanged and only marks it for translation; its
    // context has to match this class, because tr() looks the text up under that name. The order
    // here is the order of the menu.
    static const std::vector<Preset> list = {
        {QT_TRANSLATE_NOOP("EcuCanFlashSequenceList", "Session Control (10)"), "Session Control", FLASH_STEP_PHYSICAL_REQUEST, {0x10, 0x03}, 0},
        {QT_TRANSLATE_NOOP("EcuCanFlashSequenceList", "Security Access (27)"), "Security Access", FLASH_STEP_SECURITY_ACCESS, {}, 0},
        {QT_TRANSLATE_NOOP("EcuCanFlashSequenceList", "Download Application"), "Download App", FLASH_STEP_DOWNLOAD_APP, {}, 0},
        {QT_TRANSLATE_NOOP("EcuCanFlashSequenceList", "ECU Reset (11)"), "ECU Reset", FLASH_STEP_PHYSICAL_REQUEST, {0x11, 0x01}, 0},
        {QT_TRANSLATE_NOOP("EcuCanFlashSequenceList", "Delay"), "Wait", FLASH_STEP_DELAY, {}, 1000},
    };
    return list;
}

QPushButton* iconButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(QIcon(icon), text, parent);
    return button;
}

} // namespace

EcuCanFlashSequenceList::EcuCanFlashSequenceList(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    m_add = iconButton(tr("Add"), QStringLiteral(":/resource/add.png"), this);
    m_delete = iconButton(tr("Del"), QStringLiteral(":/resource/delete.png"), this);
    m_up = iconButton(QString(), QStringLiteral(":/resource/move_up.png"), this);
    m_down = iconButton(QString(), QStringLiteral(":/resource/move_down.png"), this);
    row->addWidget(m_add);
    row->addWidget(m_delete);
    row->addStretch();
    row->addWidget(m_up);
    row->addWidget(m_down);
    layout->addLayout(row);

    m_table = new QTableWidget(0, 2, this);
    m_table->setHorizontalHeaderLabels({tr("Step Description"), tr("Info")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->setColumnWidth(0, 200);
    layout->addWidget(m_table);

    m_menuRunner = [](QMenu& menu) { return menu.exec(QCursor::pos()); };

    connect(m_add, &QPushButton::clicked, this, &EcuCanFlashSequenceList::onAddStepClicked);
    connect(m_delete, &QPushButton::clicked, this, &EcuCanFlashSequenceList::onDeleteStepClicked);
    connect(m_up, &QPushButton::clicked, this, &EcuCanFlashSequenceList::onMoveUpClicked);
    connect(m_down, &QPushButton::clicked, this, &EcuCanFlashSequenceList::onMoveDownClicked);
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { emit stepSelected(currentStepIndex()); });
    refresh();
}

// Rebuilds all rows from the configuration. The old selection is lost and nothing is announced, so
// the slots that call this select a row or emit stepSelected themselves afterwards.
void EcuCanFlashSequenceList::refresh()
{
    // Without the blocker, clearing a table with a selected row would announce a selection change
    // in the middle of the rebuild.
    const QSignalBlocker blocker(m_table);
    m_table->setRowCount(0);
    const auto& steps = m_config->getFlashConfig().steps;
    for (const FlashStepConfig& step : steps) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(step.desc)));
        QString info;
        // The second column is a short hint taken from the action; a delay of 1000 shows as "1000
        // ms". An action without a case leaves the cell empty.
        switch (step.action) {
        case FLASH_STEP_PHYSICAL_REQUEST: info = QStringLiteral("UDS Req"); break;
        case FLASH_STEP_SECURITY_ACCESS: info = QStringLiteral("Security"); break;
        case FLASH_STEP_DOWNLOAD_APP: info = QStringLiteral("Download"); break;
        case FLASH_STEP_DELAY: info = QStringLiteral("%1 ms").arg(step.delay); break;
        default: break;
        }
        m_table->setItem(row, 1, new QTableWidgetItem(info));
    }
}

// Rewrites the descriptions in place, so that the rows and the selection survive, which refresh
// would not allow. The loop stops at the shorter of table and list, so a table that is out of step
// with the list is not read past its end.
void EcuCanFlashSequenceList::updateStepNames()
{
    const auto& steps = m_config->getFlashConfig().steps;
    for (int row = 0; row < m_table->rowCount() && row < static_cast<int>(steps.size()); ++row) {
        if (auto* item = m_table->item(row, 0))
            item->setText(QString::fromStdString(steps[size_t(row)].desc));
    }
}

int EcuCanFlashSequenceList::currentStepIndex() const
{
    const int row = m_table->currentRow();
    const auto& steps = m_config->getFlashConfig().steps;
    // The row is checked against the list as well as the table, so the result can be used directly
    // to index the steps.
    return row >= 0 && row < static_cast<int>(steps.size()) ? row : -1;
}

// The pointer leads into the step vector, so adding or erasing steps can invalidate it; fetch it
// again after such a change.
FlashStepConfig* EcuCanFlashSequenceList::currentStep() const
{
    const int index = currentStepIndex();
    return index < 0 ? nullptr : &m_config->getFlashConfig().steps[size_t(index)];
}

void EcuCanFlashSequenceList::setEditable(bool on)
{
    // The table is switched off along with the buttons, so the user cannot move the selection
    // either.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_table, m_add, m_delete, m_up, m_down})
        widget->setEnabled(on);
}

void EcuCanFlashSequenceList::selectRow(int row)
{
    {
        // Setting the current cell and selecting the row could each trigger the selection signal.
        // Both are silenced, and the single emit below reports the final state, even when the row
        // was already selected.
        const QSignalBlocker blocker(m_table);
        m_table->setCurrentCell(row, 0);
        m_table->selectRow(row);
    }
    emit stepSelected(currentStepIndex());
}

void EcuCanFlashSequenceList::onAddStepClicked()
{
    QMenu menu(this);
    for (const Preset& preset : presets())
        menu.addAction(tr(preset.menuText));
    QAction* chosen = m_menuRunner(menu);
    if (!chosen)
        return;
    // Actions were added in preset order, so the position in the menu is the preset's index. An
    // action that does not belong to this menu gives -1 and adds nothing.
    const int index = menu.actions().indexOf(chosen);
    if (index < 0)
        return;
    const Preset& preset = presets()[size_t(index)];
    FlashStepConfig step;
    step.desc = preset.desc;
    step.action = preset.action;
    step.payload = preset.payload;
    step.delay = preset.delay;
    step.suppress = false;
    step.rid = 0x0202;
    m_config->getFlashConfig().steps.push_back(step);
    refresh();
    // The new step was appended, so it is the last row: with 4 steps before, row 4 is selected.
    selectRow(m_table->rowCount() - 1);
}

void EcuCanFlashSequenceList::onDeleteStepClicked()
{
    const int index = currentStepIndex();
    if (index < 0)
        return;
    auto& steps = m_config->getFlashConfig().steps;
    steps.erase(steps.begin() + index);
    refresh();
    // Erasing shifts the later steps down by one, so of three steps the one at index 2 becomes
    // index 1 when index 1 is deleted. Announcing -1 makes listeners drop the old index instead of
    // applying it to the step that moved in.
    emit stepSelected(-1);
}

void EcuCanFlashSequenceList::onMoveUpClicked()
{
    const int index = currentStepIndex();
    // This covers both no selection (-1) and the first step (0), which has nothing above it.
    if (index <= 0)
        return;
    auto& steps = m_config->getFlashConfig().steps;
    std::swap(steps[size_t(index)], steps[size_t(index - 1)]);
    refresh();
    // The selection follows the moved step: from index 2 it goes to row 1, so another click moves
    // the same step again.
    selectRow(index - 1);
}

void EcuCanFlashSequenceList::onMoveDownClicked()
{
    const int index = currentStepIndex();
    auto& steps = m_config->getFlashConfig().steps;
    // With 3 steps, index 2 gives 3 >= 3 and stops, because the last step has no successor to swap
    // with.
    if (index < 0 || index + 1 >= static_cast<int>(steps.size()))
        return;
    std::swap(steps[size_t(index)], steps[size_t(index + 1)]);
    refresh();
    selectRow(index + 1);
}
