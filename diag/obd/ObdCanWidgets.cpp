/*
 * Builds the panels of the OBD window and turns user clicks into signals; no panel talks to a
 * vehicle itself. The connect and stream buttons hold their state as a check mark, which code can
 * also change through setConnected() and setSelectionEnabled(). Starting a stream locks the PID
 * tree, and the receiver of startPidStreaming fetches the choice through selectedPids(). Values,
 * trouble codes and the VIN come back through the update slots, which write them into tables and a
 * label, while the log collects plain lines.
 */
#include "diag/obd/ObdCanWidgets.h"

#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "hxcommon/UiUtils.h"

// ---- connection bar ----

ObdCanConnectionWidget::ObdCanConnectionWidget(QWidget* parent) : QWidget(parent), m_button(new QPushButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->addWidget(new QLabel(QStringLiteral("<b>OBD-II Diagnostics</b>"), this));
    layout->addStretch();
    m_button->setCheckable(true);
    m_button->setMinimumWidth(100);
    layout->addWidget(m_button);
    // A checkable button flips before clicked is emitted, so checked is the state the user asks
    // for, not one already reached. The caption stays as it was until setConnected() is told the
    // outcome.
    connect(m_button, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            emit connectTriggered();
        else
            emit disconnectTriggered();
    });
    setConnected(false);
}

void ObdCanConnectionWidget::setConnected(bool on)
{
    // Setting the state from code emits no clicked, and the blocker also holds back toggled, so
    // showing a state cannot be taken for a request.
    const QSignalBlocker blocker(m_button);
    m_button->setChecked(on);
    m_button->setText(on ? tr("Disconnect") : tr("Connect"));
    m_button->setIcon(Common::UiUtils::sharedIcon(on ? QStringLiteral(":/resource/channel_stop.png")
                                                     : QStringLiteral(":/resource/channel_start.png")));
}

// ---- PID selection ----

