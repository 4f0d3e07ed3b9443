/*
 * Builds the root object from which the pages reach the other script objects, and answers a few
 * requests itself: paths, addresses, remote files, GUIDs and file sizes. The application installs
 * its accessors with setScriptOMSources(), and they are kept in one process-wide struct. Reading a
 * property makes the child object with the controller its accessor gives at that moment, and the
 * root then holds that object. For this reason the sources have to be set before a page first
 * reads a property that depends on them. The factory at the end creates the root and tells it when
 * a meeting has ended.
 */
#include "om/scriptom/ScriptOM.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <utility>

#include "common/Logger.h"
#include "om/account/Account.h"
#include "om/attachments/FetchAttachmentResult.h"
#include "om/chats/Chats.h"
#include "om/checkconnection/CheckConnection.h"
#include "om/contacts/Contacts.h"
#include "om/devices/AudioDevices.h"
#include "om/devices/VideoDevices.h"
#include "om/devices/VirtualBackground.h"
#include "om/i18n/I18n.h"
#include "om/meeting/Meeting.h"
#include "meeting/attendee/ConferenceServices.h"
#include "om/meeting/MeetingVideo.h"
#include "om/phone/Phone.h"
#include "om/reportissue/ReportIssue.h"
#include "om/screen/Screen.h"
#include "om/settings/Settings.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "teamchat/ChatUtils.h"
#include "ui/SciterUIHost.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"

