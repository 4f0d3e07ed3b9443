/*
 * Gives page scripts one chat: its messages, drafts, search, attachments, calls, members and
 * unread state. Script calls that need the chat take it from chat() and, where there is none,
 * answer a neutral value or do nothing. Messages are read by index from cache_, which
 * refreshCache() rebuilds from the shown list, either the window of the current search result or
 * the chat's own history. Changes are made on the chat first and posted through controller()
 * afterwards, so a page that reads again finds the new state.
 */
#include "om/chat/Chat.h"

#include <algorithm>
#include <climits>
#include <map>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "contacts/ContactsController.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/IMeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "om/chatvalues/ChatValues.h"
#include "om/chats/ChatGallery.h"
#include "om/chats/InMeetingChatPolicy.h"
#include "om/chatvalues/MessageValues.h"
#include "phone/PhoneController.h"
#include "remotefile/Attachment.h"
#include "remotefile/PictureThumbnail.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"

namespace OM {

namespace {

// A map entry as UTF-8 text; an absent, undefined or null entry is empty.
std::string textOf(const uie::Value& map, std::string_view key) {
  const uie::Value* item = map.get(key);
  if (!item || item->isUndefined() || item->isNull()) return std::string();
  return uie::valueToUtf8String(*item);
}

// Stamps are 64-bit and cross to the script as text; draft() writes them with idToString and this
// reads them back. The upper 32 bits are seconds, the lower 32 a sequence.
uint64_t stampOf(const uie::Value& map, std::string_view key) { return Team::toId(textOf(map, key)); }

// The reaction's code point written in hexadecimal, read as the chat
// service's clients read it: leading digits only, within 32 bits.
uint32_t reactionCode(const std::string& text) {
  size_t used = 0;
  unsigned long long code = 0;
  try {
    // Base 16 turns "1f44d" into 128077, and "1f44dzz" gives the same because parsing stops at the
    // first character that is no digit. Text without a leading digit throws invalid_argument.
    code = std::stoull(text, &used, 16);
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument("invalid stoul argument");
  } catch (const std::out_of_range&) {
    throw std::out_of_range("stoul argument out of range");
  }
  // stoull reads 64 bits, so the 32-bit limit has to be checked by hand: "ffffffff" passes and
  // "100000000" throws.
  if (code > UINT32_MAX) throw std::out_of_range("stoul argument out of range");
  return static_cast<uint32_t>(code);
}

// Whether a read mark stands at or after the stamp: seconds first, then the
// sequence.
bool notEarlier(UCC::MessageTS mark, UCC::MessageTS stamp) {
  // With a mark of 100 seconds, sequence 5, a stamp of 100/5 counts as read and 100/6 does not. A
  // mark of 101/0 covers both, since the sequence counts only when the seconds are equal.
  if (mark.high() != stamp.high()) return mark.high() > stamp.high();
  return mark.low() >= stamp.low();
}

}  // namespace

// Resolves the "path" tokens of the page's attachment list to real paths, in the order given. An
// entry without a token is skipped silently and one with an unknown token is logged; neither stops
// the others. The result can therefore be shorter than the list.
std::vector<std::string> chosenAttachmentPaths(const uie::Value& attachments) {
  std::vector<std::string> paths;
  for (size_t i = 0; i < attachments.length(); ++i) {
    const std::string token = textOf(attachments.at(i), "path");
    if (token.empty()) continue;
    if (auto path = uie::files::pathOf(token)) {
      paths.push_back(*path);
    } else {
      LOG_WRN("[chat] attachment %zu is not a file the user chose; it is not sent", i);
    }
  }
  return paths;
}

Chat::Chat(Team::TeamChat* chat, std::shared_ptr<::Controllers::TeamChatController> controller)
    : chat_(chat), controller_(std::move(controller)) {
  // The chat has one listener slot, so a second script object over the same chat takes it over
  // from the first.
  if (chat) chat->setParticipantListener(this);
}

Chat::~Chat() {
  // The held messages are let go while chat_ is still alive.
  cache_.clear();
  // Only the object that still holds the slot clears it; otherwise the end of an older object
  // would cut off a newer one made over the same chat.
  if (Team::TeamChat* c = chat(); c && c->participantListener() == this) c->setParticipantListener(nullptr);
}

// The controller given at construction wins, and the application's current one stands in when none
// was given. Both can be empty, so callers test the result.
std::shared_ptr<::Controllers::TeamChatController> Chat::controller() const {
  return controller_ ? controller_ : Application::App::getTeamChatController();
}

uint64_t Chat::ownUid() const {
  auto c = controller();
  Team::TeamClient* client = c ? c->teamClient() : nullptr;
  // 0 stands for "not known", so code that compares ids to find the own user must rule out 0
  // first, as removeUser() does.
  return client ? client->myUID() : 0;
}

uie::Value Chat::valueOf(UCC::UI::AMessage* message, bool loaded) {
  // Accepting null lets callers pass the result of a lookup straight in; a message that was not
  // found becomes undefined in the script.
  if (!message) return uie::Value();
  // A row's neighbours are those of the list shown: the search's window
  // while one is on.
  return buildMessageValue(chat(), message, loaded, ownUid(), false, &shownList());
}

// ---- the message list ------------------------------------------------------

UCC::UI::ChatMessagesManager& Chat::shownList() {
  // The chat must exist, as it is used here without a test; refreshCache() checks before it comes
  // here. A search that has no current result yet does not hide anything: the chat's own history
  // stays the shown list.
  Team::TeamChat* c = chat();
  if (Team::TeamChatSearchRequest* search = c->searchOf(c->currentSearchKind()))
    if (Team::TeamChatSearchResult* window = search->currentResult()) return window->messages();
  return c->messages();
}

UCC::UI::AMessage* Chat::shownNewer(UCC::UI::AMessage* message) { return shownList().newer(message); }

// Brings cache_ in line with the shown list. The index calls run it first, so an index is checked
// against the list as it is now and not as it was at the page's last read.
void Chat::refreshCache() {
  Team::TeamChat* c = chat();
  if (!c) return;
  // With 50 messages held and the same ends, a shown list of 50 or 49 keeps the cache, while 80
  // rebuilds it. New ends also rebuild it, which covers a switch between history and search
  // window. An empty cache never passes the test and is always read anew.
  UCC::UI::AMessage* first = c->firstShownMessage();
  UCC::UI::AMessage* last = c->lastShownMessage();
  // Same ends and no more messages than held: the cache stands (a message
  // gone from the middle stays held). A page of older history can come
  // oldest first: after its first message every later one goes in between
  // the ends, and only the grown length tells.
  if (!cache_.empty() && cache_.front().get() == first && cache_.back().get() == last &&
      shownList().size() <= cache_.size())
    return;
  // The shown list from its oldest to its newest, read by place: a walk
  // from message to message looked each one up again (a search of the
  // whole history per message, for a cache of thousands).
  cache_.clear();
  const UCC::UI::MessagesHistory& shown = shownList().history();
  cache_.reserve(shown.size());
  for (size_t i = 0; i < shown.size(); ++i) cache_.emplace_back(shown.at(i));
}

// The count and the indexes of messageAt() come from the same cache, with 0 the oldest message.
// Loading 30 older messages moves the message at index 0 to index 30, so a page should keep keys
// rather than indexes across a load.
int32_t Chat::messageCount() {
  refreshCache();
  return static_cast<int32_t>(cache_.size());
}

uie::Value Chat::messageAt(int32_t index) {
  refreshCache();
  // The sign is tested before the cast, since a negative index cast to size_t would become a huge
  // number.
  if (index < 0 || static_cast<size_t>(index) >= cache_.size()) return uie::Value();
  return valueOf(cache_[static_cast<size_t>(index)].as<UCC::UI::AMessage>(), true);
}

// The key here is the message's localId, unlike messageBy(), which takes a timestamp. The search
// runs through the cache, so the index found fits messageAt(). A message that is not in the shown
// list gives undefined.
uie::Value Chat::indexOfRecordByKey(const std::string& key) {
  const uint64_t localId = Team::toId(key);
  refreshCache();
  for (size_t i = 0; i < cache_.size(); ++i)
    if (cache_[i].as<UCC::UI::AMessage>()->localId == localId) return uie::Value(static_cast<int32_t>(i));
  return uie::Value();
}

uie::Value Chat::messageBy(const std::string& key) {
  Team::TeamChat* c = chat();
  if (!c) return uie::Value();
  // Looks in the chat's own history even while a search window is shown, so a message that only
  // the window holds is not found here.
  return valueOf(c->messages().findMessage(UCC::MessageTS(Team::toId(key))), true);
}

void Chat::presented(int32_t first, int32_t last) {
  presentedFirst_ = first;
  presentedLast_ = last;
}

// Answers for the list that is shown. With a search on, its window decides, and a search without a
// window yet says no even if the chat has older history.
bool Chat::mayHaveRecordsBefore() {
  Team::TeamChat* c = chat();
  if (!c) return false;
  if (Team::TeamChatSearchRequest* search = c->searchOf(c->currentSearchKind())) {
    Team::TeamChatSearchResult* window = search->currentResult();
    return window && window->older().hasMore;
  }
  return !c->messages().historyExhausted();
}

// Only a search window can have newer messages to fetch; for the chat's own history the answer is
// always no.
bool Chat::mayHaveRecordsAfter() {
  Team::TeamChat* c = chat();
  if (!c) return false;
  if (Team::TeamChatSearchRequest* search = c->searchOf(c->currentSearchKind()))
    if (Team::TeamChatSearchResult* window = search->currentResult()) return window->newer().hasMore;
  return false;
}

// True means that older messages are on their way, from this call or an earlier one; false means
// there is nothing to ask for. The messages themselves are not returned and show up in the cache
// on a later read.
bool Chat::fetchRecordsBefore(int32_t count) {
  Team::TeamChat* c = chat();
  if (!c) return false;
  Team::TeamChatSearchRequest* search = c->searchOf(c->currentSearchKind());
  Team::TeamChatSearchResult* window = search ? search->currentResult() : nullptr;
  // A request under way is tested first, so a page that calls again while scrolling does not send
  // a second one.
  if (search) {
    if (window && window->older().pending != 0) return true;
  } else if (c->messages().requested() != 0) {
    return true;
  }
  if (!mayHaveRecordsBefore()) return false;
  // A count of zero or less is passed on as 0; without this test -1 would become 4294967295 in the
  // unsigned type.
  const uint32_t n = count > 0 ? static_cast<uint32_t>(count) : 0;
  if (search) {
    if (window) window->loadOlder(n);
    return true;
  }
  c->messages().requestHistory(n);
  return true;
}

bool Chat::fetchRecordsAfter(int32_t count) {
  Team::TeamChat* c = chat();
  if (!c) return false;
  Team::TeamChatSearchRequest* search = c->searchOf(c->currentSearchKind());
  Team::TeamChatSearchResult* window = search ? search->currentResult() : nullptr;
  if (window && window->newer().pending != 0) return true;
  if (!mayHaveRecordsAfter()) return false;
  // window cannot be null here, because mayHaveRecordsAfter() is true only when the same lookup
  // found a window.
  window->loadNewer(count > 0 ? static_cast<uint32_t>(count) : 0);
  return true;
}

uie::Value Chat::recentMessage() {
  Team::TeamChat* c = chat();
  return c ? valueOf(c->messages().newest(), true) : uie::Value();
}

uie::Value Chat::recentEditableMessage() {
  Team::TeamChat* c = chat();
  if (!c) return uie::Value();
  // Walks from the newest shown message towards older ones and stops at the first that fits, so
  // the cost grows with the number of messages by others since the own last one.
  for (UCC::UI::AMessage* m = c->lastShownMessage(); m; m = c->messages().older(m)) {
    auto* team = dynamic_cast<Team::TeamChatMessage*>(m);
    // The user must have written it, and its kind must be 3, the kind named "text" in
    // chatMessageKindNames. The cast is needed because the deleted mark read below belongs to
    // TeamChatMessage.
    if (!team || !(m->flags & UCC::UI::AMessage::kOwn) || m->kind != 3) continue;
    if (!m->metaText.empty() && m->metaKind != 3) continue;
    // A deleted message is passed over, and so is one where both text and metaText are empty; one
    // of the two is enough.
    if (team->deleted || (m->text.empty() && m->metaText.empty())) continue;
    return valueOf(m, true);
  }
  return uie::Value();
}

uie::Value Chat::editingMessage() {
  Team::TeamChat* c = chat();
  return c ? valueOf(c->editingMessage(), true) : uie::Value();
}

uie::Value Chat::setEditingMessage(const std::string& key) {
  Team::TeamChat* c = chat();
  if (!c) return uie::Value();
  // The message edited so far has to be read before the switch, since afterwards the chat no
  // longer names it.
  UCC::UI::AMessage* previous = c->editingMessage();
  c->setEditingMessage(Team::toId(key));
  UCC::UI::AMessage* found = c->editingMessage();
  if (auto ctl = controller()) {
    // Both rows are posted: the old one so that it stops showing as edited, the new one so that it
    // starts.
    if (previous) ctl->postChatMessageChange(c, previous);
    if (found) ctl->postChatMessageChange(c, found);
  }
  return valueOf(found, true);
}

int32_t Chat::lastUpdateSeconds() {
  Team::TeamChat* c = chat();
  if (!c) return 0;
  // A draft comes before the newest message, even if it is the older of the two. The shift keeps
  // the seconds of the stamp: 0x6500000000000005 gives 0x65000000, which is 1694498816. Without a
  // draft or a message the answer is 0.
  if (const auto& d = c->draft()) return static_cast<int32_t>(d->timestamp >> 32);
  if (UCC::UI::AMessage* recent = c->messages().newest()) return static_cast<int32_t>(recent->ts.high());
  return 0;
}

uie::Value Chat::messageReadMembers(uie::Value message) {
  uie::Value out = uie::Value::array();
  Team::TeamChat* c = chat();
  if (!c) return out;
  const UCC::MessageTS stamp(stampOf(message, "timestamp"));
  const uint64_t own = ownUid();
  // Compares each member's read mark with the message's stamp, so a member who read past the
  // message counts as well. The own user and members without a user record are left out.
  for (UCC::UI::AMember* member = c->firstMember(); member; member = member->next) {
    if (!member->user() || member->uid() == own) continue;
    if (notEarlier(member->mrs.second, stamp)) out.append(uie::Value(Team::uidToString(member->uid())));
  }
  return out;
}

uie::Value Chat::lastMessageReaders(uie::Value message) {
  uie::Value out = uie::Value::array();
  Team::TeamChat* c = chat();
  if (!c) return out;
  const auto& seen = c->seenBy();
  // Needs an exact match of the stamp, where messageReadMembers() also counts later marks. A
  // message that has no entry in the map gives an empty array.
  auto it = seen.find(stampOf(message, "timestamp"));
  if (it != seen.end())
    for (uint64_t uid : it->second) out.append(uie::Value(Team::uidToString(uid)));
  return out;
}

void Chat::releasePictureThumbnails() {
  Team::TeamChat* c = chat();
  if (!c) return;
  // Makes the same releaseImage call for the chat's thumbnails that PictureThumbnail::release
  // makes for one. Entries can be empty, hence the test.
  for (auto& [key, thumbnail] : c->takePictureThumbnails())
    if (thumbnail) thumbnail->releaseImage();
}

// ---- sending and changing messages ------------------------------------------

uie::Value Chat::sendMessage(uie::Value message) {
  Team::TeamChat* c = chat();
  if (!c) return uie::Value();
  const bool isNew = textOf(message, "status") == "new";
  const std::string text = textOf(message, "text");
  // Tested before the split into new and edited, so the limit holds for both. It counts UTF-8
  // bytes and not characters: ten euro signs take 30 bytes.
  if (text.size() > kMaxMessageBytes) {
    showMessageTooLongNotice();
    return uie::Value();
  }
  if (!isNew) {
    c->editMessage(stampOf(message, "timestamp"), text);
    return uie::Value();
  }

  UCC::UI::OutgoingMessage outgoing;
  outgoing.text = text;
  const uie::Value quote = message.getOr("quote");
  if (!quote.isUndefined()) {
    // A quote of a message outside the history is dropped.
    if (UCC::UI::AMessage* quoted = c->messages().findMessage(UCC::MessageTS(stampOf(quote, "timestamp"))))
      outgoing.setQuote(quoted, textOf(quote, "textFull"));
  }
  // Files whose token is not accepted are missing from the list by now; the text and the other
  // files still go out.
  for (const std::string& path : chosenAttachmentPaths(message.getOr("attachments"))) outgoing.addFile(path, 0);
  // A private message goes to the selected member, else the selected guest;
  // without one, in a meeting with breakout rooms, to the user's own room.
  if (UCC::UI::AMember* member = selected_.member()) {
    outgoing.authorUID = member->uid();
  } else if (UCC::UI::AGuest* guest = selected_.guest()) {
    outgoing.guestName = guest->info().guestNumber;
  } else if (auto rooms = Meeting::currentRoomsController(); rooms && !rooms->openedRooms().empty()) {
    // A negative room number becomes 0, so -1 is sent as 0 while 3 stays 3.
    outgoing.authorNumber = std::max(0, rooms->myRoom());
  }
  // createdMessage is read only after this call, which is what fills it in. If it stays empty,
  // nothing is posted and the page gets undefined.
  c->sendMessage(outgoing);
  // The new message shows at once, waiting for the server's confirmation
  // (which may take long: the chat server may be away).
  UCC::UI::AMessage* created = outgoing.createdMessage.as<UCC::UI::AMessage>();
  if (created)
    if (auto owner = controller()) {
      owner->postChatMessageChange(c, created);
      owner->postChatMessageRecentChange(c);
    }
  // Built with loaded set to false, unlike the values that the reading calls return.
  return valueOf(created, false);
}

bool Chat::deleteMessage(uie::Value message) {
  Team::TeamChat* c = chat();
  return c && c->deleteMessage(stampOf(message, "timestamp"));
}

void Chat::reactToMessage(uie::Value message, uie::Value reaction) {
  Team::TeamChat* c = chat();
  if (!c) return;
  UCC::UI::AMessage* target = c->messages().findMessage(UCC::MessageTS(stampOf(message, "timestamp")));
  // Leaves before the reaction is parsed, so malformed reaction text throws only when the message
  // is known.
  if (!target) return;
  const uint32_t code = reactionCode(uie::valueToUtf8String(reaction));
  // Codes from 0x80000000 up turn negative as a signed number and are ignored without an error;
  // "1f44d" goes through as 128077.
  if (static_cast<int32_t>(code) < 0) return;
  c->setEmoji(target, code);
  if (auto ctl = controller()) ctl->postChatMessageChange(c, target);
}

void Chat::updateDraft(uie::Value draft) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // null means "remove the draft"; a map replaces the whole draft, so a field the page leaves out
  // is not kept from the one before.
  if (!draft.isNull()) {
    Team::ChatDraft record;
    record.message = textOf(draft, "message");
    record.timestamp = stampOf(draft, "timestamp");
    record.replyMessageFragment = textOf(draft, "replyMessageFragment");
    record.replyMessageTimestamp = stampOf(draft, "replyMessageTimestamp");
    c->setDraft(record);
    return;
  }
  // A draft that goes away also ends the editing of a message. The test must stand before
  // clearDraft(), after which there would be no draft to find.
  if (c->draft()) c->setEditingMessage(0);
  c->clearDraft();
}

