/*
 * Turns the state of the meeting and the user's setting into the set of commands whose keys are
 * active, and hands that set to the platform's service. Callbacks from the neighbours update
 * flags_, then installShortcuts() works out the whole set again and passes it on when it differs.
 * Keys come back the other way through executeCommand(), which checks once more before it runs
 * anything. The neighbours must be set before start(), and start() installs nothing itself: the
 * set stays empty until a meeting with a conference runs.
 */
#include "shortcuts/ShortcutsController.h"

#include "common/Logger.h"
#include "shortcuts/ShortcutCommand.h"

namespace Shortcuts {

namespace {

// The commands whose combinations the preferences file keeps.
constexpr uint32_t kStored[] = {kToggleMute, kAnnotateWithPen, kEraseAnnotations};

// The range test stands for kStored because the three ids are consecutive; a further stored
// command has to fit both.
bool stored(uint32_t command) { return command >= kToggleMute && command <= kEraseAnnotations; }

}  // namespace

void ShortcutsController::start(const ::Controllers::Preferences::Shortcuts& settings) {
  LOG_DBG("[shortcuts] ShortcutsController::start");
  flags_.enabled = settings.enabled;
  // A strong reference would let the running signal's callback keep the controller alive until
  // stop().
  std::weak_ptr<ShortcutsController> weak = weak_from_this();
  running_.clear();
  if (neighbours_.watchRunning)
    for (auto& c : neighbours_.watchRunning([weak](bool running) {
           if (auto self = weak.lock()) self->onMeetingStateChanged(running);
         }))
      running_.emplace_back(std::move(c));
  if (neighbours_.makeNative) native_ = neighbours_.makeNative(*this);
  shortcuts_ = native_ ? native_->shortcuts() : defaultShortcuts();
  for (const auto& entry : settings.shortcuts) {
    if (!stored(entry.id)) continue;
    // A saved key that may not carry a shortcut is skipped and the default stays. isAllowed() is
    // not asked, so a reserved combination the user once forced is restored.
    if (native_ ? !native_->isValidKey(entry.keyCode) : !Shortcuts::isValidKey(entry.keyCode)) continue;
    // Relies on the map already holding 150 to 152, as defaultShortcuts() does; for a missing id
    // the index would create a null pointer.
    auto& shortcut = shortcuts_[entry.id];
    shortcut->key = entry.keyCode;
    shortcut->modifiers = entry.modifiers;
    shortcut->enabled = true;
  }
}

void ShortcutsController::stop(::Controllers::Preferences::Shortcuts& settings) {
  LOG_DBG("[shortcuts] ShortcutsController::stop");
  settings.enabled = flags_.enabled;
  settings.shortcuts.clear();
  for (uint32_t command : kStored)
    if (auto shortcut = getShortcut(command)) settings.shortcuts.push_back({command, shortcut->key, shortcut->modifiers});
  running_.clear();
  subscribeMeeting(false);
  native_.reset();
}

void ShortcutsController::onMeetingStateChanged(bool running) {
  if (running) {
    flags_.inMeeting = true;
    const MeetingView view = meetingView();
    if (view.hasConference) {
      flags_.inConference = true;
      flags_.isHost = view.isHost;
      flags_.inLobby = view.inLobby;
      flags_.audioConnected = view.audioConnected;
      subscribeMeeting(true);
    }
  } else {
    // The user's setting outlives the meeting; the role, the audio, presenting and the dial pad's
    // permission start again from false.
    const bool enabled = flags_.enabled;
    flags_ = Flags();
    flags_.enabled = enabled;
    subscribeMeeting(false);
  }
  installShortcuts();
}

void ShortcutsController::subscribeMeeting(bool on) {
  // The connections are scoped, so clearing disconnects them, and a repeated call does not leave
  // the old ones beside the new.
  meetingConnections_.clear();
  if (!on) {
    if (neighbours_.watchPresenting) neighbours_.watchPresenting(false, nullptr, nullptr);
    return;
  }
  // Strong references: the connections end with the meeting or the stop.
  auto self = shared_from_this();
  if (neighbours_.watchPresenting)
    neighbours_.watchPresenting(true, [self] { self->onPresentingStarted(); }, [self] { self->onPresentingEnded(); });
  if (!neighbours_.watchMeeting) return;
  for (auto& c : neighbours_.watchMeeting([self] { self->onMeetingChanged(); }, [self] { self->onAudioChanged(); }))
    meetingConnections_.emplace_back(std::move(c));
}

void ShortcutsController::onMeetingChanged() {
  const MeetingView view = meetingView();
  if (view.isHost == flags_.isHost && view.inLobby == flags_.inLobby) return;
  flags_.isHost = view.isHost;
  // The lobby plays no part in the set. Entering it changes what isCommandEnabled() answers, while
  // the installShortcuts() below finds nothing to install.
  flags_.inLobby = view.inLobby;
  installShortcuts();
}

void ShortcutsController::onAudioChanged() {
  const bool connected = meetingView().audioConnected;
  if (connected == flags_.audioConnected) return;
  flags_.audioConnected = connected;
  installShortcuts();
}

void ShortcutsController::onPresentingStarted() {
  flags_.presenting = true;
  installShortcuts();
}

void ShortcutsController::onPresentingEnded() {
  flags_.presenting = false;
  installShortcuts();
}

void ShortcutsController::setEnabled(bool enabled) {
  flags_.enabled = enabled;
  installShortcuts();
}

void ShortcutsController::setConfiguring(bool configuring) {
  flags_.configuring = configuring;
  if (native_) native_->setConfiguring(configuring);
  installShortcuts();
}

void ShortcutsController::installShortcuts() {
  std::set<uint32_t> set;
  if (flags_.inMeeting && flags_.inConference) {
    if (flags_.dialpadAllowed) set.insert(kToggleDialpad);
    set.insert({kToggleAttendeeList, kToggleChat, kShowInvite});
    if (flags_.isHost) set.insert(kToggleRecording);
    if (flags_.enabled) {
      if (flags_.audioConnected) set.insert(kToggleMute);
      if (flags_.presenting) set.insert({kAnnotateWithPen, kEraseAnnotations});
    }
  }
  // Only the set is compared. A host with shortcuts on and audio has {150, 160, 161, 162, 164}; a
  // call that gives the same five reaches neither the log nor the service.
  if (set == installed_) return;
  // Stored before the log line, since stateText() prints installed_.
  installed_ = std::move(set);
  LOG_EVT("[shortcuts] Install shortcuts: %s", stateText().c_str());
  // Shortcuts on: the whole desktop's keys; off: our windows' only.
  if (native_) native_->install(flags_.enabled, installed_);
}

std::string ShortcutsController::stateText() const {
  std::string text = "State: ";
  for (bool flag : {flags_.enabled, flags_.inConference, flags_.isHost, flags_.inMeeting, flags_.inLobby,
                    flags_.presenting, flags_.configuring, flags_.audioConnected})
    text += flag ? "true, " : "false, ";
  text += "\nEnabled: ";
  for (uint32_t command : installed_) text += std::to_string(command) + ", ";
  return text;
}

const char* ShortcutsController::resultText(int result) {
  static const char* const kTexts[] = {"valid", "incomplete", "not_supported", "unsafe", "missing_modifiers"};
  // The texts are indexed by Result and must keep its order.
  return result >= 0 && result <= 4 ? kTexts[result] : "";
}

std::pair<int, std::string> ShortcutsController::setShortcut(uint32_t command, uint32_t key, uint32_t modifiers,
                                                             bool force) {
  if (native_ ? !native_->isValidKey(key) : !Shortcuts::isValidKey(key)) return {kIncomplete, std::string()};
  // Shift alone does not count as a modifier, since Shift with a letter is ordinary typing.
  if (modifiers == 0 || modifiers == kShift) return {kMissingModifiers, std::string()};
  // Finding the command's own combination is no conflict, so it can be set again unchanged.
  if (auto other = findShortcut(key, modifiers, true); other && other->command != command)
    return {kNotSupported, std::string()};
  const bool allowed = native_ ? native_->isAllowed(key, modifiers) : Shortcuts::isAllowed(key, modifiers);
  const int code = allowed ? kValid : kUnsafe;
  // A forced combination is stored below but still answers kUnsafe; the code alone does not tell
  // whether it was taken.
  if (!allowed && !force) return {code, Shortcut::toString(key, modifiers)};
  if (auto shortcut = getShortcut(command)) {
    // Edited in place, so whoever shares this object sees the new combination without a new
    // install.
    shortcut->key = key;
    shortcut->modifiers = modifiers;
    shortcut->enabled = true;
  }
  return {code, Shortcut::toString(key, modifiers)};
}

void ShortcutsController::executeCommand(uint32_t command) {
  // Asked first, so a busy screen gives its own warning even for a command that is not installed.
  if (isBusy()) {
    LOG_WRN("[shortcut] Not available to handle on current screen");
    return;
  }
  if (!isCommandEnabled(command)) {
    LOG_WRN("[shortcut] Not available");
    return;
  }
  if (neighbours_.run) neighbours_.run(command);
}

std::shared_ptr<Shortcut> ShortcutsController::getShortcut(uint32_t command) {
  auto it = shortcuts_.find(command);
  return it == shortcuts_.end() ? nullptr : it->second;
}

std::shared_ptr<Shortcut> ShortcutsController::findShortcut(uint32_t key, uint32_t modifiers, bool enabled) {
  for (const auto& [command, shortcut] : shortcuts_)
    if (shortcut->key == key && shortcut->modifiers == modifiers && shortcut->enabled == enabled) return shortcut;
  return nullptr;
}

bool ShortcutsController::isCommandEnabled(uint32_t command) {
  // Installed keys stay installed in these two states; the refusal happens here.
  if (flags_.inLobby || flags_.configuring) return false;
  return installed_.count(command) != 0;
}

}  // namespace Shortcuts