namespace OM {
namespace {

// Created on first use, so it does not depend on the order in which static objects in other source
// files are initialised. Until it is filled, its accessors may be empty, which is why the readers
// below test them.
ScriptOMSources& sources() {
  static ScriptOMSources s;
  return s;
}

// An accessor that was not installed gives the default of its own return type, such as a null
// pointer or an empty string. Calling an empty std::function would throw std::bad_function_call
// instead.
template <class F>
auto take(const F& accessor) -> decltype(accessor()) {
  if (!accessor) return {};
  return accessor();
}

// Makes the object on the first read and keeps it; every read answers the
// object held.
template <class T, class Make>
uie::Value held(uie::AssetHolder<T>& holder, Make make) {
  // make() runs only while the holder is empty, so the controller found on the first read stays
  // with the object. Replacing the sources later does not change objects already made.
  if (!holder) holder.reset(make());
  return uie::Value::asset(holder.get());
}

}  // namespace

// Replaces the whole set at once; an accessor left empty in the new set does not keep its former
// value.
void setScriptOMSources(ScriptOMSources s) { sources() = std::move(s); }

std::string scriptCobrandStyle() { return sources().cobrandStyle ? sources().cobrandStyle() : std::string(); }

std::shared_ptr<::Controllers::IAccount> scriptAccount() {
  return sources().accountController ? sources().accountController() : nullptr;
}

const char* buildBrand() { return "qrv"; }

ScriptOM::ScriptOM() { LOG_EVT("[om] ScriptOM ctor: %p", static_cast<void*>(this)); }

// Releases the child objects in a fixed order, with the screen object last, rather than leaving it
// to the order of the members. A holder that was never filled is reset without effect.
ScriptOM::~ScriptOM() {
  account_.reset(nullptr);
  checkConnection_.reset(nullptr);
  i18n_.reset(nullptr);
  contacts_.reset(nullptr);
  phone_.reset(nullptr);
  reportIssue_.reset(nullptr);
  virtualBackground_.reset(nullptr);
  videoDevices_.reset(nullptr);
  audioDevices_.reset(nullptr);
  settings_.reset(nullptr);
  chats_.reset(nullptr);
  meeting_.reset(nullptr);
  screen_.reset(nullptr);
  LOG_EVT("[om] ScriptOM dtor: %p", static_cast<void*>(this));
}

uie::Value ScriptOM::screen() {
  return held(screen_, [] { return new Screen(take(sources().screenController)); });
}
uie::Value ScriptOM::meeting() {
  return held(meeting_, [] { return new Meeting(take(sources().meetingController)); });
}
uie::Value ScriptOM::chats() {
  return held(chats_, [] { return new Chats(take(sources().teamChatController)); });
}
uie::Value ScriptOM::settings() {
  return held(settings_, [] { return new Settings(take(sources().settingsController)); });
}
uie::Value ScriptOM::audioDevices() {
  return held(audioDevices_,
              [] { return new AudioDevices(take(sources().audioDevicesController)); });
}
uie::Value ScriptOM::videoDevices() {
  return held(videoDevices_,
              [] { return new VideoDevices(take(sources().videoDevicesController)); });
}
uie::Value ScriptOM::virtualBackground() {
  return held(virtualBackground_, [] {
    return new VirtualBackground(take(sources().virtualBackgroundController));
  });
}
uie::Value ScriptOM::reportIssue() {
  return held(reportIssue_,
              [] { return new ReportIssue(take(sources().reportIssueController)); });
}
// Takes no controller from the sources, like the account object below.
uie::Value ScriptOM::phone() {
  return held(phone_, [] { return new Phone; });
}
// Needs two controllers, and either may be null if its accessor is not installed.
uie::Value ScriptOM::contacts() {
  return held(contacts_, [] {
    return new Contacts(take(sources().contactsController), take(sources().teamChatController));
  });
}
uie::Value ScriptOM::i18n() {
  return held(i18n_, [] {
    // Read at each call: the object outlives switches of language and meeting.
    I18n::Sources s;
    s.language = [] { return take(sources().language); };
    s.rtl = [] { return take(sources().rightToLeft); };
    s.systemLanguage = [] { return take(sources().systemLanguage); };
    s.localUserIsHost = [] { return take(sources().localUserIsHost); };
    return new I18n(std::move(s));
  });
}
uie::Value ScriptOM::checkConnection() {
  return held(checkConnection_,
              [] { return new CheckConnection(take(sources().checkConnectionController)); });
}
uie::Value ScriptOM::account() {
  return held(account_, [] { return new Account; });
}

std::string ScriptOM::appName() { return "Quorvane"; }

std::string ScriptOM::appTag() { return buildBrand(); }

// Without an accessor the keys are still set, with the values of a default AppFolders, so a page
// finds the same members either way.
uie::Value ScriptOM::appPaths() {
  const AppFolders f = sources().appPaths ? sources().appPaths() : AppFolders{};
  uie::Value v;
  v.set("downloads", uie::Value(f.downloads));
  v.set("avatars", uie::Value(f.avatars));
  v.set("voicemails", uie::Value(f.voicemails));
  v.set("resources", uie::Value(f.resources));
  v.set("ringtones", uie::Value(f.ringtones));
  v.set("attachments", uie::Value(f.attachments));
  v.set("ready", uie::Value(f.ready));
  return v;
}

uie::Value ScriptOM::url() {
  uie::Value v;
  v.set("app_store", uie::Value(take(sources().appStoreUrl)));
  v.set("google_play", uie::Value(take(sources().googlePlayUrl)));
  return v;
}

// "type_id" selects the kind of record and "object_id" names it. An unknown type, a missing
// manager and a record that is not found all end as undefined, so a page has one case to test.
uie::Value ScriptOM::fetchData(uie::Value request) {
  const std::string type = uie::FromValue<std::string>::convert(request.getOr("type_id"));
  const std::string id = uie::FromValue<std::string>::convert(request.getOr("object_id"));
  // Attachments and avatars come from the records the remote-file manager
  // keeps; it makes no attachment record for an id it has not seen, and
  // none for the user id 0. An avatar is read as it stands: the pages ask
  // again when the user changes ("chat-user-change").
  if (type == "avatar") {
    ::RemoteFile::IRemoteFileContainer* files = take(sources().remoteFiles);
    const uint64_t userId = Team::toId(id);
    // Both tests come before the lookup: without a manager there is nothing to ask, and the id 0
    // must not reach avatar().
    std::shared_ptr<::RemoteFile::AvatarFile> record = files && userId ? files->avatar(userId) : nullptr;
    if (!record) return uie::Value();
    auto avatar = std::make_shared<::Meeting::Attendee::Avatar>();
    avatar->userId = userId;
    avatar->state = record->state;
    // The path is filled in only for a finished file, so a page that gets any other state has no
    // path to load. State and path are copied here and do not follow the record afterwards.
    if (record->state == ::RemoteFile::RemoteFileRecord::StateReady) avatar->path = record->localPathUtf8;
    // The record is moved into the result last, after its state and path have been read; the local
    // pointer is empty from then on.
    return uie::Value::asset(new FetchResult(std::move(avatar), std::move(record)));
  }
  if (type == "attachment") {
    ::RemoteFile::IRemoteFileContainer* files = take(sources().remoteFiles);
    // Only looks up a record. When there is none, control falls through to the undefined at the
    // end.
    std::shared_ptr<::RemoteFile::Attachment> record = files ? files->findAttachment(id) : nullptr;
    if (record) return uie::Value::asset(new FetchAttachmentResult(std::move(record)));
  }
  return uie::Value();
}

// Makes a random (version 4) UUID in lower-case text form from sixteen bytes of the kernel's
// random source. It throws if that source fails, so no identifier is made from a partly filled
// buffer.
std::string ScriptOM::generateGUID() {
  uint8_t b[16];
  size_t got = 0;
  // getrandom() may return fewer bytes than asked for. If the first call gives 10, the next asks
  // for the remaining 6 at b + 10.
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      // A signal interrupted the call before it gave any bytes; got is unchanged, so the same
      // request is repeated.
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom");
    }
    got += static_cast<size_t>(n);
  }
  // Keeps the low four bits and sets the high four to the version: 0xAB becomes 0x4B, so the third
  // group starts with 4.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  // Sets the top two bits to binary 10, the standard variant: 0xFF becomes 0xBF. The fourth group
  // therefore starts with 8, 9, a or b.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the closing zero make 37.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return text;
}

