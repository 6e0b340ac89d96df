#pragma once
// The live LIN trace decoded with an LDF file (window type 17): one row per
// frame and direction, its signals as child rows. The file is the one bound
// under "vci_ldf_view" in the LDF manager when the view is built (or, when
// the manager is still loading it then, as soon as it holds it), or the one
// the user imports from this view (which also becomes the binding of views
// built later).

#include "monitor/HxLdfViewModel.h"
#include "monitor/HxVciTraceTreeWindow.h"

namespace Common {
class LINLoggerWindow;
}

class HxLdfViewWindow : public HxVciTraceTreeWindow {
    Q_OBJECT
public:
    static constexpr const char* BindingKey = "vci_ldf_view";

    // queueLimit caps the records waiting for the GUI thread (tests lower it).
    explicit HxLdfViewWindow(QWidget* parent = nullptr, size_t queueLimit = HxVciMessageQueue::DefaultLimit);
    ~HxLdfViewWindow() override;

    HxLdfViewModel* model() const { return m_model; }
    Common::LINLoggerWindow* logger() const { return m_logger; }

    // Decodes with the frames of a file the LDF manager holds; a path it
    // does not hold, or a blank one, leaves the view accepting nothing.
    void loadBoundLdf(const QString& path);

protected:
    void countMessage(const _HxVciMessage& message) override;
    void importDatabase() override;
    void retryBinding() override;

private:
    bool m_decoding = false; // the model has the frames of its file
    HxLdfViewModel* m_model = nullptr;
    Common::LINLoggerWindow* m_logger = nullptr;
};
