// The application's owner of the team chat: it decides when a team-chat
// client exists, with which credentials and server address it connects and
// when it goes away, following the account's sign-in, the meeting's
// conference life (a guest client joins the running conference's chat when
// nobody is signed in), the remote presence configuration and the connection
// state the client reports.
//
// Its code lies in three files: TeamChatController.cpp (its life, the
// client, the look-ups, the messages and the opening of chats),
// TeamChatCalls.cpp (the chat calls, ringing, personal invitations and phone
// chats) and TeamChatScreenEvents.cpp (the chat screen's events).
//
// Thread: UI thread only.
#pragma once

#include <array>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "teamchat/ChatSummary.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/Client.h"

class IThreadDispatcher;

namespace async {
class deferTask;
}

namespace Notifications {
class INotificationController;
}
namespace RemoteFile {
class IRemoteFileContainer;
}
namespace Meeting::Attendee {
class AttendeeManager;
}
namespace Update {
class WebConfig;
}
namespace tb::meeting {
class Attribute;
}
namespace Controllers {
struct Preferences;
}

namespace Team {
class TeamUser;
}
namespace Meeting {
class IChatCall;
}
namespace UCC::UI {
class AChat;
}

namespace Controllers {

// What startClient is given.
struct TeamChatCredentials {
  std::string login;     // the subscription id of a signed-in account; empty for a guest
  std::string password;  // the account's chat secret; empty for a guest
  bool account = false;  // account credentials (login mode 1) or a guest (mode 0)
  bool forceRestart = false;
  bool guest = false;  // the "/4g" path and the guest info
};

// The running conference's guest-chat identity, handed unchanged to the
// client: a first 64-bit identifier, a second one (high half always 0), a
// number and a text.
struct TeamChatGuestInfo {
  uint32_t firstLow = 0;
  uint32_t firstHigh = 0;
  uint32_t secondLow = 0;
  uint32_t secondHigh = 0;
  uint32_t number = 0;
  std::string text;
  bool complete() const {
    return (firstLow || firstHigh) && (secondLow || secondHigh) && number != 0 && !text.empty();
  }
  bool operator==(const TeamChatGuestInfo&) const = default;
};


// The personal invitation being signalled: its id, the inviting user's id
// and the meeting's address; all empty when none is.
struct PendingInvite {
  std::string id;
  std::string from;
  std::string meetingUrl;
};

class TeamChatController : public Team::TeamClientListener,
                           public std::enable_shared_from_this<TeamChatController> {
 public:
  // What the controller needs of the application around it, grouped by the
  // neighbour that answers. The application's wiring
  // (application/wiring/TeamChatWiring.cpp) fills it from the controller
  // registry; tests fill their own. An answer left as it is is the one of
  // nobody around: no signal, false, empty, nothing done.
  struct Neighbours {
    template <class... A>
    using Signal = boost::signals2::signal<void(A...)>;

    struct Account {
      std::function<Signal<bool>*()> signedInSignal = [] { return nullptr; };
      std::function<bool()> isSignedIn = [] { return false; };
      // The current subscription's id and chat secret; empty without one.
      std::function<std::pair<std::string, std::string>()> subscriptionCredentials = [] {
        return std::pair<std::string, std::string>();
      };
    } account;

    struct Meeting {
      std::function<Signal<bool>*()> conferenceRunningSignal = [] { return nullptr; };
      std::function<Signal<>*()> meetingChangedSignal = [] { return nullptr; };
      std::function<Signal<const tb::meeting::Attribute&>*()> conferenceAttributeSignal = [] { return nullptr; };
      // A conference (or chat call) is in progress: state 2 or more.
      std::function<bool()> isInConference = [] { return false; };
      std::function<bool()> hasConference = [] { return false; };
      std::function<int32_t()> meetingState = [] { return 0; };
      // The conference's creation flag; false without a conference.
      std::function<bool()> conferenceCreationFlag = [] { return false; };
      std::function<TeamChatGuestInfo()> conferenceGuestInfo = [] { return TeamChatGuestInfo(); };
      // The running conference's meeting text, handed back in a kind-3 request.
      std::function<std::string()> conferenceMeetingText = [] { return std::string(); };
      std::function<void(int32_t kind, uint32_t flags, const std::string& text)> stopMeeting =
          [](int32_t, uint32_t, const std::string&) {};
      // The running conference's attendees; empty without a conference.
      std::function<std::shared_ptr<::Meeting::Attendee::AttendeeManager>()> conferenceAttendees = [] {
        return std::shared_ptr<::Meeting::Attendee::AttendeeManager>();
      };
      // The user ids (not 0) of the active meeting session's attendees;
      // empty without a session.
      std::function<std::set<uint64_t>()> sessionAttendeeUserIds = [] { return std::set<uint64_t>(); };
      // The current meeting data's in-progress flag, and whether the current
      // meeting is a softphone call.
      std::function<bool()> meetingInProgress = [] { return false; };
      std::function<bool()> softPhoneCallRuns = [] { return false; };
      // The meeting controller's chat-call entries (join: enterChatCall,
      // else startChatCall), its running chat call and its update check.
      std::function<void(UCC::UI::AChat* chat, bool join, bool first, bool second)> enterChatCall =
          [](UCC::UI::AChat*, bool, bool, bool) {};
      std::function<std::shared_ptr<::Meeting::IChatCall>()> chatCall = [] {
        return std::shared_ptr<::Meeting::IChatCall>();
      };
      std::function<void(std::function<void(bool required, std::shared_ptr<void> check)> done)> checkUpdates =
          [](std::function<void(bool, std::shared_ptr<void>)> done) { done(false, nullptr); };
      // The home screen's join of the meeting, as the signed-in account; the
      // two flags as the chat calls take them (audio at once, video on).
      std::function<void(const std::string& meetingUrl, bool first, bool second)> joinMeeting =
          [](const std::string&, bool, bool) {};
    } meeting;

    struct Screens {
      // The settings dialog's flag; closing clears it and notifies.
      std::function<bool()> settingsShown = [] { return false; };
      std::function<void()> closeSettings = [] {};
      // Shows that screen of the main window (4: the chats).
      std::function<void(int32_t screen)> goToScreen = [](int32_t) {};
      // The main window: shown on request, and whether it is.
      std::function<void()> showMainWindow = [] {};
      std::function<bool()> mainWindowShown = [] { return true; };
      // A window of the program is active and not minimised.
      std::function<bool()> applicationInFront = [] { return false; };
      std::function<void(std::shared_ptr<void> check)> showUpdateOffer = [](std::shared_ptr<void>) {};
      // The screen's chat incoming call (banner, window); false when refused.
      std::function<bool(bool banner, bool window)> setIncomingCall = [](bool, bool) { return false; };
      // A question box; answer gets "yes" or another answer.
      std::function<void(const std::string& message, const std::string& title,
                         std::function<void(const std::string&)> answer)>
          showModal = [](const std::string&, const std::string&, std::function<void(const std::string&)>) {};
      // The screen signals a telephone or a chat call already.
      std::function<bool()> incomingCallShown = [] { return false; };
      // The chat the "contact_unavailable" screen keeps; false when none.
      std::function<bool(std::array<uint8_t, 16>& chatKey)> contactUnavailableChat = [](std::array<uint8_t, 16>&) {
        return false;
      };
    } screens;

    struct Phone {
      // The phone's sounds (1 the ring tone, 6 the error tone).
      std::function<void(int32_t sound, bool loop)> playSound = [](int32_t, bool) {};
      std::function<void()> stopSound = [] {};
      // Asks the phone service whether the number may be messaged ("sms");
      // done gets whether the look-up succeeded, its result text (status
      // ":" cause) and the looked-up number.
      std::function<void(const std::string& number,
                         std::function<void(bool, const std::string&, const std::string&)> done)>
          lookupNumber = [](const std::string&, std::function<void(bool, const std::string&, const std::string&)>) {};
      // The SMS feature: whether it is on now, and its changes.
      std::function<Signal<bool>*()> smsFeatureSignal = [] { return nullptr; };
      std::function<bool()> smsEnabled = [] { return false; };
    } phone;

    // The remote configuration, or empty when there is none.
    std::function<std::shared_ptr<Update::WebConfig>()> remoteConfig = [] {
      return std::shared_ptr<Update::WebConfig>();
    };
    // The preferences, where desktop notifications go, and the remote-file
    // manager; null when there is none.
    std::function<Preferences*()> preferences = [] { return nullptr; };
    std::function<Notifications::INotificationController*()> notifications = [] { return nullptr; };
    std::function<RemoteFile::IRemoteFileContainer*()> remoteFiles = [] { return nullptr; };
    // What the names of the chats follow: the phone contacts and the language.
    std::function<Signal<>*()> contactsChangedSignal = [] { return nullptr; };
    std::function<Signal<>*()> languageChangedSignal = [] { return nullptr; };
  };

  TeamChatController() = default;
  // What the controller asks its neighbours; set before init.
  explicit TeamChatController(Neighbours neighbours) : neighbours_(std::move(neighbours)) {}
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }
  ~TeamChatController() override;

