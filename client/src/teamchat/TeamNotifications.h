// The listener interfaces through which the team-chat layer reports the
// chat model's events. TeamClientListener bundles the five; an object that
// wants every event derives from it and registers with the team-chat client,
// overriding only what it handles.
//
// Thread: the UI thread (the client posts the model's UI-side work there),
// except onClientDestroyed, which runs where the client is destroyed.
#pragma once

#include <cstdint>
#include <string>

namespace UCC {
// Only pointers to these types appear below, so a listener can include this header without the
// chat model's own; one that looks inside an argument has to include that type's header itself.
class Error;
}
namespace UCC::UI {
class ACallInfo;
class AGuest;
class AMember;
class AMessage;
class APersonalInvite;
class AttachmentDownloader;
class AttachmentUploader;
class AUser;
}  // namespace UCC::UI

namespace Team {

class TeamChat;
class TeamClient;

// Search kinds: 0 any, 1 message, 2 file, 3 url.
using SearchKind = int32_t;

// Events about the client as a whole. Everything is pure here, so a class deriving from this
// interface directly has to implement the full set; TeamClientListener supplies the empty bodies
// that make overriding optional.
class ITeamClientNotifications {
 public:
  virtual ~ITeamClientNotifications() = default;
  virtual void onClientDestroyed(TeamClient* client) = 0;
  virtual void onConnectionStateChanged(int32_t state) = 0;
  virtual void onError(UCC::Error* error) = 0;
  virtual void onUserAdded(UCC::UI::AUser* user) = 0;
  virtual void onUserChanged(UCC::UI::AUser* user) = 0;
  // The number is the operation's place in this interface, with onClientDestroyed as 1:
  // onUserChanged is 5 and this is 6. reserved10, reserved12 and reserved13 follow the same count,
  // so inserting or moving an operation puts the names out of step.
  virtual void reserved6(void* value) = 0;
  virtual void onFavoritesChanged() = 0;
  // previous: -1 for a chat that was not in the list.
  virtual void onChatPlaced(TeamChat* chat, int32_t previous) = 0;
  virtual void onMoreChatsAvailable(uint32_t count) = 0;
  virtual void reserved10(int32_t value) = 0;
  virtual void onChatsLoadFailed(int32_t code, const std::string& text) = 0;
  virtual void reserved12(TeamChat* chat) = 0;
  virtual void reserved13(int32_t first, int32_t second) = 0;
  // The number of chats with unread messages.
  virtual void onUnreadCountChanged(int32_t count) = 0;
  virtual void onChatsChanged() = 0;
  virtual void onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) = 0;
  // reason: the invite's status from the server, or 6 when it expired here.
  virtual void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t reason) = 0;
};

// Events about one chat. Every operation takes its chat first, so a single listener hears about
// all chats and has to compare that pointer when it follows just one.
class ITeamChatNotifications {
 public:
  virtual ~ITeamChatNotifications() = default;
  virtual void onChatAdded(TeamChat* chat) = 0;
  virtual void onMemberRemoved(TeamChat* chat, UCC::UI::AMember* member) = 0;
  virtual void onMemberAdded(TeamChat* chat, UCC::UI::AMember* member) = 0;
  virtual void onGuestAdded(TeamChat* chat, UCC::UI::AGuest* guest) = 0;
  virtual void onGuestChanged(TeamChat* chat, UCC::UI::AGuest* guest) = 0;
  virtual void onGuestRemoved(TeamChat* chat, UCC::UI::AGuest* guest) = 0;
  virtual void onTitleChanged(TeamChat* chat) = 0;
  virtual void onFavoriteChanged(TeamChat* chat) = 0;
  virtual void onCallFailed(TeamChat* chat, UCC::UI::ACallInfo* call, int32_t code, const std::string& text) = 0;
  virtual void onCallBusy(TeamChat* chat, UCC::UI::ACallInfo* call) = 0;
  // The one operation here with two chats. Both have the same type, so the compiler does not
  // notice if chat and baseChat are swapped.
  virtual void onCallStarted(TeamChat* chat, UCC::UI::ACallInfo* call, TeamChat* baseChat) = 0;
  virtual void onCallRestart(TeamChat* chat, UCC::UI::ACallInfo* call) = 0;
  virtual void onCallStateChanged(TeamChat* chat, UCC::UI::ACallInfo* call) = 0;
  virtual void onCallEnded(TeamChat* chat, UCC::UI::ACallInfo* call) = 0;
  virtual void onCallAllDeclined(TeamChat* chat, UCC::UI::ACallInfo* call) = 0;
  // state: 1 "DECLINED", 2 "JOINED", 3 "LEAVE", 4 "MISSING".
  virtual void onParticipantCallState(TeamChat* chat, uint64_t userId, int32_t state) = 0;
  virtual void onTyping(TeamChat* chat, UCC::UI::AMember* member) = 0;
  virtual void onSearchResult(TeamChat* chat, UCC::UI::AMessage* result, SearchKind kind) = 0;
  virtual void onSearchChanged(TeamChat* chat, uint32_t total, SearchKind kind) = 0;
  // SearchKind is only another name for int32_t, so code and kind are the same type to the
  // compiler; the text between them is what makes a wrong order fail to build.
  virtual void onSearchFailed(TeamChat* chat, int32_t code, const std::string& text, SearchKind kind) = 0;
  // All three 0 when there is no found message.
  virtual void onSearchResults(TeamChat* chat, uint32_t index, uint64_t timestamp, int32_t count,
                               SearchKind kind) = 0;
  virtual void onMemberChanged(TeamChat* chat, UCC::UI::AMember* member) = 0;
  virtual void onMemberReadChanged(TeamChat* chat, UCC::UI::AMember* member) = 0;
  virtual void onChatUpdated(TeamChat* chat) = 0;
  virtual void onMutedChanged(TeamChat* chat) = 0;
  virtual void onChatRemoved(TeamChat* chat) = 0;
  virtual void onActiveChanged(TeamChat* chat) = 0;
  virtual void onDraftChanged(TeamChat* chat) = 0;
};

