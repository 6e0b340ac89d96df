#pragma once
// Picks a DBC file and its encoding, loads it into the DBC manager and keeps
// the manager's list of loaded files. After acceptance the caller takes the
// messages of getFilePath() from the manager.

#include "hxcommon/DatabaseImportDialog.h"

class DbcImportDialog : public Common::DatabaseImportDialog {
    Q_OBJECT
public:
    explicit DbcImportDialog(QWidget* parent = nullptr);
};
