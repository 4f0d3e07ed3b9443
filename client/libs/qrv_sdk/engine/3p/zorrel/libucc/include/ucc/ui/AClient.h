// The root of the chat object model: one per chat account. It owns the
// network client, the main persona and the further personas the server
// attaches, the conference chats list, the request trackers, the searches,
// personal invites, attachment loaders and the phone-number lookups in
// flight; it decides when to connect and reconnect, when the client is
// ready, how often the server's flush time is fetched and how a refused
// login leads to a token refresh, and reports through its virtual slots.
//
// Threads: everything runs on the chat client's loop (wherever postToUI
// runs callables). The network side reaches the root only through posted
// tasks that first check the root is still attached. A subclass must call
// close() in its own destructor: postToUI is gone by the time this base is
// destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/RefObj.h"
#include "ucc/Client.h"
#include "ucc/MessageTS.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/RequestTracker.h"

namespace ASIO {
class Processor;
}

namespace UCC {
class Error;
}

namespace UCC::UI {

class AChat;
class AChatInfo;
class AConfChatsList;
class AContactsList;
class AGuestInfo;
class AMessage;
class APersona;
class APersonalInvite;
class APhoneCallManager;
class ASearchRequest;
class AttachmentDownloader;
class AttachmentUploader;
class AUserInfo;
class BaseChatsList;
class ContactInfo;
class NLCache;
class NetClient;
class ProtocolClient;
class Resolver;

class AClient {
 public:
  // The worker runs the network side; the option word goes to the network
  // client (the application passes 0); the tag is sent at login.
  AClient(ASIO::Processor& worker, uint32_t options, std::string clientTag = std::string());
  AClient(const AClient&) = delete;
  AClient& operator=(const AClient&) = delete;

  // Once: the network client, the lists and the main persona. A second call
  // throws Exception "UCC::UI::Client already inited".
  void init(uint64_t ownUID, const std::string& password, bool digested);
  void start(const ConnectionInfo& info, bool autoReconnect);
  void connect();
  void disconnect();
  // Ends the network client and every upload and download; no callback
  // reaches the model afterwards.
  void close();

  APersona* findPersona(uint64_t personaId);
  APersona* findOrCreatePersona(uint64_t personaId);
  BaseChatsList* chatsListFor(const UserChatID& chat);
  AChat* getChat(const UserChatID& chat);
  void setOwnUID(uint64_t uid);
  void setStatus(uint32_t kind, const std::string& text);
  void requestGuestInfo(uint64_t first, uint64_t second, uint32_t guestId, const std::string& text);
  // The own guest id in a guest session; 0 otherwise.
  uint32_t ownGuestId() const { return m_guestId; }
  void resetGuestInfo();
  uint32_t serverTime() const;
  const MessageTS& serverTimeAnchor() const { return m_serverTime; }
  void setServerTime(const MessageTS& time, uint32_t uptimeMs);
  AttachmentDownloader* getDownloader(AMessage* message, int32_t index);
  // Drops the downloader from the root's downloaders.
  void forgetDownloader(AttachmentDownloader* downloader);
  AttachmentUploader* findUploader(uint64_t ts);
  void addUploader(AttachmentUploader* uploader);
  void rekeyUploader(uint64_t newTs, uint64_t oldTs);
  void onUploaderFinished(AttachmentUploader* uploader);
  void requestAccessTokenRefresh();
  // The root's searches: a started search is listed (one reference held)
  // until it is closed.
  void addSearch(ASearchRequest* search);
  void removeSearch(ASearchRequest* search);
  // The personal-invite registry: the list keeps one reference to each
  // invite. Adding an invite whose UUID is already listed does nothing.
  void addPersonalInvite(APersonalInvite* invite);
  // False, changing nothing, when the invite's UUID is not listed.
  bool removePersonalInvite(APersonalInvite* invite);
  APersonalInvite* findPersonalInvite(const std::string& uuid) const;
  // An invite's lifetime ran out.
  void onPersonalInviteTimer(APersonalInvite* invite);
  // The invites in order of addition.
  APersonalInvite* firstPersonalInvite() const { return m_inviteFirst; }
  void dumpState(std::string& out) const;

  // Entry points of the network client's tasks.
  void onEstablished();
  void onDisconnected();
  void setMainPersonaReady();
  void onProtocolSessionReady();
  void onSubChannelReady(uint32_t channel, uint64_t personaId, const std::string& text);
  void onAuthFailed(Error* error);
  void beginTokenRefresh();
  void onTokenRevoked();
  void onTokenUpdated(const std::string& accessToken, const std::string& refreshToken, uint32_t lifetimeSec);
  // A lookup answer: reaches onPhoneNumberResolved only for a pending number.
  void phoneNumberResolved(const PhoneNumberLookupResponse& response);
  void onFlushTime(const ProgressStatus& status);
  void checkPersonasReady();
  void setReady();

