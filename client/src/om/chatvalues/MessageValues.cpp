/*
 * Builds the map the chat screen shows for one message. buildMessageValue drives the work: it
 * checks chat and message, writes the plain keys, compares the message with one neighbour for day
 * and grouping, and calls the helpers for parties, previews, quote, attachments, call record and
 * reactions. Order matters for "status" and "type", which are written first and replaced later for
 * an undelivered SMS or a call. messageToValue supplies the own user id, and installChatValues
 * hands it to the team-chat code together with the builders for chats and users. Transfer states
 * are looked up afresh in the uploader and the remote-file container.
 */
#include "om/chatvalues/MessageValues.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>

#include "registry/AppRegistry.h"
#include "application/async/DeferTask.h"
#include "i18n/Translate.h"
#include "om/chatvalues/ChatValues.h"
#include "om/chatvalues/ValueBuilding.h"
#include "preferences/Preferences.h"
#include "om/attachments/PictureThumbnail.h"
#include "remotefile/Attachment.h"
#include "remotefile/FileNames.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ChatValueBuilder.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/TCCCallMessage.h"

namespace OM {

namespace {

constexpr uint32_t kFlagPrivate = UCC::UI::AMessage::kPrivate;
constexpr uint32_t kFlagFromGuest = UCC::UI::AMessage::kGuestAuthor;
constexpr uint32_t kFlagToGuest = UCC::UI::AMessage::kToGuest;
constexpr uint32_t kTypeText = 3;
constexpr uint32_t kTypeCall = 4;
constexpr uint32_t kContinuationSeconds = 300;
constexpr uint32_t kSecondsPerDay = 86400;

// A string object rather than a literal, because messageTypeName returns a reference that must
// outlive the call.
const std::string kUnknownType = "unknown";

// The most entries a value can have: its maps are given that room at once.
constexpr size_t kMessageKeys = 34;
constexpr size_t kAttachmentKeys = 13;
constexpr size_t kPartyKeys = 4;

// A message counts as deleted when it is marked so, or when both its text and its meta text are
// empty. An attachment without words still has meta text and is therefore not deleted by the
// second test.
bool isDeleted(const UCC::UI::AMessage& message) {
  auto* team = dynamic_cast<const Team::TeamChatMessage*>(&message);
  return (team && team->deleted) || (message.text.empty() && message.metaText.empty());
}

// The guest id is compared too, so two guests whose authorUID is equal are still told apart. The
// own flag must also agree.
bool sameAuthor(const UCC::UI::AMessage& a, const UCC::UI::AMessage& b) {
  return a.authorUID == b.authorUID && a.guestId == b.guestId &&
         (a.flags & UCC::UI::AMessage::kOwn) == (b.flags & UCC::UI::AMessage::kOwn);
}

// The later message continues the earlier one's group: the earlier is a text
// message of the same author less than 300 s before (an earlier time, taken
// unsigned, never qualifies).
// The seconds since 1970 a message stands at: its stamp's, or the present
// for one not yet confirmed (its stamp is a placeholder far in the future).
uint32_t secondsOf(const UCC::UI::AMessage& message) {
  return message.isPending() ? static_cast<uint32_t>(std::time(nullptr)) : message.ts.high();
}

// Only the earlier message has to be a text; the later one may be of any kind. With the earlier at
// second 1000, a later one at 1299 continues it and one at 1300 does not. If the later stands at
// 990, the unsigned difference wraps to 4294967286 and fails the limit.
bool continues(const UCC::UI::AMessage& earlier, const UCC::UI::AMessage& later) {
  return sameAuthor(earlier, later) && earlier.kind == kTypeText &&
         secondsOf(later) - secondsOf(earlier) < kContinuationSeconds;
}

// Whole days since 1970, cut at midnight UTC: second 86399 lies in day 0 and second 86400 in day
// 1.
uint32_t dayOf(const UCC::UI::AMessage& message) { return secondsOf(message) / kSecondsPerDay; }

// Takes what follows the last dot, in lower case: "a.tar.GZ" gives "gz". Without a dot, or with
// the dot at the very end, the result is empty.
std::string lowerExtension(const std::string& text) {
  const size_t dot = text.rfind('.');
  if (dot == std::string::npos) return std::string();
  return Team::lowerCase(text.substr(dot + 1));
}

// The last path segment of a URL, without its query and fragment: the
// host's dots are no extension.
std::string urlFileName(const std::string& url) {
  // Query and fragment go first, since they may hold slashes and dots themselves. With neither
  // present, find_first_of gives npos and substr keeps the whole text.
  std::string path = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = path.find("://");
  if (scheme != std::string::npos) {
    // The search starts behind the three characters of "://", so it finds the slash that ends the
    // host. An address with a host alone leaves an empty path and so an empty name.
    const size_t slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? std::string() : path.substr(slash);
  }
  return path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
}

// A 64-bit count as a script number: an integer while it fits, else a
// floating-point number (exact up to 2^53).
uie::Value sizeValue(uint64_t size) {
  // 2147483647 still goes out as an integer; 2147483648 is the first size sent as a floating-point
  // number.
  if (size <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    return uie::Value(static_cast<int32_t>(size));
  return uie::Value(static_cast<double>(size));
}

// Translates the status stored in the message into the codes used for downloads, so that "status"
// has one set of numbers whichever source it comes from. Unlisted values become
// AttachmentStatusNone.
int32_t metaStatusCode(uint32_t status) {
  switch (status) {
    case UCC::UI::AttachmentMessage::kPending:
      return RemoteFile::AttachmentStatusServerPending;
    case UCC::UI::AttachmentMessage::kReady:
      return RemoteFile::AttachmentStatusReadyForDownload;
    case UCC::UI::AttachmentMessage::kFailed:
      return RemoteFile::AttachmentStatusFailed;
    default:
      return RemoteFile::AttachmentStatusNone;
  }
}

// An attachment item, and its "status" in *status.
uie::Value attachmentItem(const UCC::UI::AttachmentMessage::File& file, uint32_t index,
                          UCC::UI::AttachmentUploader* uploader, RemoteFile::IRemoteFileContainer* files,
                          int32_t* status) {
  // The cleaned name is used both for display and for finding the extension further down.
  const std::string name = RemoteFile::sanitizeFileName(file.name);
  uie::Value item = uie::Value::map(kAttachmentKeys);
  add(item, u"name", text(name));
  add(item, u"url", text(file.publishURI));
  add(item, u"size", sizeValue(file.size));
  add(item, u"sid", text(file.sid));

  // files may be null, and the attachment may not be known to the container; both end in a null
  // pointer, which the later steps test for.
  std::shared_ptr<RemoteFile::Attachment> known = files ? files->findAttachment(file.sid) : nullptr;
  std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail;
  // The three cases are tried in this order: an upload in progress wins over a record in the
  // container, and only a file with neither falls back to the path stored in the message.
  if (uploader) {
    // The sent count includes the file's preview; a finished file reads 1.
    double progress = 0;
    // A size of 0 skips the division and leaves the progress at 0. The cap at 1 is needed because
    // of the preview's bytes: 1200 sent for a file of 1000 would otherwise read 1.2.
    if (file.size) progress = std::min(1.0, static_cast<double>(uploader->uploadedBytes(index)) /
                                                static_cast<double>(file.size));
    add(item, u"progress", uie::Value(progress));
    add(item, u"state", uie::Value("uploading"));
  } else if (known) {
    add(item, u"path", text(known->filePath().string()));
    add(item, u"state", uie::Value("downloading"));
    add(item, u"progress", uie::Value(known->progress()));
    thumbnail = known->thumbnail();
  } else {
    if (!file.localPath.empty()) add(item, u"path", text(file.localPath));
    // -1 marks a file with no transfer to report, as opposed to 0 for one that has just begun. No
    // "state" key is written in this case.
    add(item, u"progress", uie::Value(-1));
  }
  // A new object each time: the page holds it as long as it shows the item.
  add(item, u"thumbnail", uie::Value::asset(new OM::PictureThumbnail(std::move(thumbnail))));

  // The file name decides the type; the address is consulted only when the name has no dot at all.
  // "report" published under a last segment "x.PDF" gives "pdf", while a name ending in a dot
  // gives an empty type.
  std::string type = lowerExtension(name);
  if (name.find('.') == std::string::npos) type = lowerExtension(urlFileName(file.publishURI));
  add(item, u"type", text(type));
  *status = known && known->state() != 0 ? known->state() : metaStatusCode(file.status);
  // The container's state takes precedence unless it is 0; then the status stored in the message
  // is used. buildMessageValue reads the same number back to see whether the server is still
  // working on a file.
  add(item, u"status", uie::Value(*status));
  // Why the last download failed, for the words beside the file.
  if (known && known->state() == RemoteFile::AttachmentStatusFailed) {
    // Indexed by the number of the failure, so the order must match that enumeration. Entry 0 has
    // no text and is skipped below.
    static const char* const kFailures[] = {nullptr, "disk-full", "not-writable", "not-available"};
    const auto failure = static_cast<size_t>(known->failure());
    // A failure number beyond the table adds no key instead of reading past its end.
    if (failure > 0 && failure < std::size(kFailures)) add(item, u"failure", uie::Value(kFailures[failure]));
  }
  // What the last save through the Save dialog did: the folder of the copy,
  // or why it was not made.
  if (known && !known->savedTo().empty()) add(item, u"saved_folder", text(known->savedTo().parent_path().string()));
  // Two words cover all save failures: a full disk has its own, and any other failure is reported
  // as "not-writable".
  if (known && known->saveFailure() != RemoteFile::DownloadFailure::None)
    add(item, u"save_failure",
        uie::Value(known->saveFailure() == RemoteFile::DownloadFailure::DiskFull ? "disk-full" : "not-writable"));
  return item;
}

// Parses the message's app meta on each call and gives one entry per link, in the parsed order. A
// message whose meta holds no links still gives a map, with an empty "urls" array.
uie::Value linkPreviews(const UCC::UI::AMessage& message, RemoteFile::IRemoteFileContainer* files) {
  UCC::UI::AppMetaMgr meta;
  meta.parse(message.appMeta);
  std::vector<uie::Value> urls;
  urls.reserve(meta.urls.size());
  for (const UCC::UI::AppMetaMgr::Link& link : meta.urls) {
    uie::Value entry = uie::Value::map(4);
    add(entry, u"url", text(link.url));
    std::string image = link.img;
    // The downloaded copy once it is there; its address until then.
    if (files)
      if (auto picture = files->findLinkPreviewImage(link.img);
          picture && picture->state == RemoteFile::RemoteFileRecord::StateReady && !picture->localPath.empty())
        image = picture->localPath;
    add(entry, u"img", text(image));
    add(entry, u"title", text(link.title));
    add(entry, u"description", text(link.description));
    urls.push_back(std::move(entry));
  }
  uie::Value data = uie::Value::map(1);
  add(data, u"urls", uie::Value::array(std::move(urls)));
  return data;
}

// Needs a non-null chat, which buildMessageValue has checked before calling. The author and time
// come from the parsed quote, while "text" is the alternative text of the quoting message itself.
uie::Value quoteOf(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  UCC::UI::QuoteMessage quote(message);
  uie::Value author = uie::Value::map(2);
  add(author, u"name", text(Team::quoteAuthorName(&quote, chat)));
  // An author without a user id is identified by the guest id instead.
  add(author, u"id", quote.authorUID ? uidText(quote.authorUID) : text(quote.authorGuestId));

  uie::Value value = uie::Value::map(5);
  add(value, u"timestamp", idText(quote.sentTS));
  add(value, u"seconds", idText(quote.sentTS >> 32));
  add(value, u"author", std::move(author));
  add(value, u"text", text(message->altText));
  // The quoted message is looked up by its time stamp in the chat's own history. If it is not
  // found there, "id" is an empty text, and the quote can still be shown without a target to jump
  // to.
  UCC::UI::AMessage* quoted = chat->messages().findMessage(UCC::MessageTS(quote.sentTS));
  add(value, u"id", quoted ? idText(quoted->localId) : uie::Value(std::u16string()));
  return value;
}

// Writes "reactions_applied" in any case, but "reactions" and "my_reaction" only when there is at
// least one reaction. When they are written, "my_reaction" is empty if the own user has not
// reacted.
void addReactions(uie::Value& value, const UCC::UI::AMessage& message, uint64_t ownUid) {
  add(value, u"reactions_applied", uie::Value(Team::TeamChat::hasReactions(&message)));
  const auto byCode = Team::TeamChat::reactionsByCode(&message);
  if (byCode.empty()) return;
  uie::Value reactions = uie::Value::map(byCode.size());
  std::string mine;
  char code[16];
  for (const auto& [reaction, users] : byCode) {
    // The key is the reaction's number in lower-case hexadecimal without a prefix: 0x1f44d becomes
    // "1f44d". Sixteen characters hold the eight digits of a 32-bit number and the terminator.
    std::snprintf(code, sizeof code, "%x", reaction);
    std::vector<uie::Value> ids;
    ids.reserve(users.size());
    for (uint64_t user : users) ids.push_back(uidText(user));
    add(reactions, std::u16string(code, code + std::char_traits<char>::length(code)), uie::Value::array(std::move(ids)));
    // If the own user stands under several reactions, the last one visited is kept.
    if (users.count(ownUid)) mine = code;
  }
  add(value, u"reactions", std::move(reactions));
  add(value, u"my_reaction", text(mine));
}

// Uploads are found by the message's full 64-bit stamp. Null means that there is no client or no
// upload for this message, and attachmentItem then looks at downloads.
UCC::UI::AttachmentUploader* uploaderOf(const UCC::UI::AMessage& message) {
  Team::TeamClient* client = Team::TeamClient::current();
  return client ? client->findUploader(message.ts.value) : nullptr;
}

}  // namespace

const std::string& messageTypeName(uint32_t type) {
  auto it = messageTypeNames.find(static_cast<int32_t>(type));
  // The limit of 4 applies even if the table holds further names, so larger types always read
  // "unknown". The end test comes first, because the iterator may only be read when something was
  // found.
  return it == messageTypeNames.end() || type > 4 ? kUnknownType : it->second;
}

uie::Value messageSenderToValue(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  uie::Value value = uie::Value::map(kPartyKeys);
  // Without a message the result is an empty map, not undefined, so the caller always gets a map.
  if (!message) return value;
  const bool guest = (message->flags & kFlagFromGuest) != 0;
  // A guest is identified by the guest id. Anyone else goes by user id, with 0 written as an empty
  // text and not as a number.
  if (guest) add(value, u"id", text(message->guestId));
  else add(value, u"id", message->authorUID ? uidText(message->authorUID) : uie::Value(std::u16string()));
  add(value, u"name", text(Team::messageAuthorName(message, chat)));
  add(value, u"guest", uie::Value(guest));
  add(value, u"type", uie::Value(chat && chat->isSms() ? "phone" : ""));
  return value;
}

uie::Value messageReceiverToValue(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  uie::Value value = uie::Value::map(kPartyKeys);
  if (!message) return value;
  const bool guest = (message->flags & kFlagToGuest) != 0;
  const uint64_t uid = message->receiverUid;
  // The same choice as for the sender: guest id for a guest, user id otherwise, and an empty text
  // when there is neither.
  std::string id = guest ? message->guestId : (uid ? Team::uidToString(uid) : "");
  std::string name;
  // Each source is asked only while the name is still empty: the guest's name, the participant of
  // this chat, the general display name if there is a user id, and last the receiver text stored
  // in the message.
  if (guest) name = Team::guestName(chat, message->guestId);
  if (name.empty()) name = Team::participantName(chat, uid);
  if (name.empty() && uid) name = Team::userDisplayName(uid);
  if (name.empty()) name = message->receiverText;
  add(value, u"id", text(id));
  add(value, u"name", nameText(name));
  add(value, u"guest", uie::Value(guest));
  add(value, u"type", uie::Value(chat && chat->isSms() ? "phone" : ""));
  return value;
}

uie::Value callMessageInfoToValue(Team::TeamChat* chat, UCC::UI::AMessage* message) {
  if (!message) return {};
  if (message->kind != kTypeCall && message->metaKind != UCC::UI::AMetaMessage::kTCC) return {};
  std::string base, player;
  // Without preferences both addresses stay empty and the record is still parsed with them.
  if (Controllers::Preferences* prefs = Application::App::getPreferences()) {
    base = prefs->presence.recording.base_url;
    player = prefs->presence.recording.player_url;
  }
  // An end-of-call entry is answered here with the fixed status 3 and an empty "from". Its
  // duration is taken from the linked message, and stays 0 if there is no link.
  if (message->kind == kTypeCall) {
    int32_t duration = 0;
    if (message->link) duration = static_cast<int32_t>(UCC::UI::TCCCallMessage(message->link, base, player).duration());
    uie::Value value = uie::Value::map(3);
    add(value, u"status", uie::Value(3));
    add(value, u"from", uie::Value(""));
    add(value, u"duration", uie::Value(duration));
    return value;
  }
  if (message->metaKind != UCC::UI::AMetaMessage::kTCC) return {};

  UCC::UI::TCCCallMessage record(message, base, player);
  uie::Value value = uie::Value::map(4);
  uie::Value recordings = uie::Value::array();
  for (const UCC::UI::TCCCallMessage::Part& part : record.parts) {
    uie::Value entry = uie::Value::map(7);
    add(entry, u"conference_id", text(Team::idToString(part.id)));
    add(entry, u"base_url", text(part.recordingLink));
    add(entry, u"player_url", text(part.playerLink));
    // The companion files are addressed by appending a fixed ending to the recording's link. The
    // text is only composed here; nothing checks that such a file exists.
    add(entry, u"summary", text(part.recordingLink + ".summary.xml"));
    add(entry, u"wave_form", text(part.recordingLink + ".jpg"));
    add(entry, u"preview", text(part.recordingLink + ".png"));
    add(entry, u"thumbs", text(part.recordingLink + ".thumb.png"));
    recordings.append(std::move(entry));
  }
  add(value, u"recordings", std::move(recordings));

  const bool own = (message->flags & UCC::UI::AMessage::kOwn) != 0;
  int32_t status = 0;
  bool namesAuthor = false;
  // Narrows the record to the number the page shows. 0 stays for a status not listed here and
  // means that no status is written.
  switch (record.status) {
    case UCC::UI::TCCCallMessage::kFailed:
      status = 1;
      break;
    case UCC::UI::TCCCallMessage::kLive:
      status = 2;
      break;
    case UCC::UI::TCCCallMessage::kFinished:
    case UCC::UI::TCCCallMessage::kMoved:
      status = 4;
      // Records below version 2 stop at 4. From version 2 on, userState, endReason and the own
      // flag refine it: userState 2 on an own message gives 8 for kUnanswered and 6 for kRejected,
      // while the same record on someone else's message stays at 4.
      if (record.version < 2) break;
      if (record.userState == 1) {
        status = own ? 6 : 7;
        namesAuthor = true;
      } else if (record.userState == 2 && own && record.endReason == UCC::UI::TCCCallMessage::kRejected) {
        status = 6;
      } else if (record.userState == 2 && own && record.endReason == UCC::UI::TCCCallMessage::kUnanswered) {
        status = 8;
      } else if (record.userState == 4) {
        status = 5;
        namesAuthor = true;
      }
      break;
    default:
      break;
  }
  // A linked message turns a plain finished status back into the live one. This has to come before
  // the duration is worked out, which is then 0; the refined statuses 5 to 8 are left alone.
  if (message->link && status == 4) status = 2;
  // The map with "recordings" is returned, not undefined, so buildMessageValue still treats the
  // message as a call.
  if (status == 0) return value;
  const int32_t duration = status == 4 ? static_cast<int32_t>(record.duration()) : 0;
  std::string from;
  // The author is named only for the statuses that ask for it, and only outside private chats.
  // Otherwise "from" is present but empty.
  if (namesAuthor && chat && !chat->isPrivate() && message->authorUID) from = Team::uidToString(message->authorUID);
  add(value, u"status", uie::Value(status));
  add(value, u"from", text(from));
  add(value, u"duration", uie::Value(duration));
  return value;
}

uie::Value buildMessageValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, uint64_t ownUid,
                             bool newestFirst, UCC::UI::ChatMessagesManager* shownIn) {
  // The cast also fails for a null message, so everything below may use both pointers without
  // further tests.
  if (!chat || !dynamic_cast<Team::TeamChatMessage*>(message)) return {};
  const bool deleted = isDeleted(*message);
  const bool confirmed = !message->isPending();
  const bool sms = chat->isSms();
  UCC::UI::ChatMessagesManager& messages = chat->messages();
  RemoteFile::IRemoteFileContainer* files = Application::App::getRemoteFileContainer();

  uie::Value value = uie::Value::map(kMessageKeys);
  add(value, u"chatId", text(Team::chatIdToString(chat->id())));
  add(value, u"id", idText(message->localId));
  add(value, u"text", text(message->text));
  add(value, u"userData", text(message->userData));
  add(value, u"from", message->authorUID ? uidText(message->authorUID) : uie::Value(std::u16string()));
  add(value, u"receiver", messageReceiverToValue(chat, message));
  add(value, u"mine", uie::Value((message->flags & UCC::UI::AMessage::kOwn) != 0));
  add(value, u"loaded", uie::Value(loaded));
  if (confirmed) {
    // The pages take dates as milliseconds since 1970.
    add(value, u"date", uie::Value::date(static_cast<int64_t>(message->ts.high()) * 1000));
    // Widened to 64 bits before the multiplication: 1700000000 seconds times 1000 would not fit in
    // 32 bits. The key is written for every confirmed message, edited or not.
    add(value, u"editDate", uie::Value::date(static_cast<int64_t>(message->editTs.high()) * 1000));
  } else {
    add(value, u"pending", uie::Value(true));
    // Not connected to the chat server: it waits to be sent until the
    // connection is back.
    auto team = Application::App::getTeamChatController();
    if (team && !team->connected()) add(value, u"waiting", uie::Value(true));
  }

  bool newDay = false;
  bool continuation = false;
  // Only the neighbours come from shownIn. Unread state and quoted messages are still taken from
  // the chat's own history.
  UCC::UI::ChatMessagesManager& shown = shownIn ? *shownIn : messages;
  if (!newestFirst) {
    UCC::UI::AMessage* previous = shown.older(message);
    // A message without an older neighbour opens a new day. Testing newDay before the continuation
    // also keeps the null neighbour from being read. Messages at seconds 86390 and 86410 are only
    // 20 s apart but fall in days 0 and 1, so the second starts a day and does not continue the
    // first.
    newDay = !previous || dayOf(*previous) < dayOf(*message);
    continuation = !newDay && continues(*previous, *message);
  } else {
    UCC::UI::AMessage* next = shown.newer(message);
    // A deleted newer neighbour counts as none, so the message is then marked as a new day and not
    // grouped. The other direction makes no such exception.
    if (next && isDeleted(*next)) next = nullptr;
    newDay = !next || dayOf(*message) < dayOf(*next);
    // The roles are swapped here: the flag sits on the older message and says that the newer one
    // continues it.
    continuation = !newDay && continues(*message, *next);
  }
  if (continuation) add(value, u"isContinuation", uie::Value(true));
  add(value, u"isNewDay", uie::Value(newDay));

  add(value, u"private", uie::Value((message->flags & kFlagPrivate) != 0));
  add(value, u"guest", uie::Value((message->flags & (kFlagFromGuest | kFlagToGuest)) != 0));
  add(value, u"group", uie::Value(chat->info().type != 1));
  add(value, u"type", text(messageTypeName(message->kind)));
  add(value, u"hasUnread", uie::Value(messages.hasUnread()));
  add(value, u"timestamp", idText(message->ts.value));
  if (!message->altText.empty()) add(value, u"alt_text", text(message->altText));

  const Controllers::Preferences* prefs = Application::App::getPreferences();
  // Without preferences, link previews are shown.
  const bool showPreviews = !prefs || prefs->presence.settings.show_link_previews;
  if (showPreviews && !deleted && !message->appMeta.empty())
    add(value, u"links_preview_data", linkPreviews(*message, files));

  const bool hasMeta = !message->metaText.empty();
  if (hasMeta && message->metaKind == UCC::UI::AMetaMessage::kQuote) add(value, u"quote", quoteOf(chat, message));

  bool serverPending = false;
  const bool withFiles = hasMeta && message->metaKind == UCC::UI::AMetaMessage::kAttachment;
  if (withFiles) {
    UCC::UI::AttachmentMessage attachment(message);
    UCC::UI::AttachmentUploader* uploader = uploaderOf(*message);
    std::vector<uie::Value> items;
    items.reserve(attachment.files.size());
    for (uint32_t i = 0; i < attachment.files.size(); ++i) {
      int32_t status = 0;
      items.push_back(attachmentItem(attachment.files[i], i, uploader, files, &status));
      // One file still pending on the server is enough to make the whole message pending.
      serverPending |= status == RemoteFile::AttachmentStatusServerPending;
    }
    add(value, u"attachments", uie::Value::array(std::move(items)));
  }

  // The first match wins: an unconfirmed message is "new" whatever its files say, and a pending
  // file outranks deletion. A message with attachments is never called "edited", even with a later
  // edit stamp. An empty status is the ordinary case.
  std::string status;
  if (!confirmed)
    status = "new";
  else if (serverPending)
    status = "pending";
  else if (deleted)
    status = "deleted";
  else if (message->editTs.value > message->ts.value && !withFiles)
    status = "edited";
  add(value, u"status", text(status));
  add(value, u"isSMS", uie::Value(sms));
  add(value, u"mdsCode", text(message->mdsCode));
  add(value, u"mdsInfo", text(message->mdsInfo));
  // Replaces the status chosen above, so it must stay after that choice. The first code has to
  // match exactly; "BLOCKED" may stand anywhere in the code. Other chats keep their status
  // whatever the code is.
  if (sms && (message->mdsCode == "FAILED:SENT" || message->mdsCode.find("BLOCKED") != std::string::npos))
    value.set("status", uie::Value("delivery-failure"));
  // Compares whole stamps, low half included, so messages of the same second are still told apart.
  // The message exactly at the mark counts as read.
  add(value, u"read", uie::Value(message->ts.value <= chat->peersReadMark().first.value));
  add(value, u"sender", messageSenderToValue(chat, message));
  add(value, u"file", uie::Value(message->metaKind == UCC::UI::AMetaMessage::kAttachment));

  uie::Value call = callMessageInfoToValue(chat, message);
  if (!call.isUndefined()) {
    add(value, u"call_info", std::move(call));
    // A message that carries a conference-call record may be of another kind, such as text; its
    // "type" is changed so that the page shows it as a call.
    value.set("type", text(messageTypeName(kTypeCall)));
  }
  // For a deleted message even "reactions_applied" is missing.
  if (!deleted) addReactions(value, *message, ownUid);
  return value;
}

bool isDeletedMessage(const UCC::UI::AMessage& message) { return isDeleted(message); }

// Leaves shownIn null, so the grouping uses the chat's history. A list with other neighbours has
// to call buildMessageValue itself.
uie::Value messageToValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool newestFirst) {
  uint64_t own = 0;
  if (auto controller = Application::App::getTeamChatController())
    if (Team::TeamClient* client = controller->teamClient()) own = client->myUID();
  return buildMessageValue(chat, message, loaded, own, newestFirst);
}

// Keeps the order and the number of elements; each is converted with toUtf8(), and none is
// filtered out.
std::vector<std::string> valueToStringList(const uie::Value& value) {
  std::vector<std::string> out;
  if (!value.isArray()) return out;
  out.reserve(value.length());
  for (size_t i = 0; i < value.length(); ++i) out.push_back(value.at(i).toUtf8());
  return out;
}

void installChatValues() {
  // The functions are matched by position, so this order must follow the members of the builder
  // that Team declares.
  Team::setChatValueBuilder({&chatToValue, &userToValue, &messageToValue, &searchKindToText});
}

void showMessageTooLongNotice() {
  async::defer([] {
    // The screen is looked up when the task runs, not when it is queued, because it may have gone
    // by then. In that case the notice is dropped.
    auto screen = Screen::screenControl();
    if (!screen) return;
    Screen::ModalBox box(I18n::translate("The text entered exceeds the maximum length. The message won't be sent."),
                         "Quorvane", Screen::CommonBoxType::ok, 0, nullptr);
    screen->showModalBox(box);
  });
}

}  // namespace OM