uie::Value Chat::draft() {
  Team::TeamChat* c = chat();
  if (!c || !c->draft()) return uie::Value();
  const Team::ChatDraft& d = *c->draft();
  // Uses the same four keys that updateDraft() reads, so a page can hand the map back unchanged. A
  // key renamed here must be renamed there too.
  uie::Value v = uie::Value::map();
  v.addEntry(u"message", uie::Value(d.message));
  v.addEntry(u"timestamp", uie::Value(Team::idToString(d.timestamp)));
  v.addEntry(u"replyMessageFragment", uie::Value(d.replyMessageFragment));
  v.addEntry(u"replyMessageTimestamp", uie::Value(Team::idToString(d.replyMessageTimestamp)));
  return v;
}

void Chat::sendTypingNotification(int32_t seconds) {
  // A negative time is passed on as 0 rather than as a huge unsigned number.
  if (Team::TeamChat* c = chat()) c->setTyping(seconds > 0 ? static_cast<uint32_t>(seconds) : 0);
}

// ---- searching the chat ------------------------------------------------------

Team::TeamChatSearchRequest* Chat::searchNamed(const std::string& contentType, int32_t fallback) {
  Team::TeamChat* c = chat();
  return c ? c->searchOf(searchKindFromText(contentType, fallback)) : nullptr;
}

