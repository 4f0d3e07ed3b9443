/*
 * Runs a search inside one chat and loads history around the found message that is selected.
 * Completed batches reach the request, which takes the first found message as current; showing it
 * obtains a window, recorded by message timestamp, and asks for older and newer pages. Window
 * events return through a shared listener that the windows hold weakly, so a window that outlives
 * its request calls nothing. The request then passes results and failures on to the client's
 * listener, tagged with the search kind.
 */
#include "teamchat/TeamChatSearch.h"

#include <algorithm>
#include <utility>

#include "teamchat/TeamChat.h"
#include "ucc/ui/ChatMessagesManager.h"

namespace Team {

// ---- TeamChatMessage ----

TeamChatMessage* TeamChatMessage::fromInfo(const UCC::UI::MessageInfo& info) {
  auto* message = new TeamChatMessage();
  UCC::UI::fillFromInfo(*message, info);
  return message;
}

// copyInto fills the copy from the base class's side; deleted belongs to this class and is carried
// over by hand. A field added to this class needs its own line here.
UCC::UI::AMessage* TeamChatMessage::clone() const {
  auto* copy = new TeamChatMessage();
  copyInto(*copy);
  copy->deleted = deleted;
  return copy;
}

// ---- the shared listener ----

void TeamChatSearchRequest::TeamChatMessageSharedListener::onMessageReceived(TeamChat* chat,
                                                                            UCC::UI::AMessage* message,
                                                                            bool history) {
  if (target) target->onMessageReceived(chat, message, history);
}

void TeamChatSearchRequest::TeamChatMessageSharedListener::onHistoryFailed(TeamChat* chat, int32_t code,
                                                                          const std::string& text) {
  if (target) target->onHistoryFailed(chat, code, text);
}

void TeamChatSearchRequest::TeamChatMessageSharedListener::onHistoryLoaded(TeamChat* chat, int32_t count,
                                                                          bool flag, bool firstLoad) {
  if (target) target->onHistoryLoaded(chat, count, flag, firstLoad);
}

// ---- TeamChatSearchRequest ----

TeamChatSearchRequest::TeamChatSearchRequest(TeamClientListener* listener, TeamChat* chat)
    : UCC::UI::ASearchRequest(chat->client(), chat->id()),
      listener_(listener),
      shared_(std::make_shared<TeamChatMessageSharedListener>(this)),
      chat_(chat) {}

// The target is cleared before the reference is dropped. A window that has just locked its weak
// pointer keeps the listener alive past the reset, and the null target turns its call into a no-op
// instead of a call into a destroyed request.
TeamChatSearchRequest::~TeamChatSearchRequest() {
  shared_->target = nullptr;
  shared_.reset();
}

ITeamChatNotifications* TeamChatSearchRequest::notifications() const { return listener_; }

UCC::UI::AMessage* TeamChatSearchRequest::createMessage(const UCC::UI::MessageInfo& info) {
  return TeamChatMessage::fromInfo(info);
}

// The map keeps a plain pointer for lookup, under the message's timestamp. A second window for the
// same timestamp would replace the first entry.
UCC::UI::ASearchResult* TeamChatSearchRequest::createResult(UCC::UI::AMessage* message) {
  auto* window = new TeamChatSearchResult(shared_, client(), chat_, message);
  windows_[message->ts.value] = window;
  return window;
}

TeamChatSearchResult* TeamChatSearchRequest::currentResult() const {
  if (!current_) return nullptr;
  auto it = windows_.find(current_->ts.value);
  return it == windows_.end() ? nullptr : it->second;
}

void TeamChatSearchRequest::onMessageFound(UCC::UI::AMessage* message) {
  if (notifications()) notifications()->onSearchResult(chat_, message, kind());
}

// Counts add up over the batches: 20 and then 15 make a total of 35. The first found message stays
// current when later batches arrive.
void TeamChatSearchRequest::onCompleted(uint32_t count) {
  total_ += count;
  if (position == 0 && count != 0) position = 1;
  if (current_) return;
  // Set before the listener is told, so a handler that asks for current() already gets the
  // message.
  current_ = found(0);
  if (notifications()) notifications()->onSearchChanged(chat_, total_, kind());
  if (selectPending_) {
    // The flag is cleared after this call, not before, because showCurrent raises it itself when
    // there is no current message.
    showCurrent();
    selectPending_ = false;
  }
}

void TeamChatSearchRequest::onSearchFailed(uint32_t code, const std::string& text) {
  UCC::UI::ASearchRequest::onSearchFailed(code, text);
  selectPending_ = false;
  if (notifications()) notifications()->onSearchFailed(chat_, static_cast<int32_t>(code), text, kind());
}

void TeamChatSearchRequest::onHistoryFailed(TeamChat*, int32_t code, const std::string& text) {
  if (notifications()) notifications()->onSearchFailed(chat_, code, text, kind());
}

void TeamChatSearchRequest::onHistoryLoaded(TeamChat*, int32_t, bool, bool) {
  TeamChatSearchResult* window = currentResult();
  if (window && window->loaded()) reportResults();
}

void TeamChatSearchRequest::showCurrent() {
  if (!current_) {
    selectPending_ = true;
    return;
  }
  // The cast holds because createResult makes windows of this one class.
  auto* window = static_cast<TeamChatSearchResult*>(resultFor(current_->ts.value));
  if (!window) return;
  if (window->loaded()) {
    reportResults();
    return;
  }
  // Each side is asked for when it has more, no request is running and its page size is not 0.
  // Sizes are capped: 100 stays 100, 5000 becomes 1000.
  if (window->older().hasMore && window->older().pending == 0 && pageBefore != 0)
    window->loadOlder(std::min(pageBefore, 1000u));
  if (window->newer().hasMore && window->newer().pending == 0 && pageAfter != 0)
    window->loadNewer(std::min(pageAfter, 1000u));
}

bool TeamChatSearchRequest::select(uint64_t timestamp) {
  const int32_t index = indexOf(timestamp);
  if (index < 0) return false;
  current_ = found(static_cast<size_t>(index));
  position = index;
  selectPending_ = true;
  showCurrent();
  selectPending_ = false;
  return true;
}

void TeamChatSearchRequest::reportResults() {
  if (!notifications()) return;
  TeamChatSearchResult* window = currentResult();
  // Without a window the listener still gets an answer, with index, timestamp and count all 0.
  if (!window) {
    notifications()->onSearchResults(chat_, 0, 0, 0, kind());
    return;
  }
  notifications()->onSearchResults(chat_, static_cast<uint32_t>(window->index()), window->timestamp(),
                                   static_cast<int32_t>(window->messages().size()), kind());
}

// ---- TeamChatSearchResult ----

TeamChatSearchResult::TeamChatSearchResult(
    std::weak_ptr<TeamChatSearchRequest::TeamChatMessageSharedListener> listener, UCC::UI::NetClient* client,
    TeamChat* chat, UCC::UI::AMessage* found)
    : UCC::UI::ASearchResult(client, chat->id(), found),
      listener_(std::move(listener)),
      chat_(chat),
      timestamp_(found->ts.value) {}

UCC::UI::AMessage* TeamChatSearchResult::createMessage(const UCC::UI::MessageInfo& info) {
  return TeamChatMessage::fromInfo(info);
}

void TeamChatSearchResult::onMessageAdded(UCC::UI::AMessage* message) {
  auto listener = listener_.lock();
  if (!listener) return;
  listener->onMessageReceived(chat_, message, true);
}

// The index is counted anew from the oldest message after each page, since older messages push the
// found one back: alone it is at 0, with 100 older ones before it at 100. If the timestamp is not
// met, the former index stays.
void TeamChatSearchResult::onLoaded(bool backward, uint32_t count) {
  auto listener = listener_.lock();
  if (!listener) return;
  int32_t i = 0;
  for (UCC::UI::AMessage* m = messages().oldest(); m; m = messages().newer(m), ++i) {
    if (m->ts.value == timestamp_) {
      index_ = i;
      break;
    }
  }
  // Called while loaded_ still has its old value, so firstLoad is true for the first page alone.
  listener->onHistoryLoaded(chat_, static_cast<int32_t>(count), backward, !loaded_);
  loaded_ = true;
}

void TeamChatSearchResult::onSearchFailed(bool backward, uint32_t code, const std::string& text) {
  auto listener = listener_.lock();
  if (!listener) return;
  (void)backward;
  listener->onHistoryFailed(chat_, static_cast<int32_t>(code), text);
}

}  // namespace Team
