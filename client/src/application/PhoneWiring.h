// Fills the softphone controller's hooks to the account, the meeting, the
// screens, the contacts, the audio devices and the desktop.
#pragma once

namespace Application {

// UI thread, once the controllers exist.
void wirePhoneServices();

}  // namespace Application