void Chat::searchInChat(const std::string& text, int32_t count, const std::string& contentType,
                        const std::string& params) {
  // Stored before the chat is tested, so the text is remembered even without a chat; searchClose()
  // empties it again.
  searchText_ = text;
  Team::TeamChat* c = chat();
  if (!c) return;
  const int32_t kind = searchKindFromText(contentType, 0);
  // Files and links are listed without a text.
  c->search(text, count > 0 ? static_cast<uint32_t>(count) : 0, kind, params, kind > 1);
}

void Chat::searchClose(const std::string& contentType) {
  searchText_.clear();
  Team::TeamChat* c = chat();
  if (!c) return;
  // The fallback of -1 marks that no single kind was named. A named kind closes only its own
  // search, while -1 closes them all, from kSearchAny up to but not including kSearchKinds.
  const int32_t kind = searchKindFromText(contentType, -1);
  if (kind >= 0) {
    c->stopSearch(kind, true);
    return;
  }
  for (int32_t k = Team::kSearchAny; k < Team::kSearchKinds; ++k) c->stopSearch(k, true);
}

void Chat::openSearchHistory(const std::string& contentType, const std::string& timestamp) {
  // The fallback here is -1, not the 0 that the calls on found messages use, so selectResult() can
  // tell that no kind was named.
  if (Team::TeamChat* c = chat()) c->selectResult(searchKindFromText(contentType, -1), Team::toId(timestamp));
}

