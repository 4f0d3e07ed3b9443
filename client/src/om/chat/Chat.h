// "Chat": a chat page's view of one chat of any kind (private, group, room,
// SMS conversation or a meeting's chat). The message list walks the chat's
// messages by position, loads older ones and marks the one being edited; the
// composer sends, edits, deletes and reacts, keeps the draft and reports
// typing; the plain properties describe the chat.
//
// The object holds a counted reference to its chat and, while it lives, is
// the chat's participant listener (a newer object of the same chat takes
// over; destroying the older one then leaves the newer registered).
//
// The search bar's names start a search of one content type, step through
// its found messages and open the history around one; while a search with a
// current found message is on, the message list shows the window around it.
//
// The chat's calls, membership, title, favourite and mute marks and the
// deletion of the conversation go to the chat layer and the team-chat
// controller. In a running meeting the chat offers its attendees as private
// recipients within the host's chat policy and keeps the one selected.
//
// Thread: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Controllers {
class TeamChatController;
}
namespace Meeting::Attendee {
class ConferenceAttendee;
}
namespace RemoteFile {
class IRemoteFileContainer;
}

namespace OM {

// The local paths behind the "attachments" entries of a message map: each
// entry's "path" must be a token of a file the user chose in a file dialog;
// any other text is skipped with a warning, so a page cannot send a file the
// user did not pick.
std::vector<std::string> chosenAttachmentPaths(const uie::Value& attachments);

class Chat : public sciter::om::asset<Chat>, public Team::TeamChatParticipantListener {
 public:
  // The controller may be empty: the one of the application is then asked
  // where an operation needs it.
  Chat(Team::TeamChat* chat, std::shared_ptr<::Controllers::TeamChatController> controller = {});

  Team::TeamChat* chat() const { return chat_.as<Team::TeamChat>(); }

  // --- The message list ---
  uie::Value messageAt(int32_t index);
  bool fetchRecordsBefore(int32_t count);
  bool fetchRecordsAfter(int32_t count);
  uie::Value indexOfRecordByKey(const std::string& key);
  uie::Value messageBy(const std::string& key);
  void presented(int32_t first, int32_t last);
  int32_t messageCount();
  bool mayHaveRecordsBefore();
  bool mayHaveRecordsAfter();
  uie::Value recentMessage();
  uie::Value recentEditableMessage();
  uie::Value editingMessage();
  uie::Value setEditingMessage(const std::string& key);
  int32_t lastUpdateSeconds();
  uie::Value messageReadMembers(uie::Value message);
  uie::Value lastMessageReaders(uie::Value message);
  void releasePictureThumbnails();
  int32_t presentedFirst() const { return presentedFirst_; }
  int32_t presentedLast() const { return presentedLast_; }

  // --- Sending and changing messages ---
  uie::Value sendMessage(uie::Value message);
  bool deleteMessage(uie::Value message);
  void updateDraft(uie::Value draft);
  uie::Value draft();
  void sendTypingNotification(int32_t seconds);
  void reactToMessage(uie::Value message, uie::Value reaction);

  // --- Searching the chat ---
  void searchInChat(const std::string& text, int32_t count, const std::string& contentType, const std::string& params);
  void searchClose(const std::string& contentType);
  void openSearchHistory(const std::string& contentType, const std::string& timestamp);
  int32_t foundMessagesCount(const std::string& contentType);
  uie::Value currentFoundMessage(const std::string& contentType);
  int32_t currentFoundMessageIndex(const std::string& contentType);
  uie::Value nextFoundMessage(const std::string& contentType);
  uie::Value previousFoundMessage(const std::string& contentType);
  std::string textToSearch() { return searchText_; }

  // --- Attachments, by the storage id ("sid") the message value gives ---
  void launchAttachment(const std::string& key);
  void saveAttachment(const std::string& key, const std::string& path);
  void cancelAttachment(const std::string& key);

  // --- Calls ---
  // An SMS chat dials its peer's number; any other chat's call goes to the
  // controller once a running meeting or call was left.
  void startCall(bool first, bool second);
  void joinCall(bool first, bool second);