  // Once, right after the controller was placed in its shared pointer;
  // throws std::bad_weak_ptr otherwise.
  void init();
  // The application's start: the chat follows the account from then on; an
  // account signed in before (stored tokens) gets its client on the next
  // pass.
  void start();
  // The application's stop.
  void stop();

  void startClient(const TeamChatCredentials& credentials, const TeamChatGuestInfo& guestInfo);
  void createClient();
  // Starts the client with the signed-in account's chat credentials; does
  // nothing without them.
  void startClientForAccount();
  void releaseClient();
  void setPresenceStatus(int32_t code, const std::string& text);
  Team::TeamChat* findChat(const UCC::UserChatID& chatId) const;
  Team::TeamUser* selfUser() const;
  Team::TeamChat* findActiveCallChat() const;
  // The running meeting's attendees by user id, while a conference is
  // joined (meeting state 2); empty otherwise.
  std::set<uint64_t> meetingAttendeeUserIds() const;
  void refreshChatTitles();
  // The same for the conference chats, whose names follow the running
  // conference.
  void refreshConferenceChatTitles();

  void dropChatSummary();
  std::shared_ptr<Chat::ChatSummary> chatSummary() const;
  // start() has run.
  bool clientStarted() const;

  Team::TeamClient* teamClient() const { return client_; }
  const UCC::ConnectionInfo& connectionInfo() const { return connectionInfo_; }
  int32_t connectionState() const { return connectionState_; }
  bool connected() const { return connected_; }
  bool connecting() const { return connecting_; }
  // Not connected, and the client will try again by itself (it waits
  // between two tries, or is trying): false once it was told to stop for
  // good (a revoked token), after the server refused its login (the account
  // is not let in: no connection is being restored, though the client keeps
  // asking) and while no client runs.
  bool reconnecting() const;
  bool isGuest() const { return guest_; }
  // The chat of the call in progress and the chat whose call is ringing;
  // null when none (and whenever no client runs).
  Team::TeamChat* activeCallChat() const { return activeCallChat_; }
  Team::TeamChat* ringingChat() const { return ringingChat_; }
  // Chat calls may be placed: an account's client (not a guest's) runs.
  bool callsAllowed() const { return callsAllowedSeam ? *callsAllowedSeam : client_ != nullptr && !guest_; }
  // Test seam: a value set here is reported by callsAllowed until cleared.
  std::optional<bool> callsAllowedSeam;
  // Set by setPresenceStatus with a text, cleared by a return to automatic
  // presence (an empty text); the chats object reads it.
  bool customPresence() const { return customPresence_; }