int32_t Chat::foundMessagesCount(const std::string& contentType) {
  Team::TeamChatSearchRequest* search = searchNamed(contentType, 0);
  return search ? static_cast<int32_t>(search->total()) : 0;
}

uie::Value Chat::currentFoundMessage(const std::string& contentType) {
  Team::TeamChatSearchRequest* search = searchNamed(contentType, 0);
  return search ? valueOf(search->current(), true) : uie::Value();
}

int32_t Chat::currentFoundMessageIndex(const std::string& contentType) {
  Team::TeamChatSearchRequest* search = searchNamed(contentType, 0);
  return search ? search->position : 0;
}

// Moves the selection by one found message and returns the new one. It gives undefined, and leaves
// the selection alone, when nothing is selected or the step would leave the found messages held so
// far.
uie::Value Chat::stepFound(const std::string& contentType, int32_t step) {
  Team::TeamChatSearchRequest* search = searchNamed(contentType, 0);
  UCC::UI::AMessage* current = search ? search->current() : nullptr;
  if (!current) return uie::Value();
  // The found messages run newest first.
  const int32_t at = search->indexOf(current->ts.value);
  // With 20 messages held, stepping by 1 from index 4 gives 5, from 19 gives 20 and is refused,
  // and stepping by -1 from 0 gives -1 and is refused. An index below 0 means the current message
  // is not among those held.
  const int32_t next = at + step;
  if (at < 0 || next < 0 || static_cast<size_t>(next) >= search->foundCount()) return uie::Value();
  // Worked out before select() and written after it, so the stepped position stands whatever
  // select() does to the field.
  const int32_t position = search->position + step;
  search->select(search->found(static_cast<size_t>(next))->ts.value);
  search->position = position;
  // Stepping into the older half asks for more found messages.
  const uint32_t found = search->total();
  // With a total of 40, a step to position 20 asks for nothing, as 20 < 20 is false; a step to 21
  // asks for 40 more. A total of 3000 is capped at 1000 per request. While a request is pending no
  // second one is sent.
  if (step > 0 && static_cast<int64_t>(found / 2) < position && search->pending() == 0)
    search->loadMore(std::min(found, 1000u));
  return valueOf(search->current(), true);
}