// Message events of a chat; every operation does nothing unless overridden.
class TeamChatMessageListener {
 public:
  // TeamClientListener takes this class as a virtual base, so an object that also inherits it
  // virtually by another path holds one copy and converts to it without ambiguity. The price is
  // that static_cast cannot lead from this base back to the derived class; that needs
  // dynamic_cast.
  virtual ~TeamChatMessageListener() = default;
  // history: the message comes from history or a search, not live.
  virtual void onMessageReceived(TeamChat*, UCC::UI::AMessage*, bool /*history*/) {}
  // The time stamp the message had before the server confirmed it.
  virtual void onMessageSent(TeamChat*, UCC::UI::AMessage*, uint32_t /*oldLow*/, uint32_t /*oldHigh*/) {}
  virtual void onMessageChanged(TeamChat*, UCC::UI::AMessage*) {}
  virtual void onHistoryFailed(TeamChat*, int32_t /*code*/, const std::string& /*text*/) {}
  // flag and firstLoad are neighbouring bools, so swapped arguments would still compile.
  virtual void onHistoryLoaded(TeamChat*, int32_t /*count*/, bool /*flag*/, bool /*firstLoad*/) {}
  virtual void reserved6(TeamChat*, void*, void*) {}
  virtual void reserved7(TeamChat*, void*, void*, void*) {}
};

// Implemented by whoever wants to hear about uploads, not by what performs them: that is the
// UCC::UI::AttachmentUploader passed to each operation, which also tells parallel transfers apart.
class IAttachmentUploader {
 public:
  virtual ~IAttachmentUploader() = default;
  virtual void onUploadProgress(UCC::UI::AttachmentUploader* uploader, uint64_t bytes) = 0;
  virtual void onUploadFailed(UCC::UI::AttachmentUploader* uploader, uint32_t status, int32_t code,
                              const std::string& text) = 0;
  virtual void onUploadFinished(UCC::UI::AttachmentUploader* uploader) = 0;
};

// The download counterpart, kept apart from uploads so that a class can implement one direction
// only.
class IAttachmentDownloader {
 public:
  virtual ~IAttachmentDownloader() = default;
  virtual void onDownloadProgress(UCC::UI::AttachmentDownloader* downloader, uint64_t bytes) = 0;
  virtual void onDownloadFailed(UCC::UI::AttachmentDownloader* downloader, uint32_t status, int32_t code,
                                const std::string& text) = 0;
  virtual void onDownloadFinished(UCC::UI::AttachmentDownloader* downloader) = 0;
};

// The attachment reports with empty bodies.
class AttachmentLoaderListener : public IAttachmentUploader, public IAttachmentDownloader {
 public:
  // TeamClient keeps one pointer of this type besides its observers. setAttachmentLoader simply
  // overwrites it, so a second loader replaces the first, and null leaves none.
  void onUploadProgress(UCC::UI::AttachmentUploader*, uint64_t) override {}
  void onUploadFailed(UCC::UI::AttachmentUploader*, uint32_t, int32_t, const std::string&) override {}
  void onUploadFinished(UCC::UI::AttachmentUploader*) override {}
  void onDownloadProgress(UCC::UI::AttachmentDownloader*, uint64_t) override {}
  void onDownloadFailed(UCC::UI::AttachmentDownloader*, uint32_t, int32_t, const std::string&) override {}
  void onDownloadFinished(UCC::UI::AttachmentDownloader*) override {}
};

