/*
 * Runs the selection dialog for opened CAN channels and copies the choice it signals into the
 * caller's variables.
 */
#include "CanChannelChooser.h"

#include "hxcommon/UiPrompt.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

namespace bridges {

bool chooseCanChannel(QWidget* parent, int& deviceIndex, int& channelIndex) {
    HxVciChannelSelectDialog dialog(HxVciWindowCan, HxVciChannelSelectDialog::PickOpenedChannel,
                                    HxVciChannelFilter(), parent);
    // Stays false unless the dialog signals a choice, which is also the only place the caller's
    // indices are written.
    bool chosen = false;
    QObject::connect(&dialog, &HxVciChannelSelectDialog::sigChannelSelected, &dialog, [&](int device, int channel) {
        deviceIndex = device;
        channelIndex = channel;
        chosen = true;
    });
    Common::UiPrompt::instance().execDialog(dialog);
    return chosen;
}

} // namespace bridges
