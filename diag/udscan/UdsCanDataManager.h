#pragma once
// The settings model of a diagnostic tool window: the UDS session, security
// access, flashing and raw-log records, their defaults and their JSON
// objects. The window, its dialogs, its worker and its flasher all share the
// one copy owned by the window.
//
// Threads: loading, saving and editing run on the GUI thread; a worker reads
// while the GUI edits. Readers on another thread take snapshots
// (`securitySnapshot`, `uiLogSnapshot`, `sessionSnapshot`, `flashSnapshot`),
// copied under the records' lock. GUI code that writes while a worker may be
// reading uses the setters, or edits through the references while it holds
// `lockRecords()`; edits without the lock are fine while no worker runs.

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "diag/uds/SecurityAccess.h"
#include "diag/uds/UdsSessionConfig.h"

// The 28 parameter bytes of the firmware checksum. The flasher hands them
// unchanged to the checksum of the firmware image; they are not in the file.
using UdsCrcConfigBytes = std::array<uint8_t, 28>;

// Bytes 0, 1: 0x09 0x08; 18..21: 00 06 38 00; everything else 0.
UdsCrcConfigBytes defaultCrcConfigBytes();

enum FlashStepAction : int32_t {
    FLASH_STEP_PHYSICAL_REQUEST = 0,
    FLASH_STEP_FUNCTIONAL_REQUEST = 1,
    FLASH_STEP_SECURITY_ACCESS = 2,
    FLASH_STEP_DOWNLOAD_APP = 3,
    FLASH_STEP_DOWNLOAD_DRIVER = 4,
    FLASH_STEP_VERIFY_CHECKSUM = 5,
    FLASH_STEP_DELAY = 6,
};

struct FlashStepConfig {
    std::string desc;
    int32_t action = FLASH_STEP_PHYSICAL_REQUEST;
    std::vector<uint8_t> payload;
    bool suppress = false;
    int32_t delay = 0;
    uint16_t rid = 0;

    bool operator==(const FlashStepConfig& other) const;
};

struct UdsFlashConfig {
    std::string appPath;
    std::string drvPath;
    uint32_t appAddr = 0;
    uint32_t drvAddr = 0;
    int32_t blockSize = 4096;
    int32_t eraseTimeout = 30000;
    uint8_t secLevel = 1;
    UdsSecurityConfig security;
    UdsCrcConfigBytes crcConfig = defaultCrcConfigBytes();
    std::vector<FlashStepConfig> steps;
};

struct UdsUiLogConfig {
    int32_t maxLogRows = 10000;
    bool filter3ELog = true;
    int32_t funcTimeout = 3000;
};

// Field-wise comparison of the fixed-size security record (texts up to
// their NUL).
bool sameSecurityConfig(const UdsSecurityConfig& a, const UdsSecurityConfig& b);

// Copies `text` as UTF-8 into a fixed field of `capacity` bytes, NUL
// included. A longer text is cut at the last whole character that fits and
// a warning names `key`. True when the text fitted.
bool copyUtf8ToField(char* field, size_t capacity, const QString& text, const char* key);

// The text of a fixed field up to its first NUL (or its whole size).
QString utf8FieldText(const char* field, size_t capacity);

class UdsCanDataManager : public QObject {
    Q_OBJECT
public:
    explicit UdsCanDataManager(QObject* parent = nullptr);

    UdsSessionConfig& getSessionConfig() { return m_session; }
    UdsSecurityConfig& getSecurityConfig() { return m_security; }
    UdsFlashConfig& getFlashConfig() { return m_flash; }
    UdsUiLogConfig& getUiLogConfig() { return m_uiLog; }

    // Consistent copies for readers on another thread.
    UdsSessionConfig sessionSnapshot() const;
    UdsSecurityConfig securitySnapshot() const;
    UdsFlashConfig flashSnapshot() const;
    UdsUiLogConfig uiLogSnapshot() const;

    // Whole-record writes that a concurrent snapshot never sees half done.
    void setSessionConfig(const UdsSessionConfig& config);
    void setSecurityConfig(const UdsSecurityConfig& config);
    void setFlashConfig(const UdsFlashConfig& config);
    void setUiLogConfig(const UdsUiLogConfig& config);

    // Held by GUI code that edits through the references while a worker
    // may take snapshots. Recursive: the JSON readers may run under it.
    std::unique_lock<std::recursive_mutex> lockRecords() const;

    QString sessionConfigToJson() const;
    QString securityConfigToJson() const;
    QString flashConfigToJson() const;
    QString uiLogConfigToJson() const;

    // Text that is not a JSON object, or an empty object, changes nothing.
    void sessionConfigFromJson(const QString& text);
    void securityConfigFromJson(const QString& text);
    // False when a value had to be refused (left empty): the caller keeps
    // the file aside, since the next save writes without it.
    bool flashConfigFromJson(const QString& text);
    void uiLogConfigFromJson(const QString& text);

protected:
    // A settings file that could not be read is kept as "<path>.damaged"
    // before the next save writes a complete file over the user's text;
    // `what` names the file in the log lines ("config", "flash config").
    static void keepUnreadableSettingsFile(const QString& path, const QByteArray& bytes, const char* what);

private:
    void initDefaults();

    mutable std::recursive_mutex m_recordsMutex;
    UdsSessionConfig m_session;
    UdsSecurityConfig m_security;
    UdsFlashConfig m_flash;
    UdsUiLogConfig m_uiLog;
};
