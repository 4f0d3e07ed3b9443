// The application's team-chat client: the chat model's client root with the
// application's personas, lists and chats, its UI-side work posted to the UI
// thread through the thread dispatcher, and every model event passed on to
// the registered observers with the same arguments.
//
// Thread: made, used and destroyed on the UI thread; postToUI from any.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>

#include "common/Observable.h"
#include "teamchat/InviteClient.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AClient.h"

class IThreadDispatcher;

namespace Team {

class ChatList;

class TeamClient : public UCC::UI::AClient,
                   public TeamClientListener,
                   public gn::Observable<TeamClientListener>,
                   public InviteClient {
 public:
  // On the team-chat thread's loop, option word 0.
  TeamClient();
  ~TeamClient() override;

  // The live client that its owner made current, or null.
  static TeamClient* current();
  static void setCurrent(TeamClient* client);

  // Where UI-side tasks go; null detaches: from then on posted tasks are
  // dropped, and when it returns no post is still under way.
  void setDispatcher(IThreadDispatcher* dispatcher);
  // The file-storage client's interface, told of every transfer report
  // before the observers.
  void setAttachmentLoader(AttachmentLoaderListener* loader) { loader_ = loader; }

  // The list that holds the chat: the conference list for a conference chat,
  // otherwise the main persona's.
  ChatList* chatListOf(TeamChat* chat) const;
  ChatList* mainChatList() const;

  // The chat model's hooks.
  UCC::UI::APersona* createPersona(uint64_t uid) override;
  UCC::UI::AConfChatsList* createConfChatsList(UCC::UI::NetClient* client) override;
  UCC::UI::APhoneCallManager* createPhoneCallManager() override;
  void onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t bytes) override;
  void onUploadFailed(UCC::UI::AttachmentUploader* uploader, uint32_t status, int32_t code,
                      const std::string& text) override;
  void onUploadFinished(UCC::UI::AttachmentUploader* uploader) override;
  void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t bytes) override;
  void onDownloadFailed(UCC::UI::AttachmentDownloader* downloader, uint32_t status, int32_t code,
                        const std::string& text) override;
  void onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) override;
  void onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) override;
  void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, uint32_t status) override;
  void postToUI(std::function<void()> fn) override;
  void onStateChanged(uint32_t state) override;
  void onError(UCC::Error* error) override;

  // The forwarders to the observers.
  void onConnectionStateChanged(int32_t state) override;
  void onUserAdded(UCC::UI::AUser* user) override;
  void onUserChanged(UCC::UI::AUser* user) override;
  void reserved6(void* value) override;
  void onFavoritesChanged() override;
  void onChatPlaced(TeamChat* chat, int32_t previous) override;
  void onMoreChatsAvailable(uint32_t count) override;
  void onChatsLoadFailed(int32_t code, const std::string& text) override;
  void reserved12(TeamChat* chat) override;
  void reserved13(int32_t first, int32_t second) override;
  void onUnreadCountChanged(int32_t count) override;
  void onChatsChanged() override;
  void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t reason) override;

  void onChatAdded(TeamChat* chat) override;
  void onMemberRemoved(TeamChat* chat, UCC::UI::AMember* member) override;
  void onMemberAdded(TeamChat* chat, UCC::UI::AMember* member) override;
  void onGuestAdded(TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onGuestChanged(TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onGuestRemoved(TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onTitleChanged(TeamChat* chat) override;
  void onFavoriteChanged(TeamChat* chat) override;
  void onCallFailed(TeamChat* chat, UCC::UI::ACallInfo* call, int32_t code, const std::string& text) override;
  void onCallBusy(TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallStarted(TeamChat* chat, UCC::UI::ACallInfo* call, TeamChat* baseChat) override;
  void onCallRestart(TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallStateChanged(TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallEnded(TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallAllDeclined(TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onParticipantCallState(TeamChat* chat, uint64_t userId, int32_t state) override;
  void onTyping(TeamChat* chat, UCC::UI::AMember* member) override;
  void onSearchResult(TeamChat* chat, UCC::UI::AMessage* result, SearchKind kind) override;
  void onSearchChanged(TeamChat* chat, uint32_t total, SearchKind kind) override;
  void onSearchFailed(TeamChat* chat, int32_t code, const std::string& text, SearchKind kind) override;
  void onSearchResults(TeamChat* chat, uint32_t index, uint64_t timestamp, int32_t count,
                       SearchKind kind) override;
  void onMemberChanged(TeamChat* chat, UCC::UI::AMember* member) override;
  void onMemberReadChanged(TeamChat* chat, UCC::UI::AMember* member) override;
  void onChatUpdated(TeamChat* chat) override;
  void onMutedChanged(TeamChat* chat) override;
  void onChatRemoved(TeamChat* chat) override;
  void onActiveChanged(TeamChat* chat) override;
  void onDraftChanged(TeamChat* chat) override;

  void onMessageReceived(TeamChat* chat, UCC::UI::AMessage* message, bool history) override;
  void onMessageSent(TeamChat* chat, UCC::UI::AMessage* message, uint32_t oldLow, uint32_t oldHigh) override;
  void onMessageChanged(TeamChat* chat, UCC::UI::AMessage* message) override;
  void onHistoryFailed(TeamChat* chat, int32_t code, const std::string& text) override;
  void onHistoryLoaded(TeamChat* chat, int32_t count, bool flag, bool firstLoad) override;
  void reserved6(TeamChat* chat, void* first, void* second) override;
  void reserved7(TeamChat* chat, void* first, void* second, void* third) override;

  // This client's own listener part, the one its chat objects raise on.
  TeamClientListener* listener() { return this; }

  // What the meeting's dial-outs use: the main persona's users, personal
  // invitations sent through them, and three of the events above (the
  // client going away, an invitation removed with its reason, a user's call
  // state in a chat) told to the invite listeners after the observers.
  void addListener(InviteClientListener* listener) override;
  void removeListener(InviteClientListener* listener) override;
  std::optional<InviteUser> findUser(uint64_t userId) override;
  std::string sendPersonalInvite(uint64_t userId, const std::string& data, int32_t lifetimeSeconds) override;
  bool cancelPersonalInvite(const std::string& inviteId) override;

 private:
  std::set<InviteClientListener*> inviteListeners_;
  IThreadDispatcher* dispatcher_ = nullptr;
  std::shared_mutex dispatcherLock_;
  AttachmentLoaderListener* loader_ = nullptr;
};

}  // namespace Team
