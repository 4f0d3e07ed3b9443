// The keyboard shortcuts: which commands are active (from the meeting, the
// user's role, the audio, presenting and the user's setting), the key
// combination of each, their installation in the platform's service, and the
// commands themselves.
//
// Thread: UI thread only. Always owned by a shared pointer.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "preferences/Preferences.h"
#include "shortcuts/NativeShortcuts.h"

namespace Shortcuts {

class ShortcutsController : public ShortcutCommands, public std::enable_shared_from_this<ShortcutsController> {
 public:
  struct Flags {
    bool enabled = false;
    bool inConference = false;
    bool isHost = false;
    bool inMeeting = false;
    bool inLobby = false;
    bool presenting = false;
    bool configuring = false;
    bool dialpadAllowed = false;
    bool audioConnected = false;
  };
  // What the meeting looks like now.
  struct MeetingView {
    bool hasConference = false;
    bool isHost = false;
    bool inLobby = false;
    bool audioConnected = false;
  };
  // The neighbours; the application fills them from its registry.
  struct Neighbours {
    std::function<std::shared_ptr<NativeShortcuts>(ShortcutCommands&)> makeNative;
    std::function<MeetingView()> meeting;
    // Connects the callbacks to the meeting's running signal, and while a
    // meeting runs to its changes and its audio; answers the connections.
    std::function<std::vector<boost::signals2::connection>(std::function<void(bool)>)> watchRunning;
    std::function<std::vector<boost::signals2::connection>(std::function<void()> meetingChanged,
                                                           std::function<void()> audioChanged)>
        watchMeeting;
    // Adds or removes the controller's presenting callbacks among the
    // screen-sharing listeners (presenting started, ended).
    std::function<void(bool on, std::function<void()> started, std::function<void()> ended)> watchPresenting;
    std::function<bool()> isBusy;
    // Runs a command's action (after the checks) through the controller
    // that owns it (shortcuts/ShortcutCommand.h); empty for none.
    std::function<void(uint32_t command)> run;
  };

  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  void start(const ::Controllers::Preferences::Shortcuts& settings);
  // Writes the enabled flag and 150, 151, 152 back.
  void stop(::Controllers::Preferences::Shortcuts& settings);

  void onMeetingStateChanged(bool running);
  void onMeetingChanged();
  void onAudioChanged();
  void onPresentingStarted();
  void onPresentingEnded();

  void setDialpadAllowed(bool allowed) { flags_.dialpadAllowed = allowed; }
  bool dialpadAllowed() const { return flags_.dialpadAllowed; }
  // The user's setting (the preference is the caller's).
  void setEnabled(bool enabled);
  // While the user edits a shortcut in the settings.
  void setConfiguring(bool configuring);
  void installShortcuts();

  enum Result { kValid = 0, kIncomplete = 1, kNotSupported = 2, kUnsafe = 3, kMissingModifiers = 4 };
  static const char* resultText(int result);
  // The result and, for 0 and 3, the combination's text.
  std::pair<int, std::string> setShortcut(uint32_t command, uint32_t key, uint32_t modifiers, bool force);

  std::string stateText() const;
  const Flags& flags() const { return flags_; }
  const std::set<uint32_t>& installed() const { return installed_; }
  const ShortcutMap& shortcuts() const { return shortcuts_; }

  // ShortcutCommands
  void executeCommand(uint32_t command) override;
  std::shared_ptr<Shortcut> getShortcut(uint32_t command) override;
  std::shared_ptr<Shortcut> findShortcut(uint32_t key, uint32_t modifiers, bool enabled) override;
  bool isCommandEnabled(uint32_t command) override;
  bool isBusy() override { return neighbours_.isBusy && neighbours_.isBusy(); }

 private:
  void subscribeMeeting(bool on);
  MeetingView meetingView() const { return neighbours_.meeting ? neighbours_.meeting() : MeetingView(); }

  Neighbours neighbours_;
  Flags flags_;
  ShortcutMap shortcuts_ = defaultShortcuts();
  std::set<uint32_t> installed_;
  std::vector<boost::signals2::scoped_connection> running_;
  std::vector<boost::signals2::scoped_connection> meetingConnections_;
  std::shared_ptr<NativeShortcuts> native_;
};

}  // namespace Shortcuts
