// The one modal box the main window shows: a value record that a controller
// builds and hands to the screen controller, which stores a copy and posts
// "screen-change"; the page draws it and sends back the id of the pressed
// button, which reaches the box's answer callable on the UI thread.
//
// Threading: UI thread only (the callables run there).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Job.h"

namespace Screen {

class ScreenController;

// What the page draws; the numbers are what the pages' names stand for.
enum class ModalBoxType : int {
  common = 0,
  leave_meeting = 1,
  room_timer = 2,
  manage_room = 3,
  in_meeting_invite = 4,
  not_available = 5,
  recording_ready = 6,
  meeting_unexpected_termination = 7,
  meeting_ended_auto_close = 8,
  limited_upgrade = 9,
  adhoc = 10,
  alert = 11,
  about = 12,
  ads_popup = 13,
  free_audio_plan_upgrade_popup = 14,
  contribution_popup = 15,
  signup_popup = 16,
  low_arpu_popup = 17,
  survey_popup = 18,
  feedback_popup = 19,
  thank_you_popup = 20,
  login_message = 21,
};

// The buttons of a common box; each button's id is the answer text.
enum class CommonBoxType : int {
  ok = 0,                   // "ok"
  yes_no = 1,               // "yes", "no"
  yes_cancel = 2,           // "yes", "cancel"
  cancel = 3,               // "cancel"
  restart_application = 4,  // "restart_application"
};

// The pages' names of the two tables; nullptr outside them.
const char* modalBoxTypeName(int type);
const char* commonBoxTypeName(int type);

struct AboutData {
  std::string appName;
  std::string appVersion;
  std::string url;
};

struct LowARPUInfo {
  int days = 0;
  int lowARPUState = 0;  // 0 none, 1 audio_only, 2 reactivation_needed, 3 expire_x_days
};

struct SignupData {
  std::string email;
  int mode = 0;  // 0 signup, 1 login
};

struct AlertButton {
  std::string action;
  std::string text;
  bool isDefault = false;
};

// An alert the service sent with a meeting's result.
struct AlertData {
  std::string caption;
  std::string text;
  int number = 0;  // kept with the alert, never shown
  std::vector<AlertButton> buttons;
};

using ModalAnswer = std::function<void(const std::string& answer)>;

struct ModalBox {
  // A common box; an empty title reads the translated "Confirm".
  ModalBox(const std::string& message, const std::string& title, CommonBoxType commonBoxType, int objectId,
           ModalAnswer answer);
  // A box of its own type: empty title and message, common type "ok".
  ModalBox(ModalBoxType type, ModalAnswer answer, int objectId);
  ModalBox(ModalBoxType type, int objectId);

  std::string title;
  std::string message;  // plain text or light markdown; the page never reads it as HTML
  std::optional<AboutData> aboutData;
  std::optional<LowARPUInfo> lowARPUInfo;
  std::optional<SignupData> signupData;
  int objectId = 0;
  std::optional<AlertData> alert;
  ModalBoxType type = ModalBoxType::common;
  CommonBoxType commonBoxType = CommonBoxType::ok;
  // A common box's answer that starts with the focus (and Enter), when not
  // its first button: "cancel" for a question whose yes ends something.
  std::string defaultAnswer;
  ModalAnswer answer;
};

// The confirmation boxes of remote control and privacy, which name their
// buttons by a kind: 1 is the yes/no question, 4 the offer to restart the
// application; any other kind gives the single "ok" button.
ModalBox makeKindBox(const std::string& message, const std::string& title, int kind, ModalAnswer answer);

// A task that shows its box and finishes once the box has been answered
// (by a button, by being replaced or by the window closing); the owner then
// reads answer().
class TaskModalBoxResponse : public async::task<TaskModalBoxResponse>,
                             public std::enable_shared_from_this<TaskModalBoxResponse> {
 public:
  // The box's own answer callable, if any, still runs before the task learns
  // the answer.
  explicit TaskModalBoxResponse(ModalBox box);

  bool answered() const { return answered_; }
  const std::string& answer() const { return answer_; }

 protected:
  void run() override;

 private:
  ModalBox box_;
  std::string answer_;
  bool answered_ = false;
};

}  // namespace Screen