// As the found messages run newest first, "next" is a step of -1 to a newer message and "previous"
// a step of 1 to an older one.
uie::Value Chat::nextFoundMessage(const std::string& contentType) { return stepFound(contentType, -1); }
uie::Value Chat::previousFoundMessage(const std::string& contentType) { return stepFound(contentType, 1); }

// ---- attachments ---------------------------------------------------------------

RemoteFile::IRemoteFileContainer* Chat::remoteFiles() const {
  // The application's container is used only when there is no controller at all; a controller that
  // has none gives null. Callers test for it.
  auto ctl = controller();
  return ctl ? ctl->remoteFiles() : Application::App::getRemoteFileContainer();
}

void Chat::launchAttachment(const std::string& key) {
  RemoteFile::IRemoteFileContainer* files = remoteFiles();
  if (auto attachment = files ? files->findAttachment(key) : nullptr) attachment->launch();
}

// The target is the token of the save dialog's choice: a page cannot write a
// file where the user did not say.
void Chat::saveAttachment(const std::string& key, const std::string& path) {
  RemoteFile::IRemoteFileContainer* files = remoteFiles();
  // The record is looked up before the target is resolved, so an unknown key ends quietly and the
  // warning below is always about the target.
  auto attachment = files ? files->findAttachment(key) : nullptr;
  if (!attachment) return;
  const std::optional<std::string> target = uie::files::pathOf(path);
  if (!target) {
    LOG_WRN("[chat] the copy of an attachment goes only where the user chose; it is not saved");
    return;
  }
  // Built from a u8string so that the path is read as UTF-8. From a plain string it would be read
  // in the platform's narrow encoding, which on Windows can garble names outside the code page.
  attachment->saveTo(std::filesystem::path(std::u8string(target->begin(), target->end())));
}

void Chat::cancelAttachment(const std::string& key) {
  RemoteFile::IRemoteFileContainer* files = remoteFiles();
  if (auto attachment = files ? files->findAttachment(key) : nullptr) attachment->cancel();
  // The message that holds the file shows its state again.
  if (auto ctl = controller()) {
    // Runs after cancel(), so the page that reads the message again gets the new state. It also
    // runs when the attachment was not found.
    auto [holder, message] = ctl->findMessageOfFile(key);
    if (holder && message) ctl->postChatMessageChange(holder, message);
  }
}

// ---- calls ---------------------------------------------------------------------

void Chat::startCall(bool first, bool second) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // A text message chat has no meeting to start; the phone calls the peer's number instead,
  // without asking about the current meeting.
  if (c->isSms()) {
    if (Phone::PhoneController* phone = Application::App::getPhoneController()) phone->startCall(c->peerAddress());
    return;
  }
  auto ctl = controller();
  if (!ctl) return;
  // The callback takes the chat's key and the controller but nothing of this object, so it stays
  // valid if the page drops the script object before the user has answered.
  const auto key = Team::chatIdFromString(id());
  ctl->confirmLeaveCurrent([ctl, key, first, second] { ctl->startChatCall(key, first, second); });
}

