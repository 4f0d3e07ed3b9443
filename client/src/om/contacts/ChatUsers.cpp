/*
 * Answers the pages' questions about team-chat users by walking from the controller to the
 * client's users list afresh on each call, keeping no list or user pointer in between. find leaves
 * the matching to the list; all, online and favorites share the walk in select; byID and
 * makeFavorite look up one id. Users become script values through userToValue, and the attendee
 * filter compares user ids with a set obtained from the controller.
 */
#include "om/contacts/ChatUsers.h"

#include <vector>

#include "om/chatvalues/ChatValues.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUserInfo.h"
#include "ui/engine/Binding.h"

namespace OM {

// Null when a step of the chain is missing or when the persona's list is not a TeamUserList, which
// the dynamic_cast detects; callers test for null before using the list.
Team::TeamUserList* ChatUsers::users() const {
  Team::TeamClient* client = controller_ ? controller_->teamClient() : nullptr;
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  return persona ? dynamic_cast<Team::TeamUserList*>(persona->usersList()) : nullptr;
}

std::set<uint64_t> ChatUsers::attendeeIds() const {
  return controller_ ? controller_->meetingAttendeeUserIds() : std::set<uint64_t>();
}

uie::Value ChatUsers::find(std::string text, bool firstMatch, bool secondMatch, bool onlineOnly,
                           bool excludeMeetingAttendees) {
  uie::Value found = uie::Value::array();
  Team::TeamUserList* list = users();
  if (!list) return found;
  Team::UserFilter filter;
  filter.byName = firstMatch;
  filter.byEmail = secondMatch;
  filter.caseSensitive = false;
  filter.onlineOnly = onlineOnly;
  std::vector<UCC::UI::AUser*> matches;
  list->findUsers(text, matches, filter);
  // Fetched once before the loop; without the exclusion the set is empty and the count test drops
  // nobody.
  const std::set<uint64_t> left = excludeMeetingAttendees ? attendeeIds() : std::set<uint64_t>();
  for (UCC::UI::AUser* user : matches)
    if (!left.count(user->uid())) found.append(userToValue(user));
  return found;
}

uie::Value ChatUsers::select(bool onlineOnly, bool includeFavorites, bool favoritesOnly,
                             bool excludeMeetingAttendees) {
  Team::TeamUserList* list = users();
  if (!list) return uie::Value();
  const std::set<uint64_t> left = excludeMeetingAttendees ? attendeeIds() : std::set<uint64_t>();
  uie::Value kept = uie::Value::array();
  bool any = false;
  for (UCC::UI::AUser* user = list->firstRegular(); user; user = user->next) {
    if (onlineOnly && user->info().status().kind == 0) continue;
    const bool favourite = (user->flags & UCC::UI::AUser::kFavorite) != 0;
    // A favourite passes when either flag is set, a non-favourite only when favoritesOnly is off.
    // So all with includeFavorites false lists just the non-favourites, and favorites, with both
    // flags true, just the favourites.
    if (favourite ? !(includeFavorites || favoritesOnly) : favoritesOnly) continue;
    if (left.count(user->uid())) continue;
    kept.append(userToValue(user));
    any = true;
  }
  // When nobody is kept the answer is undefined rather than an empty array, unlike find; joined in
  // Contacts accepts both.
  return any ? kept : uie::Value();
}

uie::Value ChatUsers::all(bool includeFavorites, bool excludeMeetingAttendees) {
  return select(false, includeFavorites, false, excludeMeetingAttendees);
}

uie::Value ChatUsers::online(bool includeFavorites) { return select(true, includeFavorites, false, false); }

uie::Value ChatUsers::favorites() { return select(false, true, true, false); }

uie::Value ChatUsers::thisUser() {
  Team::TeamUserList* list = users();
  return list ? userToValue(list->owner()) : uie::Value();
}

uie::Value ChatUsers::byID(std::string id) {
  Team::TeamUserList* list = users();
  const uint64_t uid = Team::toId(id);
  // Id 0 names nobody: no entry is made for it.
  if (!list || !uid) return uie::Value();
  // kCreate lets the list make an entry for an id it does not hold yet, so this look-up can add to
  // the list.
  return userToValue(list->findUser(uid, UCC::UI::AUsersList::kCreate));
}

void ChatUsers::makeFavorite(std::string id, bool favorite) {
  Team::TeamUserList* list = users();
  const uint64_t uid = Team::toId(id);
  if (!list || !uid) return;
  if (UCC::UI::AUser* user = list->findUser(uid, UCC::UI::AUsersList::kCreate)) user->setFavorite(favorite, true);
}

const uie::Passport* ChatUsers::asset_get_passport() const {
  using U = ChatUsers;
  static const uie::Passport p = uie::PassportBuilder<U>("ChatUsers")
                                     .method<&U::find>("find")
                                     .method<&U::all>("all")
                                     .method<&U::online>("online")
                                     .method<&U::favorites>("favorites")
                                     .method<&U::thisUser>("thisUser")
                                     .method<&U::byID>("byID")
                                     .method<&U::makeFavorite>("makeFavorite")
                                     .build();
  return &p;
}

}  // namespace OM
