#pragma once
// For tests only: a pause in CallbackTimer::start() right after the timer's
// thread began, standing for a starter put off the processor there, so the
// first tick can be made to come before start() returns.

namespace Common::CallbackTimerSeam {

using Pause = void (*)();
// nullptr for none (the default).
void setPauseAfterThreadBegan(Pause pause);

} // namespace Common::CallbackTimerSeam
