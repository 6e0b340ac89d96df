#pragma once
// The live CAN trace decoded with a DBC file (window type 16): one row per
// message and direction, its signals as child rows. The file is the one
// bound under "vci_dbc_view" in the DBC manager when the view is built (or,
// when the manager is still loading it then, as soon as it holds it), or the
// one the user imports from this view (which also becomes the binding of
// views built later).

#include "monitor/HxDbcViewModel.h"
#include "monitor/HxVciTraceTreeWindow.h"

namespace Common {
class CANLoggerWindow;
}

class HxDbcViewWindow : public HxVciTraceTreeWindow {
    Q_OBJECT
public:
    static constexpr const char* BindingKey = "vci_dbc_view";

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxDbcViewWindow(QWidget* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);
    ~HxDbcViewWindow() override;

    HxDbcViewModel* model() const { return m_model; }
    Common::CANLoggerWindow* logger() const { return m_logger; }

    // Decodes with the messages of a file the DBC manager holds (none when
    // it does not hold it); a blank path changes nothing.
    void applyDbcFile(const QString& path);

protected:
    void countMessage(const _HxVciMessage& message) override;
    void importDatabase() override;
    void retryBinding() override;

private:
    bool m_decoding = false; // the model has the messages of its file
    HxDbcViewModel* m_model = nullptr;
    Common::CANLoggerWindow* m_logger = nullptr;
};