  // Virtual slots, in their order.
  virtual void onInited() {}
  virtual APersona* createPersona(uint64_t uid) = 0;
  virtual AConfChatsList* createConfChatsList(NetClient* client) = 0;
  virtual NLCache* createNumberLookupManager() { return nullptr; }
  virtual APhoneCallManager* createPhoneCallManager() { return nullptr; }
  virtual void onOwnUIDChanged() {}
  virtual void onSessionReady() {}
  virtual void onReady() {}
  virtual void onAccessTokenRefresh() {}
  virtual void onAccessTokenRevoked() {}
  virtual void onAccessTokenUpdated() {}
  virtual AttachmentDownloader* createDownloader(AMessage* message, int32_t index);
  virtual APersonalInvite* createPersonalInvite(const PersonalInviteInfo& info, bool local);
  virtual void onIOChanged(bool on);
  virtual void onPersonaAdded(APersona* persona) { (void)persona; }
  virtual void onPersonaRemoved(APersona* persona) { (void)persona; }
  virtual void onSubscriptionUpdate(uint64_t subscriptionId, uint64_t version) {
    (void)subscriptionId; (void)version;
  }
  virtual void onUploadProgress(AttachmentUploader* uploader, uint64_t progress) { (void)uploader; (void)progress; }
  virtual void onUploadFailed(AttachmentUploader* uploader, uint32_t status, int32_t code, const std::string& text);
  virtual void onUploadFinished(AttachmentUploader* uploader);
  virtual void onDownloadProgress(AttachmentDownloader* downloader, uint64_t progress) {
    (void)downloader; (void)progress;
  }
  virtual void onDownloadFailed(AttachmentDownloader* downloader, uint32_t status, int32_t code,
                                const std::string& text);
  virtual void onDownloadFinished(AttachmentDownloader* downloader);
  virtual void onPersonalInviteAdded(APersonalInvite* invite) { (void)invite; }
  virtual void onPersonalInviteRemoved(APersonalInvite* invite, uint32_t status) { (void)invite; (void)status; }
  virtual void onPhoneNumberResolved(const PhoneNumberLookupResponse& response) { (void)response; }
  virtual Resolver* createResolver(NetClient* client);
  virtual ~AClient();
  // Appends the links of a message text (at most three distinct ones).
  virtual void extractLinks(const std::string& text, std::vector<std::string>& links);
  // Runs the callable later on the chat client's loop: each exactly once,
  // in posting order. Called from any thread.
  virtual void postToUI(std::function<void()> fn) = 0;
  virtual void postToUILater(std::function<void()> fn) { postToUI(std::move(fn)); }
  // Every connection-state change, before the root's own handling.
  virtual void onStateChanged(uint32_t state) = 0;
  // Every connection or login error, after onAuthFailed's own handling.
  virtual void onError(Error* error) = 0;

  // The name the network side's contract uses for postToUI.
  void postToUIThread(std::function<void()> fn) { postToUI(std::move(fn)); }

  // The network side's routes into the chats lists and users lists: each
  // reaches the chats list that holds the chat (false when there is none
  // or the chat is unknown, the caller logs); the users-list routes reach
  // the persona's users list.
  virtual ProtocolClient* createProtocolClient(ASIO::Processor& worker, Client::Listener* listener);
  virtual bool applyChatInfo(AChatInfo* copy);
  virtual bool touchChat(const UserChatID& chat, uint64_t la);
  // The server removed the chat: marked removed and dropped.
  virtual bool dropChat(const UserChatID& chat);
  virtual bool setMemberMRS(const UserChatID& chat, uint64_t user, const MRSInfo& mrs);
  virtual bool applyGuestInfo(AGuestInfo* copy);
  // chatsListFor, then that list's findChat.
  virtual AChat* findChat(const UserChatID& chat);
  virtual void onGroupInfo(uint64_t personaId, uint64_t groupId, uint64_t owner, ContactInfo* info);
  virtual void onGroupFailed(uint64_t personaId, uint64_t groupId);
  virtual void syncWatchedContact(uint64_t personaId, AUserInfo* info);
  // A personal invite the server announces, or the end of one.
  virtual void onPersonalInvite(const PersonalInviteInfo& invite);
  virtual void onMyViPChanged(uint64_t vip, bool ott);
  // The number-lookup manager (none in this system).
  virtual NLCache* nlCache() { return m_numberLookup; }
  // A persona's contacts list, or null.
  virtual AContactsList* contactsList(uint64_t personaId);

