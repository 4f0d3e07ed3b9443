/*
 * Serves the script's reads by asking the chat, on each call, for its search of the current type.
 * Reads by position and the count first pass through a refresh that compares the cached list with
 * that search and rebuilds it when they differ, so a position is meant for the list as it stands
 * at that call. Starting a search sets the type that later reads use, and closing puts it back to
 * "any". Fetching only asks the search for more; what arrives shows at a later read.
 */
#include "om/chats/ChatGallery.h"

#include "om/chatvalues/ChatValues.h"
#include "om/chatvalues/MessageValues.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatSearch.h"
#include "ucc/ui/AMessage.h"
#include "ui/engine/Binding.h"

namespace OM {

namespace {

// Both ends are null when nothing is found, so foundCount() - 1 is never taken from zero.
UCC::UI::AMessage* newestFound(const Team::TeamChatSearchRequest& r) { return r.foundCount() ? r.found(0) : nullptr; }
UCC::UI::AMessage* oldestFound(const Team::TeamChatSearchRequest& r) {
  return r.foundCount() ? r.found(r.foundCount() - 1) : nullptr;
}

}  // namespace

ChatGallery::ChatGallery(Team::TeamChat* chat) : chat_(chat) {}

Team::TeamChat* ChatGallery::chat() const { return chat_.as<Team::TeamChat>(); }

Team::TeamChatSearchRequest* ChatGallery::request() const {
  Team::TeamChat* c = chat();
  return c ? c->searchOf(searchKind_) : nullptr;
}

// Skips null and deleted messages, so positions here can differ from the search's own: found A, B
// (deleted), C gives A at 0 and C at 1, while the search has C at 2.
void ChatGallery::rebuild(Team::TeamChatSearchRequest* from) {
  records_.clear();
  listed_ = RefObj::Ptr(from);
  for (size_t i = 0; i < from->foundCount(); ++i)
    if (UCC::UI::AMessage* m = from->found(i); m && !isDeletedMessage(*m)) records_.push_back(m);
}

void ChatGallery::refresh() {
  Team::TeamChatSearchRequest* r = request();
  if (!r) {
    // The search is closed: its messages go with it.
    records_.clear();
    // The records are raw pointers, so they are cleared before the reference to their search is
    // let go.
    listed_ = RefObj::Ptr();
    return;
  }
  const bool sameSearch = listed_.as<Team::TeamChatSearchRequest>() == r;
  // A deleted message at either end is not in the list, so the ends then differ and the list is
  // built again at each read.
  if (!sameSearch || records_.empty() || records_.front() != newestFound(*r) || records_.back() != oldestFound(*r))
    rebuild(r);
}

uie::Value ChatGallery::messageAt(int32_t index) {
  refresh();
  if (index < 0 || static_cast<size_t>(index) >= records_.size()) return uie::Value();
  return messageToValue(chat(), records_[static_cast<size_t>(index)], true, true);
}

bool ChatGallery::fetchRecords(int32_t count) {
  Team::TeamChatSearchRequest* r = request();
  if (!r) return false;
  // A load already under way counts as success, and no second one is started.
  if (r->pending()) return true;
  // Turning away counts of 0 and below also keeps a negative number from becoming a huge unsigned
  // one.
  if (!mayHaveRecords() || count <= 0) return false;
  r->loadMore(static_cast<uint32_t>(count));
  return true;
}

uie::Value ChatGallery::indexOfRecordByKey(std::string key) {
  refresh();
  const uint64_t id = Team::toId(key);
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i]->localId == id) return uie::Value(static_cast<int32_t>(i));
  return uie::Value();
}

uie::Value ChatGallery::messageBy(std::string key) {
  Team::TeamChatSearchRequest* r = request();
  if (!r) return uie::Value();
  // Looks in the search itself, not in the filtered list, so this position must not be used with
  // messageAt.
  const int32_t at = r->indexOf(Team::toId(key));
  UCC::UI::AMessage* found = at >= 0 ? r->found(static_cast<size_t>(at)) : nullptr;
  return found ? messageToValue(chat(), found, true, true) : uie::Value();
}

void ChatGallery::searchInChat(std::string text, int32_t count, std::string contentType, std::string ext) {
  Team::TeamChat* c = chat();
  if (!c) return;
  // Must run before searchKind_ changes, so that the search of the previous type is the one
  // stopped.
  c->stopSearch(searchKind_, true);
  searchKind_ = searchKindFromText(contentType, kSearchAny);
  // Files and links are listed without a text too.
  c->search(text, count > 0 ? static_cast<uint32_t>(count) : 0, searchKind_, ext, searchKind_ > kSearchMessage);
}

void ChatGallery::searchClose(std::string contentType) {
  Team::TeamChat* c = chat();
  const int32_t kind = searchKindFromText(contentType, -1);
  if (c) {
    // A kind of -1 closes the searches of all types, from kSearchAny to kSearchUrl.
    if (kind == -1)
      for (int32_t k = kSearchAny; k <= kSearchUrl; ++k) c->stopSearch(k, true);
    else
      c->stopSearch(kind, true);
  }
  searchKind_ = kSearchAny;
}

void ChatGallery::openSearchHistory(std::string contentType, std::string key) {
  Team::TeamChat* c = chat();
  if (!c) return;
  const int32_t kind = searchKindFromText(contentType, -1);
  c->selectResult(kind, key.empty() ? 0 : Team::toId(key));
}

void ChatGallery::updateMessageList() {
  if (Team::TeamChatSearchRequest* r = request()) rebuild(r);
}

int32_t ChatGallery::messageCount() {
  refresh();
  return static_cast<int32_t>(records_.size());
}

bool ChatGallery::mayHaveRecords() {
  Team::TeamChatSearchRequest* r = request();
  return r && !r->completed();
}

const uie::Passport* ChatGallery::asset_get_passport() const {
  using G = ChatGallery;
  static const uie::Passport p = uie::PassportBuilder<G>("ChatGallery")
                                     .method<&G::messageAt>("messageAt")
                                     .method<&G::fetchRecords>("fetchRecords")
                                     .method<&G::indexOfRecordByKey>("indexOfRecordByKey")
                                     .method<&G::messageBy>("messageBy")
                                     .method<&G::searchInChat>("searchInChat")
                                     .method<&G::searchClose>("searchClose")
                                     .method<&G::openSearchHistory>("openSearchHistory")
                                     .method<&G::updateMessageList>("updateMessageList")
                                     .property<&G::messageCount>("messageCount")
                                     .property<&G::mayHaveRecords>("mayHaveRecords")
                                     .build();
  return &p;
}

}  // namespace OM
