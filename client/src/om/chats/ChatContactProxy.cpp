#include "om/chats/ChatContactProxy.h"

#include "om/chatvalues/ChatValues.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "ucc/ui/AUser.h"
#include "ui/engine/Binding.h"

namespace OM {

ChatContactProxy::ChatContactProxy(UCC::UI::AUser* user,
                                   std::shared_ptr<::Controllers::TeamChatController> controller)
    : user_(user), controller_(std::move(controller)) {}

UCC::UI::AUser* ChatContactProxy::user() const { return user_.as<UCC::UI::AUser>(); }

void ChatContactProxy::addToFavorites() {
  UCC::UI::AUser* u = user();
  if (!controller_ || !u) return;
  if (Team::TeamChat* chat = controller_->openPrivateChat(u->uid())) chat->setFavorite(true, true);
}

std::string ChatContactProxy::id() {
  UCC::UI::AUser* u = user();
  return u ? Team::uidToString(u->uid()) : std::string();
}

uie::Value ChatContactProxy::name() {
  UCC::UI::AUser* u = user();
  return chatNameToValue(Team::ChatName{u ? u->displayName() : std::string(), std::string()});
}

uie::Value ChatContactProxy::peerUser() { return userToValue(user()); }

const uie::Passport* ChatContactProxy::asset_get_passport() const {
  using P = ChatContactProxy;
  static const uie::Passport p = uie::PassportBuilder<P>("ChatContactProxy")
                                     .method<&P::addToFavorites>("addToFavorites")
                                     .property<&P::isContact>("isContact")
                                     .property<&P::id>("id")
                                     .property<&P::name>("name")
                                     .property<&P::isGroup>("isGroup")
                                     .property<&P::isPrivate>("isPrivate")
                                     .property<&P::isRoom>("isRoom")
                                     .property<&P::isSMS>("isSMS")
                                     .property<&P::isConference>("isConference")
                                     .property<&P::members>("members")
                                     .property<&P::recentMessage>("recentMessage")
                                     .property<&P::peerUser>("peerUser")
                                     .build();
  return &p;
}

}  // namespace OM
