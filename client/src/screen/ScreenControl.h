// What the layers below the screen controller (meeting control and its
// per-conference controllers) ask of the screens: the screen controller
// implements it, and they reach it through screenControl() instead of the
// controller itself.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meeting/JoinOption.h"
#include "screen/JoinForm.h"
#include "screen/ModalBox.h"

namespace Meeting {
struct MeetingResult;
}

namespace Screen {

// The security-code screen's flags: a check runs (progress), the last code
// was refused (error).
struct SecurityCode {
  bool progress = false;
  bool error = false;
};

class ScreenControl {
 public:
  virtual ~ScreenControl() = default;

  virtual void goToScreen(int screen) = 0;
  virtual void showMainWindow(bool show) = 0;
  // Opens or closes the problem-report window; notifies when that changed.
  virtual void showReportIssueWindow(bool /*show*/) {}
  virtual void setSi2sState(bool shown) = 0;
  virtual void hideIncomingCall() = 0;
  // The chat's incoming call: banner and window; false (nothing changes)
  // while a phone call rings.
  virtual bool setIncomingCall(bool /*bannerShown*/, bool /*windowShown*/) { return false; }
  virtual bool mainWindowShown() const { return false; }
  // Offers the update the check found required.
  virtual void showUpdateApplicationModal(std::shared_ptr<void> /*caller*/,
                                          const std::vector<std::string>& /*arguments*/) {}
  // A call nobody answered: keeps the contact's name and chat id (its high
  // and low halves), shows the "contact_unavailable" screen and notifies.
  virtual void showContactUnavailable(const std::string& /*name*/, uint64_t /*chatHigh*/, uint64_t /*chatLow*/) {}
  // The chat key that screen keeps (high half, then low half, each in
  // little-endian byte order); false while it keeps none.
  virtual bool contactUnavailableChat(std::array<uint8_t, 16>& /*chatKey*/) const { return false; }
  // A telephone or a chat call is being signalled.
  virtual bool incomingCallShown() const { return false; }
  virtual std::shared_ptr<void> postMeetingPopup() const = 0;
  virtual void setPostMeetingPopupController(std::shared_ptr<void> popup) = 0;
  virtual void showMeetingResult(const Meeting::MeetingResult& result) = 0;
  virtual void showModalBox(const ModalBox& box) = 0;
  virtual void cancelModal(bool notify) = 0;
  virtual bool isModalShown(ModalBoxType type) const = 0;
  // The modal box on display; null when none is.
  virtual const ModalBox* shownModalBox() const { return nullptr; }
  virtual void showModal(const std::string& message, const std::string& title, ModalAnswer answer) = 0;
  virtual void showAudioOnlyUpgradeModal() = 0;
  virtual bool settingsShown() const = 0;
  // What the popups after a meeting look at and open.
  virtual bool reportIssueWindowShown() const { return false; }
  virtual void openUrl(const std::string& /*url*/) {}
  // The upgrade page of the account for a host, the support page otherwise.
  virtual void openWebLimitedUpgrade(bool /*isHost*/) {}
  // Clears the settings dialog's flag; notifies when it was set.
  virtual void closeSettings() {}
  // The main window is replaced by its compact proxy window.
  virtual bool proxyWindowShown() const { return false; }
  // The security-code screen with these flags, shown and notified; leaving
  // it goes back to the screen shown before it (when it is still on
  // display) and notifies.
  virtual void showSecurityCode(const SecurityCode& /*code*/) {}
  virtual void leaveSecurityCode() {}
  // The home screen's join form and sign-out; nothing without a home screen.
  virtual void submitJoinForm(const JoinForm& form, const OptionalJoinOption& option) = 0;
  virtual void logoutFromHome() = 0;
};

// Where screenControl() finds the screen controller: the application sets
// it once the application object exists.
using ScreenControlSource = std::shared_ptr<ScreenControl> (*)();
void setScreenControlSource(ScreenControlSource source);
// The screen controller; empty before it exists and after it has gone.
std::shared_ptr<ScreenControl> screenControl();

}  // namespace Screen