ObdCanPidSelectionWidget::ObdCanPidSelectionWidget(QWidget* parent)
    : QWidget(parent), m_tree(new QTreeWidget(this)), m_streamButton(new QPushButton(tr("Start Streaming"), this))
{
    auto* layout = new QVBoxLayout(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({tr("Parameter"), tr("PID")});
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // A tree header stretches its last section by default, which would take spare width away from
    // the parameter names.
    m_tree->header()->setStretchLastSection(false);

    struct Entry {
        const char* name;
        const char* pid;
    };
    // The names are only marked for translation here and go through tr() when the items are built.
    // The PID is hexadecimal text without a prefix, since selectedPids() parses the shown column
    // back in base 16.
    const struct {
        const char* group;
        std::vector<Entry> entries;
    } groups[] = {
        {QT_TR_NOOP("Engine"),
         {{QT_TR_NOOP("Engine RPM"), "0C"}, {QT_TR_NOOP("Engine Load"), "04"}, {QT_TR_NOOP("Coolant Temp"), "05"},
          {QT_TR_NOOP("Runtime since start"), "1F"}}},
        {QT_TR_NOOP("Fuel / Air"),
         {{QT_TR_NOOP("MAF Air Flow"), "10"}, {QT_TR_NOOP("Throttle Position"), "11"}, {QT_TR_NOOP("Intake Air Temp"), "0F"},
          {QT_TR_NOOP("Short Term Fuel Trim"), "06"}}},
        {QT_TR_NOOP("Vehicle"), {{QT_TR_NOOP("Vehicle Speed"), "0D"}, {QT_TR_NOOP("Module Voltage"), "42"}}},
    };
    for (const auto& group : groups) {
        // Group rows get no text in the PID column, which keeps selectedPids() from taking one for
        // a parameter.
        auto* groupItem = new QTreeWidgetItem(m_tree, {tr(group.group)});
        for (const Entry& entry : group.entries) {
            auto* item = new QTreeWidgetItem(groupItem, {tr(entry.name), QString::fromLatin1(entry.pid)});
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
    }
    layout->addWidget(m_tree);
    m_streamButton->setCheckable(true);
    layout->addWidget(m_streamButton);
    // Unlike clicked, toggled also fires when setSelectionEnabled() unchecks the button from code,
    // so the stop request goes out on that path too.
    connect(m_streamButton, &QPushButton::toggled, this, &ObdCanPidSelectionWidget::onStreamToggled);
}

// The tree is locked while streaming because the selection is read once, at the start; a box
// ticked later would not reach the running stream.
void ObdCanPidSelectionWidget::onStreamToggled(bool on)
{
    m_tree->setEnabled(!on);
    m_streamButton->setText(on ? tr("Stop Streaming") : tr("Start Streaming"));
    if (on)
        emit startPidStreaming();
    else
        emit stopPidStreaming();
}

// Walks the tree depth first and reads the PID column of each checked row as hexadecimal: "0C"
// gives 12, "1F" gives 31. Text that does not parse or exceeds 0xFF is dropped silently, and with
// nothing checked the list is empty.
std::vector<uint8_t> ObdCanPidSelectionWidget::selectedPids() const
{
    std::vector<uint8_t> pids;
    // A lambda cannot call itself by its own name, so the recursion goes through a std::function.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        if (item->checkState(0) == Qt::Checked && !item->text(1).isEmpty()) {
            bool ok = false;
            const uint value = item->text(1).toUInt(&ok, 16);
            if (ok && value <= 0xFF)
                pids.push_back(static_cast<uint8_t>(value));
        }
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        walk(m_tree->topLevelItem(i));
    return pids;
}

void ObdCanPidSelectionWidget::setSelectionEnabled(bool on)
{
    if (!on && m_streamButton->isChecked())
        m_streamButton->setChecked(false); // emits stopPidStreaming
    // Has to come after the uncheck above: that runs onStreamToggled(false), which enables the
    // tree again.
    m_tree->setEnabled(on);
    m_streamButton->setEnabled(on);
}

// ---- result tabs ----

namespace {

QTableWidget* makeTable(const QStringList& headers, QWidget* parent)
{
    auto* table = new QTableWidget(0, headers.size(), parent);
    table->setHorizontalHeaderLabels(headers);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

ObdCanDtcViewWidget::ObdCanDtcViewWidget(QWidget* parent) : QWidget(parent), m_tabs(new QTabWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);

    m_liveTable = makeTable({"Parameter", "Value", "Unit", "Source ECU"}, this);
    m_tabs->addTab(m_liveTable, "Live Data (Mode 01)");

    auto* dtcPage = new QWidget(this);
    auto* dtcLayout = new QVBoxLayout(dtcPage);
    auto* dtcButtons = new QHBoxLayout;
    m_readDtc = new QPushButton("Read DTCs", dtcPage);
    m_clearDtc = new QPushButton("Clear DTCs", dtcPage);
    dtcButtons->addWidget(m_readDtc);
    dtcButtons->addWidget(m_clearDtc);
    dtcButtons->addStretch();
    dtcLayout->addLayout(dtcButtons);
    m_dtcTable = makeTable({"DTC", "ECU"}, dtcPage);
    dtcLayout->addWidget(m_dtcTable);
    m_tabs->addTab(dtcPage, "Trouble Codes (Mode 03/04)");

    auto* vinPage = new QWidget(this);
    auto* vinLayout = new QVBoxLayout(vinPage);
    m_readVin = new QPushButton("Read VIN", vinPage);
    m_vinLabel = new QLabel("VIN: -", vinPage);
    QFont font = m_vinLabel->font();
    font.setPointSize(14);
    m_vinLabel->setFont(font);
    vinLayout->addWidget(m_readVin);
    vinLayout->addWidget(m_vinLabel);
    vinLayout->addStretch();
    m_tabs->addTab(vinPage, "Vehicle Info (Mode 09)");

    connect(m_readDtc, &QPushButton::clicked, this, &ObdCanDtcViewWidget::readDtcClicked);
    connect(m_clearDtc, &QPushButton::clicked, this, &ObdCanDtcViewWidget::clearDtcClicked);
    connect(m_readVin, &QPushButton::clicked, this, &ObdCanDtcViewWidget::readVinClicked);
}

// Pads to three hex digits but never cuts longer ids: 0x12 becomes 0X012 and 0x18DAF110 becomes
// 0X18DAF110. toUpper() runs over the whole text, which is why the prefix changes too.
QString ObdCanDtcViewWidget::ecuText(uint32_t sourceId)
{
    return QStringLiteral("0x%1").arg(sourceId, 3, 16, QLatin1Char('0')).toUpper();
}

// Keeps one row per PID and refreshes it in place, so rows stay put during a stream. The lookup
// uses the PID alone: when two ECUs answer the same one, the later entry sets both value and
// source.
void ObdCanDtcViewWidget::updatePidValues(std::vector<vci::obd::ObdPidValue> values)
{
    // The map holds row numbers, which mean nothing once the table has been emptied; without this
    // reset a known PID would be written to a row that is gone.
    if (m_liveTable->rowCount() == 0)
        m_pidRows.clear();
    for (const auto& value : values) {
        auto row = m_pidRows.find(value.pid);
        if (row == m_pidRows.end()) {
            const int newRow = m_liveTable->rowCount();
            m_liveTable->insertRow(newRow);
            row = m_pidRows.insert(value.pid, newRow);
            m_liveTable->setItem(newRow, 0, new QTableWidgetItem(QString::fromStdString(value.name)));
            m_liveTable->setItem(newRow, 2, new QTableWidgetItem(QString::fromStdString(value.unit)));
        }
        // setItem() deletes the item it replaces, so a new one per update does not pile up.
        m_liveTable->setItem(*row, 1, new QTableWidgetItem(QString::number(value.value, 'f', 2)));
        m_liveTable->setItem(*row, 3, new QTableWidgetItem(ecuText(value.sourceId)));
    }
}

// Replaces the whole list, so an empty result leaves an empty table, not the codes of an earlier
// read.
void ObdCanDtcViewWidget::updateDtcs(std::vector<vci::obd::ObdDtc> dtcs)
{
    m_dtcTable->setRowCount(0);
    for (const auto& dtc : dtcs) {
        const int row = m_dtcTable->rowCount();
        m_dtcTable->insertRow(row);
        m_dtcTable->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(dtc.code)));
        m_dtcTable->setItem(row, 1, new QTableWidgetItem(ecuText(static_cast<uint32_t>(dtc.sourceId))));
    }
}

void ObdCanDtcViewWidget::updateVehicleInfo(std::vector<vci::obd::ObdVehicleInfo> info)
{
    if (info.empty())
        m_vinLabel->setText("VIN: Not Found");
    else
        m_vinLabel->setText(QStringLiteral("VIN: %1").arg(QString::fromStdString(info.front().vin)));
}

// ---- raw log ----

ObdCanLogWidget::ObdCanLogWidget(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox("Raw Log", this);
    outer->addWidget(group);
    auto* layout = new QVBoxLayout(group);
    m_view = new QPlainTextEdit(group);
    m_view->setReadOnly(true);
    // Beyond this count the view drops its oldest lines, which bounds the memory of a long
    // session.
    m_view->setMaximumBlockCount(kMaxLines);
    layout->addWidget(m_view);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* clear = new QPushButton("Clear", group);
    row->addWidget(clear);
    layout->addLayout(row);
    connect(clear, &QPushButton::clicked, this, &ObdCanLogWidget::clearLog);
}

void ObdCanLogWidget::appendLog(QString message)
{
    m_view->appendPlainText(message);
}

void ObdCanLogWidget::clearLog()
{
    m_view->clear();
}
