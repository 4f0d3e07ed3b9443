// The screen-sharing controller's promotion of another presenter, its remote
// control between presenter and director, and the presenter's cursor
// sampling. Threads as in ScreenSharingController.h: the operations, the
// real-time handlers, the completions and the cursor timer on the session
// worker; the packet handlers on the engine's thread inside onStreamData.
#include <cstdlib>
#include <mutex>
#include <string>

#include <boost/container_hash/hash.hpp>

#include "common/Exception.h"
#include "common/Logger.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/GNPacket.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/ScreenSharingNotify.h"

namespace tb {

namespace {

using ReadGuard = std::shared_lock<std::shared_mutex>;
using WriteGuard = std::unique_lock<std::shared_mutex>;

constexpr types::SessionId kNoOne{0};
constexpr uint32_t kDirectorMode = 2;
constexpr int32_t kNoCursor = 65535;
constexpr const char* kUnauthorized = "Director events from unauthorized source";

uint32_t clipboardHash(const std::vector<uint8_t>& text) {
  size_t seed = 0;
  boost::hash_range(seed, text.begin(), text.end());
  return static_cast<uint32_t>(seed);
}

void putInt32(uint8_t* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t proposalMode(const types::ProposalParams& params) {
  return static_cast<uint32_t>(std::strtoul(params.text.c_str(), nullptr, 10));
}

types::SessionId idOf(const GNPacket& packet, size_t index) {
  return types::SessionId{static_cast<uint32_t>(packet.getInt(index))};
}

}  // namespace

// --- promotion ---

void ScreenSharingController::sendBroadcastCommand(const std::string& name, types::SessionId target,
                                                   const std::string& arguments, bool proposal) {
  auto rt = client->getRTNotificationsController();
  if (!rt) return;
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  auto done = [weak, target, proposal](uint32_t, types::RTResponseCodes code, const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    auto value = static_cast<unsigned>(code);
    if (!proposal) {
      if (target == self->ownId() && value != 0 && self->presentsLocally())
        self->notify([&](ScreenSharingNotifications& d) { d.onStopPresentingFailed(value); });
      return;
    }
    if (value == 0) {
      self->notify([](ScreenSharingNotifications& d) { d.onPresenterProposalSent(); });
      return;
    }
    {
      WriteGuard guard(self->m_promoterLock);
      self->m_promoterId = kNoOne;
    }
    {
      WriteGuard guard(self->m_promotedLock);
      self->m_promotedId = kNoOne;
    }
    self->notify([&](ScreenSharingNotifications& d) { d.onPresenterProposalFailed(value); });
  };
  rt->sendCommand(name, std::to_string(target.value) + " " + arguments, std::move(done));
}

void ScreenSharingController::promoteAsPresenter(types::SessionId id, bool takeControl) {
  types::SessionId own = ownId();
  {
    WriteGuard guard(m_promoterLock);
    m_promoterId = own;
  }
  std::string arguments = "screensharing";
  if (takeControl) arguments += " mode=director,from=" + std::to_string(own.value);
  sendBroadcastCommand("BROADCAST-PROPOSAL", id, arguments, true);
}

void ScreenSharingController::cancelPresenterPromotion() {
  types::SessionId promoted = getPromotedId();
  if (promoted == kNoOne) return;
  {
    WriteGuard guard(m_promotedLock);
    m_promotedId = kNoOne;
  }
  sendBroadcastCommand("BROADCAST-REJECT", promoted, "screensharing Cancelled", false);
}

void ScreenSharingController::stopPresenterPromotion() {
  types::SessionId promoted = getPromotedId();
  if (promoted == kNoOne) return;
  {
    WriteGuard guard(m_promoterLock);
    m_promoterId = kNoOne;
  }
  if (promoted != ownId()) sendBroadcastCommand("BROADCAST-REJECT", promoted, "screensharing Normal", false);
}

void ScreenSharingController::takeBackPresenting() {
  {
    WriteGuard guard(m_promoterLock);
    m_promoterId = kNoOne;
  }
  {
    WriteGuard guard(m_promotedLock);
    m_promotedId = kNoOne;
  }
  if (!isPresenter()) startPresentingMedia(true);
}

void ScreenSharingController::stopPresenter() {
  types::SessionId target = getPresenterId();
  if (target == kNoOne) target = m_sharingSessionId;
  types::SessionId own = ownId();
  if (target == kNoOne) LOG_WRN("stopPresenter is being applied to invalid session_id=%u", target.value);
  if (target == own) LOG_WRN("stopPresenter is being applied to local session_id=%u", target.value);
  if (client->isModerator() != 1)
    LOG_WRN("stopPresenter called by non-moderator participant, will be rejected by bridge");
  if (target == kNoOne) target = own;
  // The bridge decides whether the local attendee may revoke.
  sendBroadcastCommand("BROADCAST-REJECT", target, "screensharing Revoke", false);
}

void ScreenSharingController::clearPromotion() {
  {
    WriteGuard guard(m_promotedLock);
    m_promotedId = kNoOne;
  }
  {
    WriteGuard guard(m_promoterLock);
    m_promoterId = kNoOne;
  }
  m_proposedDirectorId = kNoOne;
}

void ScreenSharingController::onBroadcastProposal(types::SessionId target, const types::ProposalParams& params) {
  {
    WriteGuard guard(m_promotedLock);
    m_promotedId = target;
  }
  if (target == ownId()) {
    if (proposalMode(params) == kDirectorMode) m_proposedDirectorId = params.from;
    notify([&](ScreenSharingNotifications& d) { d.onPresenterProposal(params); });
  } else {
    notify([&](ScreenSharingNotifications& d) { d.onPresenterProposed(target); });
  }
}

void ScreenSharingController::onBroadcastRejectCancelled(types::SessionId id) {
  if (getPromotedId() != id) return;
  clearPromotion();
  if (id != ownId()) notify([&](ScreenSharingNotifications& d) { d.onPresenterProposalCancelled(id); });
}

void ScreenSharingController::onBroadcastRejectDenied(types::SessionId id) {
  if (getPromotedId() == id) clearPromotion();
  if (id == ownId())
    notify([](ScreenSharingNotifications& d) { d.onScreenSharingFailed(0); });
  else
    notify([](ScreenSharingNotifications& d) { d.onPresenterProposalFailed(0); });
}

void ScreenSharingController::onBroadcastRejectTimeout(types::SessionId id) {
  if (getPromotedId() == id) clearPromotion();
  if (id == ownId())
    notify([](ScreenSharingNotifications& d) { d.onOwnProposalTimeout(); });
  else
    notify([&](ScreenSharingNotifications& d) { d.onPresenterProposalTimeout(id); });
}

void ScreenSharingController::onBroadcastRejectHangup(types::SessionId id) {
  if (getPresenterId() != id || getPromotionState() == 0) return;
  clearPromotion();
  notify([&](ScreenSharingNotifications& d) { d.onPresenterProposalEnded(id); });
}

void ScreenSharingController::onBroadcastRejectRevoke(types::SessionId id) {
  if (id != ownId()) return;
  notify([&](ScreenSharingNotifications& d) { d.onPresentingRevoked(id); });
  stopScreenSharing(false);
}

void ScreenSharingController::onBroadcastRejectNormal(types::SessionId id) {
  if (getPromotedId() != id) return;
  clearPromotion();
  notify([&](ScreenSharingNotifications& d) { d.onPresenterProposalEnded(id); });
  // A presenter in the local attendee's own room stops through its media
  // events; one elsewhere sends none that reach this client.
  if (!sameRoomAsOwn(id) && getPresenterId() == id) {
    performStopSharingSequence(true);
    if (m_pendingPresenterId == id) m_pendingPresenterId = kNoOne;
  }
}

// --- remote control, sending ---

void ScreenSharingController::directorRequest(types::SessionId toWhom) {
  if (toWhom == kNoOne) return;
  LOG_INF("ScreenSharingController::directorRequest toWhom = %u", toWhom.value);
  GNDirectorRequestPkt packet;
  packet.setInt(GNDirectorRequestPkt::kToWhom, toWhom.value);
  packet.setInt(GNDirectorRequestPkt::kFromWho, ownId().value);
  sendData(packet, toWhom);
}

void ScreenSharingController::directorPromote(types::SessionId toWhom) {
  LOG_INF("ScreenSharingController::directorPromote toWhom = %u", toWhom.value);
  {
    WriteGuard guard(m_directorLock);
    m_grantedDirectorId = toWhom;
  }
  GNDirectorPromotePkt packet;
  packet.setInt(GNDirectorPromotePkt::kToWhom, toWhom.value);
  packet.setInt(GNDirectorPromotePkt::kFromWho, ownId().value);
  setProperty(packet);
}

void ScreenSharingController::promoteDirectorStatus(types::SessionId toWhom, types::SessionId directorId,
                                                    uint32_t status) {
  LOG_INF("ScreenSharingController::promoteDirectorStatus toWhom = %u uStatus = %u directorId = %u", toWhom.value,
          status, directorId.value);
  GNDirectorPromoteStatusPkt packet;
  packet.setInt(GNDirectorPromoteStatusPkt::kToWhom, toWhom.value);
  packet.setInt(GNDirectorPromoteStatusPkt::kStatus, status);
  packet.setInt(GNDirectorPromoteStatusPkt::kDirectorId, directorId.value);
  sendData(packet, toWhom);
  WriteGuard guard(m_directorLock);
  m_cursorResync = true;
}

void ScreenSharingController::directorPromoteStatus(types::SessionId toWhom, uint32_t status) {
  types::SessionId director = getDirectorId();
  promoteDirectorStatus(toWhom, director, status);
  if (isPresenter()) onDirectorPromoteStatusPacket(toWhom, director, status, false);
}

void ScreenSharingController::directorKeyboardData(types::SessionId to, const std::string& characters,
                                                   int32_t keyCode, bool keyDown, bool autoRepeat,
                                                   uint32_t modifiers) {
  GNDirectorKeyboardEventPkt packet;
  packet.setText(GNDirectorKeyboardEventPkt::kCharacters, characters);
  packet.setInt(GNDirectorKeyboardEventPkt::kKeyCode, keyCode);
  packet.setInt(GNDirectorKeyboardEventPkt::kKeyDown, keyDown ? 1 : 0);
  packet.setInt(GNDirectorKeyboardEventPkt::kAutoRepeat, autoRepeat ? 1 : 0);
  packet.setInt(GNDirectorKeyboardEventPkt::kModifiers, modifiers);
  sendData(packet, to);
  LOG_INF("directorKeyboardData sent");
}

void ScreenSharingController::directorMouseData(types::SessionId to, int32_t eventType, int32_t button,
                                                int32_t clickCount, int32_t x, int32_t y, uint32_t flags) {
  GNDirectorMouseEventPkt packet;
  packet.setInt(GNDirectorMouseEventPkt::kEventType, eventType);
  packet.setInt(GNDirectorMouseEventPkt::kButton, button);
  packet.setInt(GNDirectorMouseEventPkt::kClickCount, clickCount);
  packet.setInt(GNDirectorMouseEventPkt::kX, x);
  packet.setInt(GNDirectorMouseEventPkt::kY, y);
  packet.setInt(GNDirectorMouseEventPkt::kFlags, flags);
  sendData(packet, to);
  LOG_INF("directorMouseData sent");
}

void ScreenSharingController::directorScrollWheelData(types::SessionId to, int32_t value, int32_t delta,
                                                      uint32_t flags) {
  GNDirectorScrollWheelEventPkt packet;
  packet.setInt(GNDirectorScrollWheelEventPkt::kValue, value);
  packet.setInt(GNDirectorScrollWheelEventPkt::kDelta, delta);
  packet.setInt(GNDirectorScrollWheelEventPkt::kFlags, flags);
  sendData(packet, to);
  LOG_INF("directorScrollWheelData sent");
}

void ScreenSharingController::directorClipboardContent(types::SessionId to) {
  int format = 0;
  std::vector<uint8_t> text, data;
  notify([&](ScreenSharingNotifications& d) { d.queryDirectorClipboard(format, text, data); });
  if (format == 0) return;
  uint32_t hash = clipboardHash(text);
  if (m_lastClipboardHash.exchange(hash) == hash) return;
  GNDirectorClipboardContentPkt packet;
  packet.setInt(GNDirectorClipboardContentPkt::kFormat, format);
  packet.setBytes(GNDirectorClipboardContentPkt::kText, text);
  packet.setBytes(GNDirectorClipboardContentPkt::kData, data);
  sendData(packet, to);
  LOG_INF("directorClipboardContent sent");
}

void ScreenSharingController::directorCancelRemoteControl(types::SessionId id) {
  if (id == kNoOne) return;
  if (presentsLocally() && id == getDirectorId()) {
    directorPromoteStatus(kNoOne, 4);
  } else if (isDirector() && id == getPresenterId()) {
    directorPromoteStatus(id, 4);
  }
}

void ScreenSharingController::presenterTakeControl(types::SessionId to) {
  sendData(GNPresenterTakeControlPkt(), to);
  LOG_INF("presenterTakeControl sent");
  notify([](ScreenSharingNotifications& d) { d.onPresenterTakeControl(); });
}

void ScreenSharingController::presenterReleaseControl(types::SessionId to) {
  sendData(GNPresenterReleaseControlPkt(), to);
  LOG_INF("presenterReleaseControl sent");
  notify([](ScreenSharingNotifications& d) { d.onPresenterReleaseControl(); });
}

// --- remote control, receiving (engine thread) ---

void ScreenSharingController::onDirectorPromoteStatusPacket(types::SessionId who, types::SessionId directorId,
                                                            uint32_t status, bool received) {
  types::SessionId own = ownId();
  LOG_INF("ScreenSharingController::onDirectorPromoteStatus clientId = %u who = %u toWhom = %u uStatus = %u",
          own.value, who.value, directorId.value, status);
  const bool presenter = isPresenter();
  if (received && presenter && (status == 1 || status == 2)) {
    // Only the attendee the presenter granted control to may take it, and
    // only for itself.
    types::SessionId granted;
    {
      ReadGuard guard(m_directorLock);
      granted = m_grantedDirectorId;
    }
    if (granted == kNoOne || who != granted || directorId != granted) {
      LOG_WRN("ScreenSharingController::onDirectorPromoteStatus: status %u from %u for %u was not granted", status,
              who.value, directorId.value);
      return;
    }
  }
  {
    WriteGuard guard(m_directorLock);
    m_cursorResync = true;
  }
  notify([&](ScreenSharingNotifications& d) { d.onDirectorPromoteStatus(who, directorId, status); });
  {
    WriteGuard guard(m_directorLock);
    if (status == 1 || status == 2) m_directorId = directorId;
    if (status == 3 || status == 4) {
      m_directorId = kNoOne;
      m_grantedDirectorId = kNoOne;
    }
  }
  // The presenter's own status already went to everyone.
  if (received && presenter) promoteDirectorStatus(kNoOne, directorId, status);
}

void ScreenSharingController::checkDirectorInput(types::SessionId sender) const {
  // An unknown sender (0) is refused too: with no director it would match.
  if (sender == kNoOne || sender != getDirectorId()) throw Exception(kUnauthorized);
}

bool ScreenSharingController::handleDirectorPacket(const GNPacket& packet, types::SessionId sender) {
  const int32_t type = packet.type();
  if (type < 1100 || type > 1109) return false;
  auto paused = [this] {
    ReadGuard guard(m_pausedLock);
    return m_paused;
  };
  const types::SessionId own = ownId();
  switch (type) {
    case 1109: {
      types::SessionId toWhom = idOf(packet, GNDirectorRequestPkt::kToWhom);
      if (sender == kNoOne) sender = idOf(packet, GNDirectorRequestPkt::kFromWho);
      LOG_INF("ScreenSharingController::onDirectorRequest clientId = %u who = %u toWhom = %u", own.value,
              sender.value, toWhom.value);
      if (toWhom == own) notify([&](ScreenSharingNotifications& d) { d.onDirectorRequest(sender, toWhom); });
      break;
    }
    case 1100: {
      types::SessionId toWhom = idOf(packet, GNDirectorPromotePkt::kToWhom);
      if (sender == kNoOne) sender = idOf(packet, GNDirectorPromotePkt::kFromWho);
      LOG_INF("ScreenSharingController::onDirectorPromote clientId = %u who = %u toWhom = %u", own.value,
              sender.value, toWhom.value);
      if (toWhom != own) break;
      {
        WriteGuard guard(m_directorLock);
        m_directorId = own;
      }
      notify([&](ScreenSharingNotifications& d) { d.onDirectorPromote(sender, toWhom); });
      break;
    }
    case 1101:
      onDirectorPromoteStatusPacket(sender, idOf(packet, GNDirectorPromoteStatusPkt::kDirectorId),
                                    static_cast<uint32_t>(packet.getInt(GNDirectorPromoteStatusPkt::kStatus)), true);
      break;
    case 1102: {
      checkDirectorInput(sender);
      if (paused()) break;
      LOG_INF("onDirectorKeyboardData received");
      std::string characters = packet.getText(GNDirectorKeyboardEventPkt::kCharacters);
      auto keyCode = static_cast<int>(packet.getInt(GNDirectorKeyboardEventPkt::kKeyCode));
      bool keyDown = packet.getBool(GNDirectorKeyboardEventPkt::kKeyDown);
      bool autoRepeat = packet.getBool(GNDirectorKeyboardEventPkt::kAutoRepeat);
      auto modifiers = static_cast<unsigned>(packet.getInt(GNDirectorKeyboardEventPkt::kModifiers));
      notify([&](ScreenSharingNotifications& d) {
        d.onDirectorKeyboardData(characters, keyCode, keyDown, autoRepeat, modifiers);
      });
      break;
    }
    case 1103: {
      checkDirectorInput(sender);
      if (paused()) break;
      LOG_INF("onDirectorMouseData received");
      auto get = [&](size_t i) { return static_cast<int>(packet.getInt(i)); };
      const auto flags = static_cast<unsigned>(packet.getInt(GNDirectorMouseEventPkt::kFlags));
      notify([&](ScreenSharingNotifications& d) {
        d.onDirectorMouseData(get(GNDirectorMouseEventPkt::kEventType), get(GNDirectorMouseEventPkt::kButton),
                              get(GNDirectorMouseEventPkt::kClickCount), get(GNDirectorMouseEventPkt::kX),
                              get(GNDirectorMouseEventPkt::kY), flags);
      });
      break;
    }
    case 1104: {
      checkDirectorInput(sender);
      if (paused()) break;
      LOG_INF("onDirectorScrollWheelData received");
      auto value = static_cast<int>(packet.getInt(GNDirectorScrollWheelEventPkt::kValue));
      auto delta = static_cast<int>(packet.getInt(GNDirectorScrollWheelEventPkt::kDelta));
      auto flags = static_cast<unsigned>(packet.getInt(GNDirectorScrollWheelEventPkt::kFlags));
      notify([&](ScreenSharingNotifications& d) { d.onDirectorScrollWheelData(value, delta, flags); });
      break;
    }
    case 1105: {
      const types::SessionId director = getDirectorId();
      const bool fromDirector = sender != kNoOne && sender == director;
      const bool fromPresenter = sender != kNoOne && own != kNoOne && director == own && sender == getPresenterId();
      if (!fromDirector && !fromPresenter) throw Exception(kUnauthorized);
      if (paused()) break;
      LOG_INF("onDirectorClipboardData");
      std::vector<uint8_t> text = packet.getBytes(GNDirectorClipboardContentPkt::kText);
      uint32_t hash = clipboardHash(text);
      if (m_lastClipboardHash.exchange(hash) == hash) break;
      std::vector<uint8_t> data = packet.getBytes(GNDirectorClipboardContentPkt::kData);
      auto format = static_cast<int>(packet.getInt(GNDirectorClipboardContentPkt::kFormat));
      notify([&](ScreenSharingNotifications& d) { d.onDirectorClipboardData(format, text, data); });
      break;
    }
    case 1106: {
      if (paused()) break;
      LOG_INF("onPresenterCursor");
      std::vector<uint8_t> image = packet.getBytes(GNPresenterCursorPkt::kImage);
      if (image.empty()) break;
      auto p1 = static_cast<int>(packet.getInt(GNPresenterCursorPkt::kParam1));
      auto p2 = static_cast<int>(packet.getInt(GNPresenterCursorPkt::kParam2));
      notify([&](ScreenSharingNotifications& d) { d.onPresenterCursor(image, p1, p2); });
      break;
    }
    case 1107:
    case 1108:
      if (paused() || !isDirector()) break;
      if (type == 1107) {
        LOG_INF("onPresenterTookControl received");
        notify([](ScreenSharingNotifications& d) { d.onPresenterTakeControl(); });
      } else {
        LOG_INF("onPresenterReleasedControl received");
        notify([](ScreenSharingNotifications& d) { d.onPresenterReleaseControl(); });
      }
      break;
  }
  return true;
}

// --- the presenter's cursor ---

bool ScreenSharingController::startCursorTracking(bool force) {
  if (!(presentsLocally() || force) || !getCapturingEnable()) return false;
  armCursorTimer();
  return true;
}

void ScreenSharingController::stopCursorTracking() {
  if (m_cursorTimer) m_cursorTimer->cancel();
}

void ScreenSharingController::armCursorTimer() {
  if (!m_cursorTimer) return;
  m_cursorTimer->cancel();
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  m_cursorTimer->arm(kCursorPeriod, [weak](bool cancelled) {
    auto self = weak.lock();
    if (cancelled || !self) return;
    self->onCursorTimer();
  });
}

void ScreenSharingController::onCursorTimer() {
  bool force;
  {
    // Taken and cleared at once: the sample asks the application, whose
    // answers may read the director under this lock.
    WriteGuard guard(m_directorLock);
    force = m_cursorResync;
    m_cursorResync = false;
  }
  sampleCursor(force);
  if (presentsLocally()) armCursorTimer();
}

void ScreenSharingController::sampleCursor(bool force) {
  // Turned off (a screen became a board): the board's stream takes no pointer.
  if (!presentsLocally() || client->isScreenSharingStopping() || !getCapturingEnable()) return;
  {
    ReadGuard guard(m_pausedLock);
    if (m_paused) return;
  }
  int x = 0, y = 0;
  bool changed = false;
  notify([&](ScreenSharingNotifications& d) { d.queryCursorPosition(x, y, changed); });
  m_cursorSamples[m_cursorIndex] = {x, y};
  bool hand = false;
  if (force) {
    for (size_t i = m_cursorIndex + 1; i < m_cursorSamples.size(); ++i) m_cursorSamples[i] = {x, y};
    m_cursorIndex = 0;
    bool allEqual = true;
    for (const auto& s : m_cursorSamples) allEqual = allEqual && s == m_cursorSamples[0];
    // Five equal samples would read as no movement; the marker makes the
    // watchers place the cursor anew.
    if (allEqual) m_cursorSamples[0] = {kNoCursor, kNoCursor};
    hand = true;
  } else if (++m_cursorIndex == m_cursorSamples.size()) {
    m_cursorIndex = 0;
    hand = true;
  }
  if (hand) {
    if (gn::ScreenSharingEngine* e = engine()) {
      gn::ScreenSharingEngine::CursorList list(m_cursorSamples.size());
      for (size_t i = 0; i < list.size(); ++i) {
        putInt32(list[i].bytes, m_cursorSamples[i].first);
        putInt32(list[i].bytes + 4, m_cursorSamples[i].second);
      }
      e->setCursor(list);
    }
  }
  if (!force && !changed) return;
  std::vector<uint8_t> image;
  int p1 = 0, p2 = 0;
  notify([&](ScreenSharingNotifications& d) { d.queryCursorImage(image, p1, p2); });
  GNPresenterCursorPkt packet;
  packet.setBytes(GNPresenterCursorPkt::kImage, image);
  packet.setInt(GNPresenterCursorPkt::kParam1, p1);
  packet.setInt(GNPresenterCursorPkt::kParam2, p2);
  setProperty(packet);
  LOG_INF("presenterCursor sent");
}

}  // namespace tb
