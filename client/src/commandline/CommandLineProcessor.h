// The command line: the program's own arguments, command lines forwarded by
// later instances, and links; and what they ask for.
#pragma once

#include <boost/signals2/connection.hpp>
#include <memory>
#include <string>
#include <vector>

#include "commandline/CommandLineOptions.h"
#include "meeting/MeetingTypes.h"
#include "uiwindows/UIWindowsControllerListener.h"

namespace Controllers {
class TaskLogin;
struct LoginCredentials;
}  // namespace Controllers
namespace web {
struct SharedConfig;
}

namespace CMD {

// The program's arguments (the program path first) as a refused command line
// is told: "This link cannot be opened: ..." or "This command line cannot be
// carried out: ...", with the reason; empty when they would be carried out.
// A start that hands its command line to the running instance asks first,
// so that the user who started it learns why nothing happens.
std::string refusalOf(const std::vector<std::string>& arguments);

// Fills its record from one command line and runs it: joins or hosts a
// meeting, fetches and applies a shared configuration, or opens the main
// window; a telephone number is kept until the main window and the phone can
// take it, and is then offered to the dialer or to the running meeting.
//
// Thread: UI thread only. Always owned by a shared pointer: deferred work and
// the phone signals' slots hold or track it through one.
class CommandLineProcessor : public Controllers::UIWindowsControllerListener,
                             public std::enable_shared_from_this<CommandLineProcessor> {
 public:
  CommandLineProcessor() = default;
  ~CommandLineProcessor() override;
  CommandLineProcessor(const CommandLineProcessor&) = delete;
  CommandLineProcessor& operator=(const CommandLineProcessor&) = delete;

  // Listens to window openings and to the phone. Throws std::bad_weak_ptr
  // when not owned by a shared pointer.
  void start();
  void stop();

  // The program's arguments, the program path first.
  void parse(const std::vector<std::string>& arguments);
  // A command line forwarded by a later instance, or a link.
  void parse(const std::string& text);
  // A refused command line runs nothing; its refusal goes to the error
  // output and the log only.
  void execute();

  void handleTelNumber();
  using ::Controllers::UIWindowsControllerListener::onWindowOpened;
  void onWindowOpened(const std::string& windowId) override;
  void onPhoneEnabled(bool enabled);
  void onPhoneReady(bool ready);

  const CommandLineOptions& options() const { return options_; }
  const std::string& pendingNumber() const { return pendingNumber_; }

 private:
  void tellRefusal();
  void joinMeeting();
  void hostWithCredentials();
  void hostWithTokens();
  void hostMeeting(const Controllers::LoginCredentials& credentials, bool startMeeting);
  void onLoginDone(const std::shared_ptr<Controllers::TaskLogin>& task, bool startMeeting);
  void requestSharedConfig();
  void onSharedConfig(const web::SharedConfig& config);
  void handleSharedConfig(const web::SharedConfig& config, bool suppressStart);
  // name: the one the command line or configuration gave, may be empty.
  void submitJoin(const std::string& name, const std::string& email, const std::string& meetingId, bool remember,
                  const Meeting::OptionalJoinOptions& options = std::nullopt);
  void confirmLeaveCall(const std::string& number);
  void showDialout(const std::string& number);

  CommandLineOptions options_;
  std::string pendingNumber_;
  boost::signals2::scoped_connection phoneEnabledConnection_;
  boost::signals2::scoped_connection phoneReadyConnection_;
};

}  // namespace CMD