int32_t ScriptOM::getFileSize(uie::Value file) {
  // Pages name files only by what a file dialog gave them: a path a page
  // made up (or an injected script chose) reaches nothing.
  const std::optional<std::string> path =
      file.isString() ? uie::files::pathOf(file.toUtf8()) : std::nullopt;
  if (!path) throw std::runtime_error("not a file the user chose");
  // Throws the file-system error, whose text the script sees.
  const uintmax_t size = std::filesystem::file_size(std::filesystem::path(*path));
  // The script gets a 32-bit number. 2147483647 bytes is the largest size reported; one byte more
  // gives -1 instead of a wrapped value. The comparison is made in the wide type, before the cast.
  if (size > static_cast<uintmax_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(size);
}

const uie::Passport* ScriptOM::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<ScriptOM>("ScriptOM")
                                     .method<&ScriptOM::fetchData>("fetchData")
                                     .method<&ScriptOM::generateGUID>("generateGUID")
                                     .method<&ScriptOM::getFileSize>("getFileSize")
                                     .property<&ScriptOM::screen>("screen")
                                     .property<&ScriptOM::meeting>("meeting")
                                     .property<&ScriptOM::chats>("chats")
                                     .property<&ScriptOM::settings>("settings")
                                     .property<&ScriptOM::audioDevices>("audioDevices")
                                     .property<&ScriptOM::videoDevices>("videoDevices")
                                     .property<&ScriptOM::virtualBackground>("virtualBackground")
                                     .property<&ScriptOM::reportIssue>("reportIssue")
                                     .property<&ScriptOM::appName>("appName")
                                     .property<&ScriptOM::appPaths>("appPaths")
                                     .property<&ScriptOM::appTag>("appTag")
                                     .property<&ScriptOM::phone>("phone")
                                     .property<&ScriptOM::contacts>("contacts")
                                     .property<&ScriptOM::url>("url")
                                     .property<&ScriptOM::i18n>("i18n")
                                     .property<&ScriptOM::checkConnection>("checkConnection")
                                     .property<&ScriptOM::account>("account")
                                     .build();
  return &p;
}

// Neither function captures anything, so the factory can be copied and kept freely. make() returns
// a bare pointer to a new root on each call. meetingEnded() casts the asset back without a check,
// so it must be given only a root that came from make().
Controllers::ScriptRootFactory scriptRootFactory() {
  Controllers::ScriptRootFactory factory;
  factory.make = []() -> uie::som_asset_t* { return new ScriptOM; };
  factory.meetingEnded = [](uie::som_asset_t* root) {
    auto* om = static_cast<ScriptOM*>(root);
    // There may be no meeting object, and then there is nothing to drop. Otherwise the object
    // itself stays, and only its conference objects are dropped.
    if (om->meetingObject()) om->meetingObject()->dropConferenceObjects();
  };
  return factory;
}

}  // namespace OM
