// The root script object: the engine's global asset, seen by every page as
// "ScriptOM". It makes each top-level script object on its first read and
// hands the same object to every later read, from every window, for as long
// as it lives; it also answers the product's name and tag, the application's
// folders, the companion app's store links, fresh GUIDs and file sizes.
//
// Threading: UI thread, like every script object. The UI host makes it and
// holds one reference; scripts may hold more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Screen {
class ScreenController;
}
namespace Meeting {
class MeetingController;
}
namespace Controllers {
class IAccount;
struct ScriptRootFactory;
class TeamChatController;
}
namespace Settings {
class SettingsController;
}
namespace Audio {
class AudioDevicesController;
}
namespace Video {
class VideoDevicesController;
class VirtualBackgroundController;
}
namespace Tools {
class ReportIssueController;
}
namespace Contacts {
class ContactsController;
}
namespace CheckConnection {
class CheckConnectionController;
}
namespace RemoteFile {
class IRemoteFileContainer;
}

namespace OM {

class Screen;
class Meeting;
class Chats;
class Settings;
class AudioDevices;
class VideoDevices;
class VirtualBackground;
class ReportIssue;
class Phone;
class Contacts;
class I18n;
class CheckConnection;
class Account;

// The application's folders as "appPaths" shows them (UTF-8 paths; empty
// while not known). ready is set once the folders have been prepared.
struct AppFolders {
  std::string downloads;
  std::string avatars;
  std::string voicemails;
  std::string resources;
  std::string ringtones;
  std::string attachments;
  bool ready = false;
};

// Where the root takes what it shows: the application object fills these
// when it has made its controllers and empties them at its end. An empty
// entry gives an empty controller (its object then answers neutral values),
// empty folders or empty links.
struct ScriptOMSources {
  std::function<std::shared_ptr<::Screen::ScreenController>()> screenController;
  std::function<std::shared_ptr<::Meeting::MeetingController>()> meetingController;
  std::function<std::shared_ptr<::Controllers::TeamChatController>()> teamChatController;
  // Looked up at every call of the account object.
  std::function<std::shared_ptr<::Controllers::IAccount>()> accountController;
  std::function<std::shared_ptr<::Settings::SettingsController>()> settingsController;
  std::function<std::shared_ptr<::Audio::AudioDevicesController>()> audioDevicesController;
  std::function<std::shared_ptr<::Video::VideoDevicesController>()> videoDevicesController;
  std::function<std::shared_ptr<::Video::VirtualBackgroundController>()>
      virtualBackgroundController;
  std::function<std::shared_ptr<::Tools::ReportIssueController>()> reportIssueController;
  std::function<std::shared_ptr<::Contacts::ContactsController>()> contactsController;
  std::function<std::shared_ptr<::CheckConnection::CheckConnectionController>()>
      checkConnectionController;
  std::function<AppFolders()> appPaths;
  // The companion mobile app's pages in the two stores (settings).
  std::function<std::string()> appStoreUrl;
  std::function<std::string()> googlePlayUrl;
  // The language as the localisation controller holds it, its direction, the
  // system's language, and whether the local user hosts the running conference.
  std::function<std::string()> language;
  std::function<bool()> rightToLeft;
  std::function<std::string()> systemLanguage;
  std::function<bool()> localUserIsHost;
  // The remote-file manager: attachments for "fetchData".
  std::function<::RemoteFile::IRemoteFileContainer*()> remoteFiles;
  // The path of the cobranded style sheet; empty without a brand's package.
  std::function<std::string()> cobrandStyle;
};
void setScriptOMSources(ScriptOMSources sources);
// The account controller of the sources, empty without one.
std::shared_ptr<::Controllers::IAccount> scriptAccount();
// The cobranded style sheet of the sources, empty without one.
std::string scriptCobrandStyle();
// The build's brand tag ("qrv" for the main brand).
const char* buildBrand();

class ScriptOM : public sciter::om::asset<ScriptOM> {
 public:
  ScriptOM();

  // Properties.
  uie::Value screen();
  uie::Value meeting();
  uie::Value chats();
  uie::Value settings();
  uie::Value audioDevices();
  uie::Value videoDevices();
  uie::Value virtualBackground();
  uie::Value reportIssue();
  std::string appName();
  uie::Value appPaths();
  std::string appTag();
  uie::Value phone();
  uie::Value contacts();
  uie::Value url();
  uie::Value i18n();
  uie::Value checkConnection();
  uie::Value account();

  // Methods.
  uie::Value fetchData(uie::Value request);
  std::string generateGUID();
  // file: a token of a file the user chose (see ui/engine/FileTokens.h);
  // any other value, a path among them, is refused.
  int32_t getFileSize(uie::Value file);

  // The meeting object if a page has read it, for the UI host's clean-up at
  // the end of a meeting; null otherwise.
  Meeting* meetingObject() const { return meeting_.get(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ScriptOM() override;

 private:
  // Declaration order matters: the destructor releases them in reverse.
  uie::AssetHolder<Screen> screen_;
  uie::AssetHolder<Meeting> meeting_;
  uie::AssetHolder<Chats> chats_;
  uie::AssetHolder<Settings> settings_;
  uie::AssetHolder<AudioDevices> audioDevices_;
  uie::AssetHolder<VideoDevices> videoDevices_;
  uie::AssetHolder<VirtualBackground> virtualBackground_;
  uie::AssetHolder<ReportIssue> reportIssue_;
  uie::AssetHolder<Phone> phone_;
  uie::AssetHolder<Contacts> contacts_;
  uie::AssetHolder<I18n> i18n_;
  uie::AssetHolder<CheckConnection> checkConnection_;
  uie::AssetHolder<Account> account_;
};

// The UI host's factory of this root (ui/SciterUIHost.h).
Controllers::ScriptRootFactory scriptRootFactory();

}  // namespace OM

using OM::ScriptOM;
