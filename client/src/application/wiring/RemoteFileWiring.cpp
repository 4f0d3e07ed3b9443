// The remote-file manager's neighbours: the team chat's client, chats and
// messages, the account's heart badge, the web service of the avatars call
// and the application's copy of the data folders, each looked up in the
// controller registry when asked.
#include "account/AccountController.h"
#include "application/App.h"
#include "application/wiring/Wiring.h"
#include "remotefile/RemoteFileManager.h"
#include "teamchat/TeamChatController.h"

namespace Application {

namespace {

App::DataFolders toApplication(const RemoteFile::DataFolders& f) {
  App::DataFolders out;
  out.downloads = f.downloads;
  out.avatars = f.avatars;
  out.voicemails = f.voicemail;
  out.attachments = f.attachments;
  out.addons = f.addons;
  out.linkPreviews = f.linkPreviewCache;
  out.videoEffects = f.videoEffects;
  out.virtualBackgrounds = f.virtualBackgrounds;
  out.ready = f.ready;
  return out;
}

}  // namespace

void wireRemoteFile(Program& app) {
  using Neighbours = RemoteFile::RemoteFileManager::Neighbours;
  Neighbours n;
  n.teamClient = []() -> Team::TeamClient* {
    auto teamChat = App::getTeamChatController();
    return teamChat ? teamChat->teamClient() : nullptr;
  };
  n.findChat = [](const UCC::UserChatID& id) -> Team::TeamChat* {
    auto teamChat = App::getTeamChatController();
    return teamChat ? teamChat->findChat(id) : nullptr;
  };
  n.onMessages = [](Neighbours::MessageSlot slot) {
    std::vector<boost::signals2::connection> connections;
    auto teamChat = App::getTeamChatController();
    if (!teamChat) return connections;
    connections.push_back(teamChat->messageReceived.connect(
        [slot](Team::TeamChat* chat, UCC::UI::AMessage* message, bool) { slot(chat, message); }));
    connections.push_back(teamChat->messageChanged.connect(slot));
    return connections;
  };
  n.accountHeartBadge = [] {
    auto account = App::getAccountController();
    return account && account->showHeartBadge();
  };
  n.webService = [] { return App::getWebService(); };
  n.foldersMade = [&app](const RemoteFile::DataFolders& made) { app.setDataFolders(toApplication(made)); };
  app.controllers.remoteFile->setNeighbours(std::move(n));
}

}  // namespace Application
