#pragma once
// The UDS-on-CAN tool's settings: the shared records of UdsCanDataManager,
// the PDU catalogue, its file path and the saved request list, loaded from
// and saved to config/vci/uds_can_config.json.
//
// The catalogue is immutable once published: every change (load, editor)
// publishes a new store, so a worker that took `pduDefinitionsSnapshot()`
// keeps decoding with a whole catalogue while the GUI replaces it.

#include <QString>
#include <memory>
#include <mutex>

#include "diag/udscan/PduDefinitions.h"
#include "diag/udscan/UdsCanDataManager.h"

extern const QString udsCanConfigPath;
extern const QString udsPduDefinitionsDefaultPath;

class UdsCanUiConfiguration : public UdsCanDataManager {
    Q_OBJECT
public:
    explicit UdsCanUiConfiguration(QObject* parent = nullptr);

    // True when the file was read as a JSON object. A file that is not one
    // is kept as "<file>.damaged" (the next save replaces it) and the
    // catalogue is still read from its path, so saving the catalogue
    // cannot empty a good catalogue file.
    bool loadSettings();
    // Written atomically: a failed save leaves the old file whole; `reason`
    // then gets the system's text.
    bool saveSettings(QString* reason = nullptr);

    void loadPduDefinitions();
    // The current catalogue, for the GUI thread; valid until the next
    // change. Another thread takes `pduDefinitionsSnapshot()`.
    const PduDefinitionStore& getPduDefinitions() const;
    std::shared_ptr<const PduDefinitionStore> pduDefinitionsSnapshot() const;
    // Publishes an edited catalogue (the PDU editor after each change).
    void setPduDefinitions(PduDefinitionStore store);

    QString getPduDefinitionsFile() const;
    void setPduDefinitionsFile(const QString& path, bool reload);

    QString getRequestManagerData() const;
    void setRequestManagerData(const QString& text);

private:
    void publishPduDefinitions(std::shared_ptr<const PduDefinitionStore> store);

    mutable std::mutex m_pduMutex;
    std::shared_ptr<const PduDefinitionStore> m_pduStore;
    QString m_pduDefinitionsFile;
    QString m_requestManagerData;
};