// Every team-chat event, each with an empty body.
class TeamClientListener : public ITeamClientNotifications,
                           public ITeamChatNotifications,
                           public AttachmentLoaderListener,
                           public virtual TeamChatMessageListener {
 public:
  // An override has to repeat the exact parameter types. With the override keyword a mismatch
  // fails to build; without it the empty body here stays in force and the event goes unnoticed.
  void onClientDestroyed(TeamClient*) override {}
  void onConnectionStateChanged(int32_t) override {}
  void onError(UCC::Error*) override {}
  void onUserAdded(UCC::UI::AUser*) override {}
  void onUserChanged(UCC::UI::AUser*) override {}
  // This declaration hides the three-argument reserved6 of TeamChatMessageListener from name
  // lookup. A call with three arguments through a TeamClientListener pointer does not compile; it
  // has to go through the message listener base.
  void reserved6(void*) override {}
  void onFavoritesChanged() override {}
  // previous is signed because -1 is a real value: an override that uses it as a list position has
  // to test for that first.
  void onChatPlaced(TeamChat*, int32_t) override {}
  void onMoreChatsAvailable(uint32_t) override {}
  // TeamClient declares no forwarder for this one, so raising it on the client's own listener part
  // ends in this empty body and does not reach the observers.
  void reserved10(int32_t) override {}
  void onChatsLoadFailed(int32_t, const std::string&) override {}
  void reserved12(TeamChat*) override {}
  void reserved13(int32_t, int32_t) override {}
  void onUnreadCountChanged(int32_t) override {}
  void onChatsChanged() override {}
  void onPersonalInviteAdded(UCC::UI::APersonalInvite*) override {}
  // TeamClient also has a model hook of this name whose second parameter is uint32_t, and
  // signedness alone separates the two. Called on the client, a literal 6 picks this event and 6u
  // picks the hook, so the argument's type matters as much as its value.
  void onPersonalInviteRemoved(UCC::UI::APersonalInvite*, int32_t) override {}

  void onChatAdded(TeamChat*) override {}
  void onMemberRemoved(TeamChat*, UCC::UI::AMember*) override {}
  void onMemberAdded(TeamChat*, UCC::UI::AMember*) override {}
  void onGuestAdded(TeamChat*, UCC::UI::AGuest*) override {}
  void onGuestChanged(TeamChat*, UCC::UI::AGuest*) override {}
  void onGuestRemoved(TeamChat*, UCC::UI::AGuest*) override {}
  void onTitleChanged(TeamChat*) override {}
  // Differs by one letter from onFavoritesChanged, which takes no chat. Overriding the wrong one
  // still builds if its own parameters are used.
  void onFavoriteChanged(TeamChat*) override {}
  void onCallFailed(TeamChat*, UCC::UI::ACallInfo*, int32_t, const std::string&) override {}
  void onCallBusy(TeamChat*, UCC::UI::ACallInfo*) override {}
  void onCallStarted(TeamChat*, UCC::UI::ACallInfo*, TeamChat*) override {}
  void onCallRestart(TeamChat*, UCC::UI::ACallInfo*) override {}
  void onCallStateChanged(TeamChat*, UCC::UI::ACallInfo*) override {}
  void onCallEnded(TeamChat*, UCC::UI::ACallInfo*) override {}
  void onCallAllDeclined(TeamChat*, UCC::UI::ACallInfo*) override {}
  // Names the user by id where onTyping and the member events pass an AMember, so a listener that
  // needs the member has to look it up.
  void onParticipantCallState(TeamChat*, uint64_t, int32_t) override {}
  void onTyping(TeamChat*, UCC::UI::AMember*) override {}
  void onSearchResult(TeamChat*, UCC::UI::AMessage*, SearchKind) override {}
  void onSearchChanged(TeamChat*, uint32_t, SearchKind) override {}
  void onSearchFailed(TeamChat*, int32_t, const std::string&, SearchKind) override {}
  // count and kind are both int32_t and stand side by side, so passing them in the wrong order
  // compiles.
  void onSearchResults(TeamChat*, uint32_t, uint64_t, int32_t, SearchKind) override {}
  void onMemberChanged(TeamChat*, UCC::UI::AMember*) override {}
  void onMemberReadChanged(TeamChat*, UCC::UI::AMember*) override {}
  void onChatUpdated(TeamChat*) override {}
  void onMutedChanged(TeamChat*) override {}
  void onChatRemoved(TeamChat*) override {}
  void onActiveChanged(TeamChat*) override {}
  void onDraftChanged(TeamChat*) override {}
};

}  // namespace Team
