// The screens' commands of the test control channel, with which a test
// drives a running program as its own code would:
//   "goToScreen" ["messages"]                       -> null: the screen controller switches screens
//   "showModalBox" [title, message, commonBoxType]  -> null: a common box with the buttons of that
//                                                      name ("yes_no", ...); its answer is posted as the
//                                                      UI event "qrv-control-box-answer" and logged
//   "screenState" []                                 -> the current and previous screen's names
//   "homePage" ["sso_wait"]                          -> null: the home screen shows that page, as its own
//                                                      flows switch it (no sign-in is started)
//
// Thread: UI thread, like the channel.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace uie {
class Value;
}

namespace Screen {

using ControlCommandList =
    std::vector<std::pair<std::string, std::function<std::string(const uie::Value& args)>>>;
ControlCommandList controlCommands();

}  // namespace Screen