void Chat::joinCall(bool first, bool second) {
  auto ctl = controller();
  // The chat is tested although only its key goes into the callback, because without a chat id()
  // is empty and names nothing to join.
  if (!chat() || !ctl) return;
  const auto key = Team::chatIdFromString(id());
  ctl->confirmLeaveCurrent([ctl, key, first, second] { ctl->joinChatCall(key, first, second); });
}

// ---- membership, title and marks ---------------------------------------------

uie::Value Chat::addUsers(uie::Value userIds) {
  // Adding to a group changes that group and returns undefined. A private chat cannot grow, so a
  // group is made from it and returned for the page to open.
  Team::TeamChat* c = chat();
  if (!c) return uie::Value();
  std::vector<uint64_t> ids;
  for (uint32_t i = 0; i < userIds.length(); ++i) ids.push_back(Team::toId(uie::valueToUtf8String(userIds.at(i))));
  if (!c->isPrivate()) {
    for (uint64_t uid : ids) c->addMember(uid);
    return uie::Value();
  }
  // The set removes duplicates before the size is tested: 7, 7 and 9 become two users and make a
  // group. A single 7 who is already a member makes none, even if listed twice.
  const std::set<uint64_t> users(ids.begin(), ids.end());
  if (users.empty()) return uie::Value();
  if (users.size() == 1 && c->findMember(*users.begin())) return uie::Value();
  auto* group = dynamic_cast<Team::TeamChat*>(c->upgradeToGroup({users.begin(), users.end()}, std::string()));
  return group ? chatToValue(group) : uie::Value();
}

void Chat::removeUser(const std::string& userId) {
  Team::TeamChat* c = chat();
  if (!c) return;
  const uint64_t uid = Team::toId(userId);
  // The own user leaves, anyone else is removed. The test against 0 matters because ownUid() is 0
  // without a client, and an unreadable id must not be taken for the own user.
  if (uid != 0 && uid == ownUid())
    c->leave();
  else
    c->kickMember(uid);
}

void Chat::leave() {
  if (Team::TeamChat* c = chat()) c->leave();
}

// Searches either the chat's members or, with nonMembers set, the persona's users outside the
// chat. Both ways drop users for whom userToValue() gives undefined, so the array can be shorter
// than the matches.
uie::Value Chat::findUsers(const std::string& text, bool matchCase, bool alsoEmail, bool nonMembers) {
  uie::Value out = uie::Value::array();
  Team::TeamChat* c = chat();
  if (!c) return out;
  if (!nonMembers) {
    std::vector<UCC::UI::AMember*> found;
    c->findMembers(text, found, matchCase, alsoEmail, false);
    for (UCC::UI::AMember* member : found) {
      uie::Value user = member->user() ? userToValue(member->user()) : uie::Value();
      if (!user.isUndefined()) out.append(std::move(user));
    }
    return out;
  }
  // The persona's users that are not members, in the users list's order.
  auto* users = c->persona() ? dynamic_cast<Team::TeamUserList*>(c->persona()->usersList()) : nullptr;
  if (!users) return out;
  Team::UserFilter filter;
  filter.byName = true;
  filter.byEmail = alsoEmail;
  filter.caseSensitive = matchCase;
  std::vector<UCC::UI::AUser*> found;
  users->findUsers(text, found, filter);
  for (UCC::UI::AUser* user : found) {
    // The users list knows nothing of this chat, so members are filtered out here, after the
    // search.
    if (!user || c->findMember(user->uid())) continue;
    uie::Value value = userToValue(user);
    if (!value.isUndefined()) out.append(std::move(value));
  }
  return out;
}

void Chat::setTitle(const std::string& title) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // The chat layer refuses a private chat's title and says so.
  c->setTitle(title);
  // The pages hear of a new title only for a chat that is not private, since a private one keeps
  // its title.
  if (!c->isPrivate()) c->onTitleChanged();
}

void Chat::addToFavorites() {
  if (Team::TeamChat* c = chat()) c->setFavorite(true, true);
}

void Chat::removeFromFavorites() {
  if (Team::TeamChat* c = chat()) c->setFavorite(false, true);
}

void Chat::mute() {
  Team::TeamChat* c = chat();
  if (!c) return;
  c->setMuted(true, true);
  // Posted after the mark is set, so a page that reads isMuted on the event gets the new value.
  if (auto ctl = controller()) ctl->postChatChange(c);
}

void Chat::unmute() {
  Team::TeamChat* c = chat();
  if (!c) return;
  c->setMuted(false, true);
  if (auto ctl = controller()) ctl->postChatChange(c);
}

void Chat::drop(bool confirm) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // The unconfirmed way drops the chat at once. The confirmed way only asks, and on "yes" comes
  // back here with confirm set to false. Any other answer leaves the chat as it was.
  if (!confirm) {
    c->setFavorite(false, false);
    c->drop();
    return;
  }
  auto ctl = controller();
  // Without a controller there is nobody to ask the user, so nothing is dropped.
  if (!ctl) return;
  // The answer keeps this object, and so its chat, until it has come.
  RefObj::Ptr keep(c);
  uie::AssetHolder<Chat> self(this);
  ctl->askUser(I18n::translate("Are you sure you want to delete this conversation?"),
               I18n::translate("Delete conversation"), [self, keep](const std::string& answer) {
                 if (answer == "yes") self.get()->drop(false);
               });
}

uie::Value Chat::gallery() {
  // Made at the first read and kept, so later reads give the same object. Without a chat nothing
  // is stored and the next read tries again.
  if (gallery_.isUndefined() && chat()) gallery_ = uie::Value::asset(new ChatGallery(chat()));
  return gallery_;
}

// ---- visibility and unread state ------------------------------------------

