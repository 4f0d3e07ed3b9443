#include "om/meeting/attendee/LobbyHeader.h"

#include "common/UTF8.h"
#include "registry/AppRegistry.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/attendee/IAttendeeList.h"
#include "meeting/attendee/LobbyHeader.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

std::shared_ptr<::Meeting::IConference> lobbyRowsConference() {
  auto meeting = Application::App::getMeetingController();
  return meeting ? meeting->conference() : nullptr;
}

void admitOrRejectAll(bool admit) {
  auto conference = lobbyRowsConference();
  if (auto lobby = conference ? conference->conferenceLobbyController() : nullptr) lobby->startAdmitRejectBatch(admit);
}

}  // namespace

LobbyHeader::LobbyHeader(std::shared_ptr<::Meeting::Attendee::LobbyHeader> header) : header_(std::move(header)) {}

int32_t LobbyHeader::id() { return header_->isWaitingList ? 0 : 1; }
std::string LobbyHeader::name() { return header_->title(); }
bool LobbyHeader::isExpanded() { return header_->isExpanded; }
int32_t LobbyHeader::count() { return header_->count; }
bool LobbyHeader::isWaitingList() { return header_->isWaitingList; }

bool LobbyHeader::toggleExpanded() {
  auto conference = lobbyRowsConference();
  if (!conference) return false;
  auto controller = conference->attendeeListController();
  if (auto list = controller ? controller->currentList() : nullptr) {
    list->toggleHeader(id());
    controller->notifyStateChanged();
  }
  return true;
}

void LobbyHeader::admitAll() { admitOrRejectAll(true); }
void LobbyHeader::rejectAll() { admitOrRejectAll(false); }

const uie::Passport* LobbyHeader::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<LobbyHeader>("LobbyHeader")
                                     .property<&LobbyHeader::id>("id")
                                     .property<&LobbyHeader::name>("name")
                                     .property<&LobbyHeader::isExpanded>("isExpanded")
                                     .property<&LobbyHeader::count>("count")
                                     .property<&LobbyHeader::isWaitingList>("isWaitingList")
                                     .method<&LobbyHeader::toggleExpanded>("toggleExpanded")
                                     .method<&LobbyHeader::admitAll>("admitAll")
                                     .method<&LobbyHeader::rejectAll>("rejectAll")
                                     .build();
  return &p;
}

std::string dialoutStateName(int32_t state) {
  static const char* const kNames[] = {"ringing", "answer", "rejected", "no_answer", "busy", "failed", "expired"};
  if (state < 1 || state > 7) return {};
  return kNames[state - 1];
}

DialoutStub::DialoutStub(bool pstn, uint64_t id, int32_t state, std::string name)
    : pstn_(pstn), id_(id), state_(state), name_(Utils::neutralizeText(name)) {}

int32_t DialoutStub::id() { return static_cast<int32_t>(static_cast<uint32_t>(id_)); }
std::string DialoutStub::name() { return name_; }

uie::Value DialoutStub::state() {
  const std::string text = dialoutStateName(state_);
  return text.empty() ? uie::Value() : uie::Value(text);
}

void DialoutStub::drop() {
  auto attendees = ::Meeting::currentAttendeeManager();
  auto dialouts = attendees ? attendees->dialOutManager() : nullptr;
  if (!dialouts) return;
  if (pstn_)
    dialouts->dropPSTN(static_cast<uint32_t>(id_));
  else
    dialouts->dropTeamChat(id_);
}

const uie::Passport* DialoutStub::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<DialoutStub>("DialoutStub")
                                     .property<&DialoutStub::id>("id")
                                     .property<&DialoutStub::name>("name")
                                     .property<&DialoutStub::state>("state")
                                     .method<&DialoutStub::drop>("drop")
                                     .build();
  return &p;
}

}  // namespace OM