  // --- Membership, title and marks ---
  // A group chat adds each user; a private chat becomes a new group chat
  // with its peer and the users, whose chat value is returned (undefined
  // when nothing changed).
  uie::Value addUsers(uie::Value userIds);
  // The own user leaves; another member is removed.
  void removeUser(const std::string& userId);
  void leave();
  // The members' users (nonMembers false) or every other known user whose
  // name, or e-mail with alsoEmail, holds the text.
  uie::Value findUsers(const std::string& text, bool matchCase, bool alsoEmail, bool nonMembers);
  uie::Value notMembers() { return findUsers(std::string(), false, false, true); }
  void setTitle(const std::string& title);
  void addToFavorites();
  void removeFromFavorites();
  void mute();
  void unmute();
  // Deletes the conversation; with confirm, only once the user answered
  // "yes" to the question box.
  void drop(bool confirm);
  // The chat's gallery, made on first read and kept.
  uie::Value gallery();

  // --- Visibility and unread state ---
  void setVisible(bool visible);
  void resetUnreadMessages();
  int32_t unreadMessagesCount();
  uie::Value members();

  // --- Plain properties ---
  std::string id();
  std::string title();
  uie::Value name();
  int32_t position();
  int32_t runtimeId();
  bool isGroup();
  bool isPrivate();
  bool isRoom();
  bool isSMS();
  bool isConference();
  std::string phoneNumber();
  bool blocked();
  uie::Value call();
  uie::Value type();
  bool isInChat();
  int32_t attendeeCount();
  bool isFavorite();
  bool isMuted();
  bool isMe();
  uie::Value peerUser();

  // --- Private recipients in a running meeting ---
  // The attendees the host's policy lets the user write to privately, the
  // entry for everyone first when asked; kept as "attendees".
  uie::Value loadAttendees(bool withEveryone);
  uie::Value attendees() { return attendees_; }
  // By attendee id (decimal text) or by user id; empty text or 0 clears.
  // Only in a running meeting; true when a member or guest was selected.
  bool selectAttendee(const std::string& attendeeId);
  bool selectAttendeeByUID(const std::string& userId);
  // The selection while the policy still allows it, else (clearing it) the
  // entry for everyone.
  uie::Value selectedAttendee();
  uie::Value policy();
  bool attachmentsEnabled();

  const uie::Passport* asset_get_passport() const override;

  // The chat's listener calls: a removed member or guest that is the
  // selected recipient clears the selection.
  void onMemberRemoved(UCC::UI::AMember* member) override;
  void onGuestRemoved(UCC::UI::AGuest* guest) override;

  // The private recipient of the next message; the in-meeting recipient
  // selection sets it.
  void selectRecipient(UCC::UI::AMember* member, UCC::UI::AGuest* guest);
  const Team::ChatAttendee& selectedRecipient() const { return selected_; }

 protected:
  ~Chat() override;

 private:
  std::shared_ptr<::Controllers::TeamChatController> controller() const;
  // The remote-file manager the controller works with.
  RemoteFile::IRemoteFileContainer* remoteFiles() const;
  uint64_t ownUid() const;
  // Rebuilds the message cache when its ends differ from the chat's or the
  // chat's list has grown past it.
  void refreshCache();
  // The list now shown: the current search's window, else the history.
  UCC::UI::ChatMessagesManager& shownList();
  // The next (newer) message of the list now shown.
  UCC::UI::AMessage* shownNewer(UCC::UI::AMessage* message);
  uie::Value valueOf(UCC::UI::AMessage* message, bool loaded);
  // The search of the content type named ("any", "message", "file", "url";
  // another name gives the fallback kind).
  Team::TeamChatSearchRequest* searchNamed(const std::string& contentType, int32_t fallback);
  // Moves the current found message one step: -1 to the newer, +1 to the
  // older neighbour.
  uie::Value stepFound(const std::string& contentType, int32_t step);
  // Whether this chat is the running meeting's own conference chat.
  bool isMeetingConferenceChat() const;
  // Selects the chat's member or guest behind the attendee (none clears)
  // and tells the pages.
  bool selectFor(const std::shared_ptr<::Meeting::Attendee::ConferenceAttendee>& attendee);
  // The chat's list updates its unread index for the chat and puts it at
  // its place.
  void placeInList();
  // The pages hear of the chat and the unread counters.
  void postReadState();

  RefObj::Ptr chat_;  // Team::TeamChat
  std::shared_ptr<::Controllers::TeamChatController> controller_;
  std::vector<RefObj::Ptr> cache_;  // UCC::UI::AMessage, oldest first
  int32_t presentedFirst_ = 0;
  int32_t presentedLast_ = -1;
  uie::Value attendees_;
  Team::ChatAttendee selected_{nullptr, nullptr, {}};
  std::string searchText_;
  uie::Value gallery_;
};

}  // namespace OM