  // The own presence status the conference's end restores; the scripts
  // write the status the user picked here before setPresenceStatus.
  int32_t presenceStatus = 0;

  using ChatId = std::array<uint8_t, 16>;
  // Goes to the chats screen; a chat found (in the conference chats for a
  // conference chat's key) becomes the last opened chat of the preferences
  // and, on the next pass of the UI task list, "chat-open" tells the pages to
  // select it. Null without a client or such a chat.
  Team::TeamChat* openChat(const ChatId& chatId);
  // Goes to the chats screen with the private chat with the user, made when
  // missing; "chat-add" (started) follows on the next pass. Null without a
  // client or chats list.
  Team::TeamChat* openPrivateChat(uint64_t userId);
  // Goes to the chats screen and starts a group chat (kind 2) with the
  // users and the title. Null without a client or chats list.
  Team::TeamChat* startGroupChat(const std::set<uint64_t>& users, const std::string& title);
  // The meeting's state as the meeting reports it (0 without one).
  int32_t meetingState() const;
  // Goes to the chats screen and, when the number may be messaged, opens
  // its phone chat; a refused number posts "chat-add-fail" and plays the
  // error tone, and nobody signed in posts "login-error".
  void openPhoneChat(const std::string& number);
  // The chat's call: started (a new outgoing call) or joined (the call that
  // rings). The main window comes first; a running meeting or softphone
  // call is stopped with the call as its follow-up (reason 7 for a start,
  // 6 for a join, flags 1 plus 64 and 128 for the two flags), otherwise the
  // update check runs and the call is placed unless an update is required.
  // The flags go unchanged to the meeting controller.
  void startChatCall(const ChatId& chatId, bool first, bool second);
  void joinChatCall(const ChatId& chatId, bool first, bool second);
  // Answers the ringing call of the chat: joined as joinChatCall does, the
  // two flags handed on unchanged.
  void acceptCall(const ChatId& chatId, bool accept, bool withVideo);
  // Runs the action at once (true) when no meeting or softphone call runs;
  // otherwise asks to leave it and runs the action only on "yes".
  bool confirmLeaveCurrent(std::function<void()> action);
  // The remote-file manager; null when there is none.
  RemoteFile::IRemoteFileContainer* remoteFiles() { return neighbours_.remoteFiles(); }
  // A question box; answer gets "yes" or another answer.
  void askUser(const std::string& message, const std::string& title, std::function<void(const std::string&)> answer) {
    neighbours_.screens.showModal(message, title, std::move(answer));
  }
  // The chat whose call rings: a new chat while one rings is ignored; a chat
  // rings only for a call another user placed that the user has not joined.
  // Ringing shows the incoming call (the window too when busy or not in
  // front) and plays the ring tone unless busy; null stops it all.
  void setRingingChat(Team::TeamChat* chat);
  // The first SMS chat of the chats list whose number is the number, both
  // compacted to their digits; null when none.
  Team::TeamChat* findPhoneChat(const std::string& number) const;
  // The personal invitation being signalled.
  const PendingInvite& pendingInvite() const { return pendingInvite_; }
  // Answers the pending invitation: accepted, it joins its meeting (leaving
  // a running one first) with the two flags; declined, nothing more. Both
  // close the incoming call.
  void acceptPersonalInvite(bool first, bool second);
  void declinePersonalInvite();
  // Sends the text into the chat the "contact_unavailable" screen keeps,
  // then goes to the chats screen.
  void sendTextToScreenChat(const std::string& text);
  void onPersonalInviteAdded(UCC::UI::APersonalInvite* invite) override;
  void onPersonalInviteRemoved(UCC::UI::APersonalInvite* invite, int32_t reason) override;
  // How long an incoming call rings at most.
  static constexpr uint32_t kRingTimeoutMs = 30000;
  // The chat of the running meeting's chat call (empty: none).
  std::optional<ChatId> meetingChatId;
  // The chat of the running meeting changed (empty: none).
  boost::signals2::signal<void(const std::optional<ChatId>&)> meetingChatChanged;

