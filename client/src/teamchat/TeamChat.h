// A chat of the team-chat client: the chat model's chat that keeps its name
// pair, raises its events on the client's listener (and on the chat screen's
// participant listener), keeps the seen-by lists and the other members'
// highest read mark, the call states the participants announce, the restart
// of a call the server found busy, and the chat's draft.
//
// Thread: UI thread only; the restart timer's expiry is posted there too.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/MessageTS.h"
#include "ucc/Records.h"
#include "ucc/ui/AChat.h"

namespace UCC::UI {
class BaseChatsList;
}
namespace RemoteFile {
class PictureThumbnail;
}

namespace Team {

class ChatList;
class TeamChatList;
class TeamClient;
class TeamClientListener;
class TeamChatSearchRequest;

// The chat screen's view of a chat's members and guests while it is shown.
class TeamChatParticipantListener {
 public:
  virtual ~TeamChatParticipantListener() = default;
  virtual void onMemberAdded(UCC::UI::AMember* /*member*/) {}
  virtual void onMemberRemoved(UCC::UI::AMember* /*member*/) {}
  virtual void onGuestAdded(UCC::UI::AGuest* /*guest*/) {}
  virtual void onGuestChanged(UCC::UI::AGuest* /*guest*/) {}
  virtual void onGuestRemoved(UCC::UI::AGuest* /*guest*/) {}
};

// The unsent message of a chat.
struct ChatDraft {
  std::string message;
  uint64_t timestamp = 0;  // a message timestamp: server seconds in the high half
  std::string replyMessageFragment;
  uint64_t replyMessageTimestamp = 0;
};

class TeamChat : public UCC::UI::AChat {
 public:
  // The call states a participant announces.
  enum CallState : int32_t { kCallUnknown = 0, kCallDeclined = 1, kCallJoined = 2, kCallLeave = 3, kCallMissing = 4 };
  // The start-call failure code of a busy call.
  static constexpr uint32_t kBusyCode = 0x800005;
  // How long a busy call start waits for the call before it fails.
  static constexpr uint32_t kRestartWaitMs = 10000;

  // The single-shot restart timer (a model timer); it tells the chat only
  // while the chat still holds it.
  class Timer;

  TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona, TeamClient* client);

  TeamClient* teamClient() const { return client_; }
  // A private chat whose peer is a telephone number.
  bool isSms() const;
  bool isConference() const;
  // The later of the last activity and the draft time.
  UCC::MessageTS activity() const;
  // The name pair as last worked out, and its lower-cased lines.
  const ChatName& name() const { return name_; }
  // The title line as it reads: a title of several names without the
  // isolates around them.
  const std::string& plainMain() const { return plainMain_; }
  const std::string& lowerMain() const { return lowerMain_; }
  const std::string& lowerAdditional() const { return lowerAdditional_; }
  // Works the name pair out again (the contacts or the language changed).
  void refreshName() { updateName(); }
  // Moves on whenever any chat's name pair is worked out again.
  static uint64_t nameVersion();

  // Set by the chat screen while it shows the chat; null clears it.
  void setParticipantListener(TeamChatParticipantListener* listener) { participants_ = listener; }
  TeamChatParticipantListener* participantListener() const { return participants_; }

  // --- Calls ---
  // Re-enters the current call when it carries an online id, access code
  // and PIN; false otherwise.
  bool restartCall();
  void onCallRestart(UCC::UI::ACallInfo* call);
  void onCallFailed(UCC::UI::ACallInfo* call, int32_t code, const std::string& text);
  // A start failure: the busy code restarts the call (at once, or when it
  // starts within the wait, or fails after it); any other fails at once.
  void onCallBusy(UCC::UI::ACallInfo* call, uint32_t code, const std::string& text);
  bool isBusy() const { return busy_; }
  // The last state each participant announced for the current call.
  const std::map<uint64_t, int32_t>& callStates() const { return callStates_; }
  static int32_t callStateOf(const std::string& text);
  static const char* callStateText(int32_t state);

  // --- Read marks ---
  // The highest read mark of the members other than the signed-in user.
  const UCC::MRSInfo& peersReadMark() const { return peersRead_; }
  // True when the candidate mark is ahead of the stored one: a later first
  // part, or the same first part with an earlier second part.
  static bool beats(const UCC::MRSInfo& candidate, const UCC::MRSInfo& stored);
  // Which other members have read up to exactly that message.
  const std::map<uint64_t, std::vector<uint64_t>>& seenBy() const { return seenBy_; }
  void placeSeenBy(UCC::UI::AMember* member);
  // Places again the members whose read mark reaches the message: a mark
  // can arrive before the message it names is in the history (the server's
  // confirmation of an own message, or the message itself, still on its
  // way), and the message then takes those members from the one before it.
  void placeSeenByReaching(const UCC::UI::AMessage* message);

  // --- Draft and editing ---
  const std::optional<ChatDraft>& draft() const { return draft_; }
  // Stores the draft unless only its timestamp differs; a stored draft is
  // stamped with the server time.
  void setDraft(const ChatDraft& draft);
  void clearDraft();
  // When the draft last changed; zero without a draft.
  UCC::MessageTS draftTime() const { return draft_ ? UCC::MessageTS(draft_->timestamp) : UCC::MessageTS(); }
  UCC::UI::AMessage* editingMessage() const { return editing_; }
  void setEditingMessage(uint64_t timestamp);
  bool deleteMessage(uint64_t timestamp);
  bool editMessage(uint64_t timestamp, const std::string& text);
  // Marks the chat read when it has unread messages, then drops it.
  void drop();

