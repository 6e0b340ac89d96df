#pragma once
// Converts one BLF trace to CSV or ASC. A thin form over BLF::BLFConversion:
// it gathers the paths and options, shows the conversion's log lines and
// progress, and reports the result through the prompt seam.

#include <QDialog>
#include <QString>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace BLF {
class BLFParser;
}

class BLFConverterDialog : public QDialog {
    Q_OBJECT
public:
    explicit BLFConverterDialog(QWidget* parent = nullptr);
    ~BLFConverterDialog() override;

    // The proposed output name for an input path in the chosen format.
    QString proposedOutputPath(const QString& inputPath) const;
    bool isConverting() const { return m_busy; }

public slots:
    void onSelectInputFile();
    void onInputFilePathChanged(const QString& filePath);
    void onSelectOutputFile();
    void onOutputFormatChanged();
    void onExportOptionChanged();
    void updateProcessButtonState();
    void onProcessFile();
    void onResetClicked();
    void onProcessReport(const QString& text, int value = -1, bool isError = false);
    // Close during a conversion cancels it; the dialog closes once it ended.
    void reject() override;

private:
    bool validateInputs();
    void setControlsEnabled(bool enabled);
    void showResult(bool converted, const QString& outputPath);

    std::unique_ptr<BLF::BLFParser> m_parser;
    QString m_lastDirectory;
    bool m_busy = false;
    bool m_cancelRequested = false;

    QRadioButton* m_csvRadio = nullptr;
    QRadioButton* m_ascRadio = nullptr;
    QButtonGroup* m_formatGroup = nullptr;
    QCheckBox* m_internalEvents = nullptr;
    QCheckBox* m_additionalInfo = nullptr;
    QLineEdit* m_inputEdit = nullptr;
    QLineEdit* m_outputEdit = nullptr;
    QPushButton* m_inputBrowse = nullptr;
    QPushButton* m_outputBrowse = nullptr;
    QTextEdit* m_log = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_resetButton = nullptr;
    QPushButton* m_startButton = nullptr;
    QDialogButtonBox* m_buttons = nullptr;

    friend class BLFConverterDialogTest;
};