  boost::signals2::signal<void()> clientChanged;
  boost::signals2::signal<void(Team::TeamChat*, uint32_t, bool)> chatAdded;
  boost::signals2::signal<void(Team::TeamChat*)> chatMembersChanged;
  boost::signals2::signal<void(Team::TeamChat*, uint32_t)> chatPlaced;
  boost::signals2::signal<void(Team::TeamChat*)> chatActiveChanged;
  boost::signals2::signal<void(Team::TeamChat*, UCC::UI::AMessage*, bool)> messageReceived;
  boost::signals2::signal<void(Team::TeamChat*, UCC::UI::AMessage*)> messageChanged;
  boost::signals2::signal<void(Team::TeamChat*, uint32_t)> chatUnreadChanged;
  boost::signals2::signal<void(uint32_t)> unreadChatsChanged;

  // The chat screen's events, each built afresh from the chat model.
  void postChatChange(Team::TeamChat* chat);
  void postChatParticipantsChange(Team::TeamChat* chat);
  void postChatAdd(Team::TeamChat* chat, bool started);
  void postChatsChange(uint32_t count);
  void postMoreChatsAvailable(uint32_t count);
  void postChatMessagesChange(Team::TeamChat* chat, int32_t count, bool top, bool initial);
  void postChatMessageChange(Team::TeamChat* chat, UCC::UI::AMessage* message);
  void postChatMessageRecentChange(Team::TeamChat* chat);
  void postConnectionChanged(int32_t state);
  void postUserChange(uint64_t userId);
  void postAttendeeChange(Team::TeamChat* chat, const std::string& attendee);
  void postUnreadMessagesCount(Team::TeamChat* chat);
  // The chats with unread messages, and the active conference call's chat
  // when it has some.
  uint32_t unreadChatsCount() const;
  // The chat and the message that hold an attachment; both null when either
  // is not found.
  std::pair<Team::TeamChat*, UCC::UI::AMessage*> findMessageOfFile(const std::string& key) const;