  // --- Picture thumbnails ---
  // The decoded thumbnails of this chat's pictures, by storage id, kept
  // until the chat's pages release them (takePictureThumbnails).
  void keepPictureThumbnail(const std::string& key, std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail);
  const std::map<std::string, std::shared_ptr<RemoteFile::PictureThumbnail>>& pictureThumbnails() const {
    return pictureThumbnails_;
  }
  // Empties the map and hands its thumbnails to the caller.
  std::map<std::string, std::shared_ptr<RemoteFile::PictureThumbnail>> takePictureThumbnails();

  // --- Members and reactions ---
  // Members whose user's display name (or, with includeEmail, e-mail)
  // contains the text; with delegate, the persona's users list filters and
  // orders every member's user instead.
  void findMembers(const std::string& text, std::vector<UCC::UI::AMember*>& result, bool exactCase, bool includeEmail,
                   bool delegate, std::vector<UCC::UI::AUser*>* delegated = nullptr) const;
  static bool hasReactions(const UCC::UI::AMessage* message);
  static std::map<uint32_t, std::set<uint64_t>> reactionsByCode(const UCC::UI::AMessage* message);

  // The persona's chats list; null when the persona has none of ours.
  TeamChatList* chatsList() const;
  // The first and the last message the chat shows: the current search's
  // window around its current message while there is one, else the
  // history.
  UCC::UI::AMessage* firstShownMessage();
  UCC::UI::AMessage* lastShownMessage();

  // --- Searches (one per kind, 0 to 3) ---
  // Replaces the search of that kind; an empty query stops it (and, unless
  // listWithoutQuery, reports a total of 0 without asking).
  void search(const std::string& query, uint32_t count, SearchKind kind, const std::string& filter,
              bool listWithoutQuery);
  // Removes the search of that kind; with notify, reports an empty result
  // while the network client still has its client.
  void stopSearch(SearchKind kind, bool notify);
  // The search of that kind becomes current; timestamp 0 shows its current
  // message, another the found message with that stamp.
  void selectResult(SearchKind kind, uint64_t timestamp);
  // The history's message with that stamp, else a found one (kinds 0 to 3).
  UCC::UI::AMessage* findMessage(uint64_t timestamp);
  TeamChatSearchRequest* searchOf(SearchKind kind) const;
  SearchKind currentSearchKind() const { return currentSearch_; }

  // --- The chat model's hooks ---
  void initMembers() override;
  void onMemberAdded(UCC::UI::AMember* member) override;
  void onMemberRemoved(UCC::UI::AMember* member) override;
  void onMemberTyping(UCC::UI::AMember* member) override;
  void onMemberMRS(UCC::UI::AMember* member) override;
  void onMRSChanged() override;
  void onSettingsChanged() override;
  void onGuestAdded(UCC::UI::AGuest* guest) override;
  void onGuestChanged(UCC::UI::AGuest* guest) override;
  void onGuestRemoved(UCC::UI::AGuest* guest) override;
  void onStarted() override;
  void onHistoryLoaded(uint32_t count) override;
  void onHistoryLoadFailed(uint32_t code, const std::string& text) override;
  void onTitleChanged() override;
  void onFavoriteChanged() override;
  void onActiveChanged() override;
  void onMessageAdded(UCC::UI::AMessage* message, bool fromHistory) override;
  void onMessageSent(UCC::UI::AMessage* message, UCC::MessageTS former) override;
  void onMessageChanged(UCC::UI::AMessage* message, bool flag) override;
  UCC::UI::AMessage* createMessage(const UCC::UI::MessageInfo& info) override;
  void onStartCallFailed(uint32_t code, const std::string& text) override;
  void onCallStarted(UCC::UI::ACallInfo* call, UCC::UI::AChat* baseChat) override;
  void onCallUpdated(UCC::UI::ACallInfo* call) override;
  void onCallFinished(UCC::UI::ACallInfo* call) override;
  void onMemberCallState(uint64_t uid, uint32_t state) override;
  void onRemoved() override;

 protected:
  ~TeamChat() override;

 private:
  void updateName();
  // Asks the server for the details of a private chat's peer when the
  // persona's roster does not hold them; they come back as a change of the
  // user, which names the chat again.
  void fetchPeer();
  // The model's list that holds this chat.
  UCC::UI::BaseChatsList* ownerList() const;
  ChatList* unreadList() const;
  void onRestartTimer();

  TeamClientListener* listener_;
  TeamChatParticipantListener* participants_ = nullptr;
  TeamClient* client_;
  std::map<uint64_t, int32_t> callStates_;
  uint64_t ownUid_;
  Timer* timer_ = nullptr;  // one reference held
  bool busy_ = false;
  std::array<RefObj::Ptr, 4> searches_;
  SearchKind currentSearch_ = -1;
  UCC::MRSInfo peersRead_;
  ChatName name_;
  std::string plainMain_;
  std::string lowerMain_;
  std::string lowerAdditional_;
  std::map<uint64_t, std::vector<uint64_t>> seenBy_;
  std::optional<ChatDraft> draft_;
  bool historyLoaded_ = false;
  UCC::UI::AMessage* editing_ = nullptr;  // a message of this chat's history, not held
  std::map<std::string, std::shared_ptr<RemoteFile::PictureThumbnail>> pictureThumbnails_;
};

}  // namespace Team
