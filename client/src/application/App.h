// The one application object in full: on top of the controller registry
// (registry/AppRegistry.h, all that the controllers see of it) it makes
// the UI host and every controller, applies the single-instance rule and
// carries the program through init, start, the message loop, stop and
// finalize.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "registry/AppRegistry.h"
#include "ipc/ForwardedCommandLines.h"
#include "ipc/UniqueInstance.h"
#include "ipc/UniqueInstanceListener.h"

namespace tb::capture {
class ScreenCapture;
}
namespace Controllers {
class SciterUIHost;
}

namespace Application {

// Thread: the UI thread runs everything here except onInstanceMessage, which
// runs on the single-instance channel's worker and only posts the text.
// instance() may first be called on any thread.
class Program : public App, public IPC::UniqueInstance, public IPC::UniqueInstanceListener {
 public:
  // The instance name: the single-instance lock and queue are named after it.
  static constexpr const char* kInstanceName = "QRV_7f27c00c-ac56-4914-98cf-ff2d6a804fa6";

  // The application object (App::instance()), built on first use in its
  // Linux form.
  static Program& instance();

  ~Program() override;

  // init; start, and when it succeeds the loop and stop; finalize. Answers 0.
  int run(std::function<int()> messageLoop);

  bool isPrimaryInstance() override;
  void init() override;
  void finalize() override;
  void close(bool flag, bool restart) override;
  // The close of a program ended from outside (a termination signal): a
  // running meeting is left without a question, as no one may be there to
  // answer it.
  void closeUnattended();
  // The exit starts (a close, or a leave that ends in one): waiting command
  // lines are dropped, later ones turned away, open dialogs closed. Or the
  // user kept the meeting that leave was to end: the program goes on.
  void exitStarting();
  void closeCalledOff();
  bool isClosing() const override { return closing_; }
  bool start() override;
  bool stop() override;
  void setProxy(const std::string& proxy) override;
  // The proxy for the configuration server ("address:port", empty for none),
  // from the user's preference or the desktop's settings.
  static std::string configServerProxy();
  void setCaptureMethod(const std::string& method) override;
  tb::capture::SILConfig* getSharedItemsConfig(bool current, int monitor) override;
  Utils::Version getVersion() const override { return version_; }
  std::vector<std::string> getCommandLine() const override;
  std::shared_ptr<void> reserved() const override { return {}; }
  virtual std::string instanceName() const { return kInstanceName; }

  void onInstanceMessage(const std::string& text, const IPC::Answer& answer) override;
  void handleInstanceMessage(const std::string& text, const IPC::Answer& answer);
  void onStarted();
  // Ends the message loop; with restart also starts the program again.
  void quit(bool restart);

  static std::string joinArguments(const std::vector<std::string>& arguments);

  // What the process should exit with: non-zero when a later instance could
  // not hand its command line over.
  int exitCode() const { return exitCode_; }

 protected:
  Program();

  // close, its running meeting left without a question when unattended.
  void close(bool flag, bool restart, bool unattended);
  // Ends the dialogs the front end shows in loops of their own (file
  // choosers) as if the user had cancelled them.
  virtual void closeDialogs() {}

  // The registry's work: createControllers and destroyControllers.
  void fillControllers() override;
  void emptyControllers() override;
  void dataFoldersChanged() override;
  ::Controllers::Preferences* preferencesOf(::Controllers::PreferencesController& controller) override;
  void savePreferencesOf(::Controllers::PreferencesController& controller) override;
  RemoteFile::IRemoteFileContainer* remoteFileContainerOf(RemoteFile::RemoteFileManager& manager) override;
  RemoteFile::IDownloadStatus* downloadStatusOf(RemoteFile::RemoteFileManager& manager) override;
  Streams::IStreamsController* streamsOf(Streams::StreamsController& controller) override;
  std::shared_ptr<Phone::PhoneClient> phoneClientOf(Phone::PhoneController& controller) override;
  std::shared_ptr<Meeting::BroadcasterController> broadcasterOf(Meeting::MeetingController& controller) override;
  int32_t meetingStateOf(Meeting::MeetingController& controller) override;
  std::shared_ptr<Meeting::IMeetingController> meetingControllerOf(Meeting::MeetingController& controller) override;
  phone_contacts::PhoneContacts* phoneContactsOf(Contacts::ContactsController& controller) override;
  Team::InviteClient* inviteClientOf(::Controllers::TeamChatController& controller) override;

  // Points the UI's registries (window registry, script root, UI host
  // signals) at the controllers just made.
  void connectUI(::Controllers::SciterUIHost& host);

  Utils::Version version_;
  std::map<int, tb::capture::SILConfig*> sharedItems_;  // owned by the capture module
  // The module sharedItems_ came from: another one's configurations are not
  // handed out.
  std::weak_ptr<tb::capture::ScreenCapture> sharedItemsOwner_;
  bool multipleInstances_ = false;
  bool closing_ = false;
  int exitCode_ = 0;
  // Made when the program starts its primary instance.
  std::shared_ptr<IPC::ForwardedCommandLines> forwarded_;
};

// The Linux form: no user-model id, GDI+ or taskbar to set up; the program
// version comes from the build; the message window is made and deleted here,
// and SIGINT, SIGTERM and SIGHUP close the application on the UI thread, as
// does the user's close of the main window while no meeting runs.
class AppLinux : public Program {
 public:
  AppLinux();
  ~AppLinux() override;

  void init() override;
  void finalize() override;
  bool start() override;
  bool stop() override;
  void setCaptureMethod(const std::string& method) override;

 protected:
  void closeDialogs() override;

 private:
  // The tray icon, desktop notifications and the clipboard watch.
  void startDesktop();
  void stopDesktop();

  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The signed-in user's host profile: first name, one blank, last name; empty
// without an account controller.
std::string userDisplayName();

}  // namespace Application