void Chat::placeInList() {
  // The chat must exist, which both callers have tested; the client and the list may be missing,
  // and then nothing moves. The place is set first, and a list that keeps an order then moves the
  // chat within it.
  Team::TeamChat* c = chat();
  Team::TeamClient* client = c->teamClient();
  if (Team::ChatList* list = client ? client->chatListOf(c) : nullptr) {
    list->place(c, true);
    if (auto* ordered = dynamic_cast<UCC::UI::BaseChatsList*>(list)) ordered->repositionChat(c);
  }
}

void Chat::postReadState() {
  Team::TeamChat* c = chat();
  // Comes last in its callers, so the pages that read again on these events find the new flag,
  // place and count.
  if (auto ctl = controller()) {
    ctl->postChatChange(c);
    ctl->postUnreadMessagesCount(c);
    ctl->onUnreadCountChanged(0);
  }
}

void Chat::setVisible(bool visible) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // Stops when nothing would change, so a page may set the same state repeatedly without moving
  // the chat or posting events.
  if (((c->flags & UCC::UI::AChat::kVisible) != 0) == visible) return;
  LOG_DBG("[chat] %s %s, %zu messages held, client %d persona %d", id().c_str(), visible ? "shown" : "hidden",
          c->messages().size(), c->teamClient() ? 1 : 0, c->persona() ? 1 : 0);
  // The flag changes only when both client and persona are there. The events below go out in
  // either case.
  if (c->teamClient() && c->persona()) {
    c->setVisible(visible);
    placeInList();
  }
  postReadState();
}

void Chat::resetUnreadMessages() {
  Team::TeamChat* c = chat();
  if (!c) return;
  // Read for the log line only; the read mark itself is moved by updateMRS() below, which gets a
  // default stamp and not this one.
  UCC::UI::AMessage* newest = c->messages().newest();
  LOG_DBG("[chat] %s read up to %llx (edit %llx)", id().c_str(),
          static_cast<unsigned long long>(newest ? newest->ts.value : 0),
          static_cast<unsigned long long>(newest ? newest->editTs.value : 0));
  c->messages().updateMRS(UCC::MessageTS());
  placeInList();
  postReadState();
}

int32_t Chat::unreadMessagesCount() {
  Team::TeamChat* c = chat();
  return c ? static_cast<int32_t>(c->messages().unreadCount()) : 0;
}

uie::Value Chat::members() {
  uie::Value out = uie::Value::array();
  Team::TeamChat* c = chat();
  if (!c) return out;
  // Adds "typing" to the plain user value, true while typingUntil is not 0. Members without a user
  // record are skipped, so the length can differ from attendeeCount(), which also counts guests.
  for (UCC::UI::AMember* member = c->firstMember(); member; member = member->next) {
    if (!member->user()) continue;
    uie::Value user = userToValue(member->user());
    if (user.isUndefined()) continue;
    user.set("typing", uie::Value(member->typingUntil != 0));
    out.append(std::move(user));
  }
  return out;
}

// ---- plain properties ------------------------------------------------------

std::string Chat::id() { return chat() ? Team::chatIdToString(chat()->id()) : std::string(); }
std::string Chat::title() { return chat() ? chat()->info().profile.title : std::string(); }
uie::Value Chat::name() { return chat() ? chatNameToValue(chat()->name()) : uie::Value(); }
// -1 tells "no chat" apart from place 0.
int32_t Chat::position() { return chat() ? chat()->place : -1; }
int32_t Chat::runtimeId() { return chat() ? static_cast<int32_t>(chat()->info().serial) : 0; }
// Everything but type 1 counts as a group, so a chat of type 2 is both a group and a room, and
// type 4 both a group and a conference. Without a chat both isGroup() and isPrivate() are false,
// so neither can be taken as the opposite of the other.
bool Chat::isGroup() { return chat() && chat()->info().type != 1; }
bool Chat::isPrivate() { return chat() && chat()->info().type == 1; }
bool Chat::isRoom() { return chat() && chat()->info().type == 2; }
bool Chat::isSMS() { return chat() && chat()->isSms(); }
bool Chat::isConference() { return chat() && chat()->info().type == 4; }
std::string Chat::phoneNumber() { return chat() ? chat()->peerAddress() : std::string(); }

bool Chat::blocked() {
  const std::string number = phoneNumber();
  // Chats without a number are never blocked, and the contacts are not asked. Without a contacts
  // controller the answer is also false.
  if (number.empty()) return false;
  auto contacts = Application::App::getContactsController();
  return contacts && contacts->blocked().findByNumber(number) != nullptr;
}

uie::Value Chat::call() { return chat() ? callInfoToValue(chat(), chat()->currentCall()) : uie::Value(); }
// Undefined when there is no chat, so a page does not mistake it for a type number.
uie::Value Chat::type() { return chat() ? uie::Value(static_cast<int32_t>(chat()->info().type)) : uie::Value(); }
bool Chat::isInChat() { return chat() && chat()->isMember(); }

int32_t Chat::attendeeCount() {
  if (!chat()) return 0;
  const UCC::UI::AChatInfo& info = chat()->info();
  // With 5 members and 2 guests this gives 7. The numbers come from the chat's info record, not
  // from the member list that members() walks.
  return static_cast<int32_t>(info.members.size() + info.guests.size());
}

bool Chat::isFavorite() { return chat() && chat()->isFavorite(); }
bool Chat::isMuted() { return chat() && chat()->isMuted(); }

bool Chat::isMe() {
  Team::TeamChat* c = chat();
  // The user's chat with themselves: a private chat whose only member is the user.
  return c && c->info().type == 1 && c->info().members.size() == 1 && c->isMember();
}