  // The login's storage settings; their URL becomes one of the network
  // client's own endpoints.
  void setServerStorage(const StorageInfo& info);
  // The device id written into attachment metas; empty unless set.
  void setDeviceId(const std::string& id) { m_deviceId = id; }
  const std::string& deviceId() const { return m_deviceId; }
  const StorageInfo& serverStorage() const { return m_serverStorage; }
  const StorageInfo& defaultStorage() const { return m_defaultStorage; }
  // Counts the activity; onIOChanged on the edges to and from 0.
  void changeActivity(bool up);

  NetClient* net() const;
  APersona* mainPersona() const;
  AConfChatsList* confChatsList() const;
  const std::map<uint64_t, RefObj::Ptr>& personas() const { return m_personas; }
  const std::string& clientTag() const { return m_clientTag; }
  const std::string& passwordDigest() const { return m_passwordDigest; }
  uint64_t myUID() const { return m_ownUID; }
  bool sessionReady() const { return m_sessionReady; }
  bool ready() const { return m_ready; }
  bool connecting() const { return m_connecting; }
  bool autoReconnect() const { return m_autoReconnect; }
  bool tokenRefreshPending() const { return m_tokenRefreshPending; }
  uint32_t connectCount() const { return m_connectCount; }
  uint32_t reconnectAttempts() const { return m_reconnectAttempts; }
  uint32_t activity() const { return m_activity; }
  uint64_t ownViP() const { return m_ownViP; }
  bool ownViPOtt() const { return m_ownViPOtt; }
  const ConnectionInfo& connectionInfo() const { return connection; }
  RequestTrackersMap& requestTrackers() { return m_trackers; }
  std::set<std::string>& pendingPhoneNumbers() { return m_pendingNumbers; }
  const std::map<uint64_t, RefObj::Ptr>& uploaders() const { return m_uploaders; }
  const std::map<std::pair<uint64_t, int32_t>, RefObj::Ptr>& downloaders() const { return m_downloaders; }

  // The connection settings; start() replaces them.
  ConnectionInfo connection;

 private:
  class ReconnectTimer;
  class FlushTimer;

  // The main persona for 0 or its id, else the map's; null, unlogged.
  APersona* knownPersona(uint64_t personaId) const;
  void cancelTrackers();
  void stopTimers();
  void sendGuestInfo();
  void runFlushRequest();
  template <typename Fn>
  void forEachPersona(Fn fn);

  ASIO::Processor& m_worker;
  const uint32_t m_options;
  const std::string m_clientTag;
  std::string m_passwordDigest;
  uint64_t m_ownUID = 0;
  bool m_sessionReady = false;
  bool m_ready = false;
  MessageTS m_serverTime;
  uint32_t m_serverTimeUptimeMs = 0;
  RefObj::Ptr m_net;
  RefObj::Ptr m_mainPersona;
  RefObj::Ptr m_confChats;
  NLCache* m_numberLookup = nullptr;
  RequestTrackersMap m_trackers;
  ASearchRequest* m_searchFirst = nullptr;
  ASearchRequest* m_searchLast = nullptr;
  std::map<uint64_t, RefObj::Ptr> m_uploaders;
  std::map<std::pair<uint64_t, int32_t>, RefObj::Ptr> m_downloaders;
  std::map<uint64_t, RefObj::Ptr> m_personas;
  uint32_t m_connectCount = 0;
  RefObj::Ptr m_reconnectTimer;
  RefObj::Ptr m_flushTimer;
  bool m_autoReconnect = false;
  bool m_connecting = false;
  uint32_t m_reconnectAttempts = 0;
  std::map<std::string, APersonalInvite*> m_invites;
  APersonalInvite* m_inviteFirst = nullptr;
  APersonalInvite* m_inviteLast = nullptr;
  uint64_t m_guestFirst = 0;
  uint64_t m_guestSecond = 0;
  uint32_t m_guestId = 0;
  std::string m_guestText;
  std::set<std::string> m_pendingNumbers;
  uint64_t m_ownViP = 0;
  bool m_ownViPOtt = false;
  bool m_tokenRefreshPending = false;
  StorageInfo m_defaultStorage;
  StorageInfo m_serverStorage;
  std::string m_deviceId;
  uint32_t m_activity = 0;
};

}  // namespace UCC::UI
