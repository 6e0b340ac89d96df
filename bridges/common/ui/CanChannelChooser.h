#pragma once
// Lets the user pick one opened CAN channel with the channel selection
// dialog, run through Common::UiPrompt (tests answer it with onDialog).

class QWidget;

namespace bridges {

// True with the choice when the user picked a channel; false (nothing
// changed) when the dialog was cancelled.
bool chooseCanChannel(QWidget* parent, int& deviceIndex, int& channelIndex);

} // namespace bridges