uie::Value Chat::peerUser() {
  Team::TeamChat* c = chat();
  // The peer is looked up in the persona's users list, so both must be there before the search.
  if (!c || !c->persona() || !c->persona()->usersList()) return uie::Value();
  return userToValue(c->persona()->usersList()->findUser(c->peerUID(), 2));
}

// ---- the name table --------------------------------------------------------

const uie::Passport* Chat::asset_get_passport() const {
  // Built at the first call and shared by all Chat objects. The strings are the names that page
  // scripts use, so renaming one breaks the pages even though the C++ still compiles. Entries
  // added as properties are read without a call, those added as methods are called with arguments.
  static const uie::Passport p =
      uie::PassportBuilder<Chat>("Chat")
          .method<&Chat::messageAt>("messageAt")
          .method<&Chat::fetchRecordsBefore>("fetchRecordsBefore")
          .method<&Chat::fetchRecordsAfter>("fetchRecordsAfter")
          .method<&Chat::indexOfRecordByKey>("indexOfRecordByKey")
          .method<&Chat::messageBy>("messageBy")
          .method<&Chat::presented>("presented")
          .method<&Chat::sendMessage>("sendMessage")
          .method<&Chat::deleteMessage>("deleteMessage")
          .method<&Chat::updateDraft>("updateDraft")
          .method<&Chat::startCall>("startCall")
          .method<&Chat::joinCall>("joinCall")
          .method<&Chat::selectAttendee>("selectAttendee")
          .method<&Chat::sendTypingNotification>("sendTypingNotification")
          .method<&Chat::selectAttendeeByUID>("selectAttendeeByUID")
          .method<&Chat::loadAttendees>("loadAttendees")
          .method<&Chat::resetUnreadMessages>("resetUnreadMessages")
          .method<&Chat::setVisible>("setVisible")
          .method<&Chat::launchAttachment>("launchAttachment")
          .method<&Chat::saveAttachment>("saveAttachment")
          .method<&Chat::cancelAttachment>("cancelAttachment")
          .method<&Chat::drop>("drop")
          .method<&Chat::leave>("leave")
          .method<&Chat::addToFavorites>("addToFavorites")
          .method<&Chat::removeFromFavorites>("removeFromFavorites")
          .method<&Chat::mute>("mute")
          .method<&Chat::unmute>("unmute")
          .method<&Chat::addUsers>("addUsers")
          .method<&Chat::removeUser>("removeUser")
          .method<&Chat::findUsers>("findUsers")
          .method<&Chat::setTitle>("setTitle")
          .method<&Chat::searchInChat>("searchInChat")
          .method<&Chat::searchClose>("searchClose")
          .method<&Chat::openSearchHistory>("openSearchHistory")
          .method<&Chat::foundMessagesCount>("foundMessagesCount")
          .method<&Chat::currentFoundMessage>("currentFoundMessage")
          .method<&Chat::currentFoundMessageIndex>("currentFoundMessageIndex")
          .method<&Chat::nextFoundMessage>("nextFoundMessage")
          .method<&Chat::previousFoundMessage>("previousFoundMessage")
          .method<&Chat::setEditingMessage>("setEditingMessage")
          .method<&Chat::reactToMessage>("reactToMessage")
          .method<&Chat::messageReadMembers>("messageReadMembers")
          .method<&Chat::lastMessageReaders>("lastMessageReaders")
          .method<&Chat::releasePictureThumbnails>("releasePictureThumbnails")
          .property<&Chat::messageCount>("messageCount")
          .property<&Chat::mayHaveRecordsBefore>("mayHaveRecordsBefore")
          .property<&Chat::mayHaveRecordsAfter>("mayHaveRecordsAfter")
          .property<&Chat::id>("id")
          .property<&Chat::title>("title")
          .property<&Chat::name>("name")
          .property<&Chat::position>("position")
          .property<&Chat::runtimeId>("runtimeId")
          .property<&Chat::isGroup>("isGroup")
          .property<&Chat::isPrivate>("isPrivate")
          .property<&Chat::isRoom>("isRoom")
          .property<&Chat::isSMS>("isSMS")
          .property<&Chat::isConference>("isConference")
          .property<&Chat::phoneNumber>("phoneNumber")
          .property<&Chat::blocked>("blocked")
          .property<&Chat::unreadMessagesCount>("unreadMessagesCount")
          .property<&Chat::members>("members")
          .property<&Chat::notMembers>("notMembers")
          .property<&Chat::attendees>("attendees")
          .property<&Chat::call>("call")
          .property<&Chat::type>("type")
          .property<&Chat::draft>("draft")
          .property<&Chat::lastUpdateSeconds>("lastUpdateSeconds")
          .property<&Chat::isInChat>("isInChat")
          .property<&Chat::selectedAttendee>("selectedAttendee")
          .property<&Chat::attachmentsEnabled>("attachmentsEnabled")
          .property<&Chat::recentMessage>("recentMessage")
          .property<&Chat::recentEditableMessage>("recentEditableMessage")
          .property<&Chat::editingMessage>("editingMessage")
          .property<&Chat::attendeeCount>("attendeeCount")
          .property<&Chat::policy>("policy")
          .property<&Chat::isFavorite>("isFavorite")
          .property<&Chat::isMuted>("isMuted")
          .property<&Chat::isMe>("isMe")
          .property<&Chat::peerUser>("peerUser")
          .property<&Chat::textToSearch>("textToSearch")
          .property<&Chat::gallery>("gallery")
          .build();
  return &p;
}

}  // namespace OM
