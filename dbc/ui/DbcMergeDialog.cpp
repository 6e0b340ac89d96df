/*
 * Collects two file paths and one encoding in a small form and hands them out as plain text. The
 * constructor creates the fields and wires the buttons; each browse button opens a file prompt
 * whose result lands in the matching line edit, and the getters read the widgets directly. The
 * widgets are the only store, so a typed path and a browsed one are treated alike, and the getters
 * work as long as the dialog exists.
 */
#include "dbc/ui/DbcMergeDialog.h"

#include "hxcommon/UiPrompt.h"
#include "hxcommon/UiUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// Two filters in Qt's format, separated by ";;"; both browse slots share it.
const char* const kFilter = "DBC Files (*.dbc);;All Files (*)";

// A line edit with a narrow "..." button beside it.
QWidget* pathRow(QLineEdit* edit, QPushButton*& button, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The button goes back through the reference parameter, because the caller needs it to set an
    // object name and connect the click, while the return value is the row widget for the form.
    button = new QPushButton(QStringLiteral("..."), row);
    button->setFixedWidth(30);
    // Adding the edit to this layout moves it from its first parent to the row, so the row owns
    // both widgets from here on.
    layout->addWidget(edit);
    layout->addWidget(button);
    return row;
}

QString desktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

} // namespace

DbcMergeDialog::DbcMergeDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Merge DBC File"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(360, 180);

    auto* layout = new QVBoxLayout(this);

    auto* sourceGroup = new QGroupBox(tr("Source DBC File (to merge into)"), this);
    auto* sourceForm = new QFormLayout(sourceGroup);
    m_sourceEdit = new QLineEdit(sourceGroup);
    m_sourceEdit->setObjectName(QStringLiteral("sourceEdit"));
    m_sourceEdit->setPlaceholderText(tr("Select the base DBC file..."));
    QPushButton* sourceButton = nullptr;
    sourceForm->addRow(tr("File Path:"), pathRow(m_sourceEdit, sourceButton, sourceGroup));
    sourceButton->setObjectName(QStringLiteral("sourceBrowse"));
    m_encodingBox = new QComboBox(sourceGroup);
    m_encodingBox->setObjectName(QStringLiteral("encodingBox"));
    m_encodingBox->addItems(Common::UiUtils::getFileEncodings());
    sourceForm->addRow(tr("File Encoding:"), m_encodingBox);
    layout->addWidget(sourceGroup);

    auto* destinationGroup = new QGroupBox(tr("Destination DBC File (merged output)"), this);
    auto* destinationForm = new QFormLayout(destinationGroup);
    m_destinationEdit = new QLineEdit(destinationGroup);
    m_destinationEdit->setObjectName(QStringLiteral("destinationEdit"));
    m_destinationEdit->setPlaceholderText(tr("Select the output file path..."));
    QPushButton* destinationButton = nullptr;
    destinationForm->addRow(tr("File Path:"), pathRow(m_destinationEdit, destinationButton, destinationGroup));
    destinationButton->setObjectName(QStringLiteral("destinationBrowse"));
    layout->addWidget(destinationGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    // The button pointers are local to the constructor; the buttons themselves live on as children
    // of their rows.
    connect(sourceButton, &QPushButton::clicked, this, &DbcMergeDialog::onBrowseSourceFile);
    connect(destinationButton, &QPushButton::clicked, this, &DbcMergeDialog::onBrowseDestinationFile);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString DbcMergeDialog::getSourceFilePath() const { return m_sourceEdit->text(); }
QString DbcMergeDialog::getSourceEncoding() const { return m_encodingBox->currentText(); }
QString DbcMergeDialog::getDestinationFilePath() const { return m_destinationEdit->text(); }

void DbcMergeDialog::onBrowseSourceFile() {
    const QString path = Common::UiPrompt::instance().openFileName(this, tr("Select Source DBC File"), desktopFolder(),
                                                                   tr(kFilter));
    // An empty result leaves the field as it was, so a path typed earlier is not lost.
    if (!path.isEmpty())
        m_sourceEdit->setText(path);
}

// Uses the save prompt, since the output file need not exist yet.
void DbcMergeDialog::onBrowseDestinationFile() {
    const QString path = Common::UiPrompt::instance().saveFileName(this, tr("Select Destination DBC File"),
                                                                   desktopFolder(), tr(kFilter));
    if (!path.isEmpty())
        m_destinationEdit->setText(path);
}
