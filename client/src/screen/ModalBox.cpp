#include "screen/ModalBox.h"

#include <iterator>
#include <utility>

#include "i18n/Translate.h"
#include "screen/ScreenControl.h"

namespace Screen {

namespace {

const char* const kTypeNames[] = {
    "common",
    "leave_meeting",
    "room_timer",
    "manage_room",
    "in_meeting_invite",
    "not_available",
    "recording_ready",
    "meeting_unexpected_termination",
    "meeting_ended_auto_close",
    "limited-upgrade",
    "adhoc",
    "alert",
    "about",
    "ads_popup",
    "free_audio_plan_upgrade_popup",
    "contribution_popup",
    "signup_popup",
    "low_arpu_popup",
    "survey_popup",
    "feedback_popup",
    "thank_you_popup",
    "login_message",
};

const char* const kCommonNames[] = {"ok", "yes_no", "yes_cancel", "cancel", "restart_application"};

}  // namespace

const char* modalBoxTypeName(int type) {
  return type >= 0 && type < static_cast<int>(std::size(kTypeNames)) ? kTypeNames[type] : nullptr;
}

const char* commonBoxTypeName(int type) {
  return type >= 0 && type < static_cast<int>(std::size(kCommonNames)) ? kCommonNames[type] : nullptr;
}

ModalBox::ModalBox(const std::string& message, const std::string& title, CommonBoxType commonBoxType, int objectId,
                   ModalAnswer answer)
    : title(title.empty() ? I18n::translate("Confirm") : title),
      message(message),
      objectId(objectId),
      type(ModalBoxType::common),
      commonBoxType(commonBoxType),
      answer(std::move(answer)) {}

ModalBox::ModalBox(ModalBoxType type, ModalAnswer answer, int objectId)
    : objectId(objectId), type(type), answer(std::move(answer)) {}

ModalBox::ModalBox(ModalBoxType type, int objectId) : ModalBox(type, nullptr, objectId) {}

ModalBox makeKindBox(const std::string& message, const std::string& title, int kind, ModalAnswer answer) {
  CommonBoxType buttons = CommonBoxType::ok;
  if (kind == 1) buttons = CommonBoxType::yes_no;
  if (kind == 4) buttons = CommonBoxType::restart_application;
  return ModalBox(message, title, buttons, 0, std::move(answer));
}

TaskModalBoxResponse::TaskModalBoxResponse(ModalBox box) : box_(std::move(box)) {}

void TaskModalBoxResponse::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    answered_ = false;
    {
      // The answer is bound weakly to the task: an answer that comes after
      // the owner dropped the task does nothing to it.
      ModalBox shown = box_;
      std::weak_ptr<TaskModalBoxResponse> weak = weak_from_this();
      ModalAnswer own = box_.answer;
      shown.answer = [weak, own](const std::string& answer) {
        if (own) own(answer);
        if (auto self = weak.lock()) {
          self->answer_ = answer;
          self->answered_ = true;
        }
      };
      if (auto screen = screenControl()) {
        screen->showModalBox(shown);
      } else {
        answer_ = "cancel";
        answered_ = true;
      }
    }
    while (!answered_) BOOST_ASIO_CORO_YIELD;
  }
}

}  // namespace Screen