  // The client's events this controller acts on.
  void onClientDestroyed(Team::TeamClient* client) override;
  void onConnectionStateChanged(int32_t state) override;
  void onError(UCC::Error* error) override;
  void onUserAdded(UCC::UI::AUser* user) override;
  void onUserChanged(UCC::UI::AUser* user) override;
  void onFavoritesChanged() override;
  void onChatPlaced(Team::TeamChat* chat, int32_t previous) override;
  void onMoreChatsAvailable(uint32_t count) override;
  void onChatsLoadFailed(int32_t code, const std::string& text) override;
  void onUnreadCountChanged(int32_t count) override;
  void onChatsChanged() override;

  void onChatAdded(Team::TeamChat* chat) override;
  void onMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember* member) override;
  void onMemberAdded(Team::TeamChat* chat, UCC::UI::AMember* member) override;
  void onGuestAdded(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onGuestChanged(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onGuestRemoved(Team::TeamChat* chat, UCC::UI::AGuest* guest) override;
  void onTitleChanged(Team::TeamChat* chat) override;
  void onFavoriteChanged(Team::TeamChat* chat) override;
  void onCallFailed(Team::TeamChat* chat, UCC::UI::ACallInfo* call, int32_t code, const std::string& text) override;
  void onCallBusy(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallStarted(Team::TeamChat* chat, UCC::UI::ACallInfo* call, Team::TeamChat* baseChat) override;
  void onCallRestart(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallStateChanged(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallEnded(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onCallAllDeclined(Team::TeamChat* chat, UCC::UI::ACallInfo* call) override;
  void onTyping(Team::TeamChat* chat, UCC::UI::AMember* member) override;
  void onSearchResult(Team::TeamChat* chat, UCC::UI::AMessage* result, Team::SearchKind kind) override;
  void onSearchChanged(Team::TeamChat* chat, uint32_t total, Team::SearchKind kind) override;
  void onSearchFailed(Team::TeamChat* chat, int32_t code, const std::string& text, Team::SearchKind kind) override;
  void onSearchResults(Team::TeamChat* chat, uint32_t index, uint64_t timestamp, int32_t count,
                       Team::SearchKind kind) override;
  void onMemberChanged(Team::TeamChat* chat, UCC::UI::AMember* member) override;
  void onMutedChanged(Team::TeamChat* chat) override;
  void onChatRemoved(Team::TeamChat* chat) override;
  void onActiveChanged(Team::TeamChat* chat) override;
  void onDraftChanged(Team::TeamChat* chat) override;

  void onMessageReceived(Team::TeamChat* chat, UCC::UI::AMessage* message, bool history) override;
  void onMessageSent(Team::TeamChat* chat, UCC::UI::AMessage* message, uint32_t oldLow, uint32_t oldHigh) override;
  void onMessageChanged(Team::TeamChat* chat, UCC::UI::AMessage* message) override;
  void onHistoryFailed(Team::TeamChat* chat, int32_t code, const std::string& text) override;
  void onHistoryLoaded(Team::TeamChat* chat, int32_t count, bool flag, bool firstLoad) override;

 private:
  void onSignedIn(bool signedIn);
  void onConferenceRunning(bool running);
  void onMeetingChanged();
  // The meeting's chat found again; meetingChatChanged when its id changed.
  void refreshMeetingChat();
  void onConferenceAttribute(const tb::meeting::Attribute& attribute);
  UCC::ConnectionInfo makeConnectionInfo(const TeamChatCredentials& credentials) const;
  static void applyConnectionInfo(const UCC::ConnectionInfo& info, bool guest, const TeamChatGuestInfo& guestInfo);
  void requestRecentChats();
  void connectRemoteFiles();
  void postMemberChange(const char* event, Team::TeamChat* chat, UCC::UI::AMember* member);
  void postMembersChanged(Team::TeamChat* chat);
  // The running conference's chat: a conference chat, active, keyed by the
  // conference's first identifier.
  bool isRunningConferenceChat(Team::TeamChat* chat) const;
  void notifyArrival(Team::TeamChat* chat, UCC::UI::AMessage* message);
  void onAttendeeChanged(uint32_t attendee, int32_t kind);
  void placeChatCall(const ChatId& chatId, bool join, bool first, bool second);
  void cancelCallTimeout();
  // The incoming-call banner and window closed and the ring tone stopped.
  void closeIncomingCall();
  // The chats list takes SMS chats in or leaves them out.
  void applySmsFeature(bool enabled);
  // The chat call when its chat is this chat.
  std::shared_ptr<Meeting::IChatCall> matchingChatCall(Team::TeamChat* chat) const;

  Neighbours neighbours_;
  Team::TeamChat* ringingChat_ = nullptr;
  bool connected_ = false;
  bool connecting_ = false;
  bool loginRefused_ = false;  // the last login was refused, none accepted since
  bool guest_ = false;
  bool releasing_ = false;  // inside releaseClient
  Team::TeamClient* client_ = nullptr;
  // Counts the clients made: a start that waited for the presence
  // configuration applies only to the client it was made for.
  uint64_t clientSerial_ = 0;
  IThreadDispatcher* dispatcher_ = nullptr;
  UCC::ConnectionInfo connectionInfo_;
  int32_t connectionState_ = 0;
  std::shared_ptr<Chat::ChatSummary> chatSummary_;
  boost::signals2::scoped_connection attendeeConnection_;
  Team::TeamChat* activeCallChat_ = nullptr;
  std::shared_ptr<async::deferTask> callTimeoutTask_;
  TeamChatGuestInfo guestInfo_;
  bool customPresence_ = false;
  bool clientStarted_ = false;
  bool remoteFilesConnected_ = false;
  PendingInvite pendingInvite_;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace Controllers
