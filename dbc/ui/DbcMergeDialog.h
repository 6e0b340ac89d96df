#pragma once
// Asks for the DBC file to merge into, its encoding and the output file. It
// checks and merges nothing itself: the caller reads the three values after
// an accepted dialog and refuses empty paths.

#include <QDialog>

class QComboBox;
class QLineEdit;

class DbcMergeDialog : public QDialog {
    Q_OBJECT
public:
    explicit DbcMergeDialog(QWidget* parent = nullptr);

    // As typed: surrounding spaces are kept.
    QString getSourceFilePath() const;
    QString getSourceEncoding() const;
    QString getDestinationFilePath() const;

private slots:
    void onBrowseSourceFile();
    void onBrowseDestinationFile();

private:
    QLineEdit* m_sourceEdit = nullptr;
    QComboBox* m_encodingBox = nullptr;
    QLineEdit* m_destinationEdit = nullptr;
};
