// The hub of the meeting's real-time channel for one meeting client: splits
// each received RT text into lines and tokens, routes each line by its first
// token to the registered handler, numbers the commands it sends, and
// completes each with the bridge's "RESPONSE" (or with 255 when the meeting
// client drops its controllers). Keeps the bridge's protocol version.
//
// Lines: name and parameters separated by blanks; any number of lines per
// message, separated by CR and/or LF. Commands: name, blank, request id in
// decimal, and, when there are parameters, a blank and the parameters.
//
// Threads: only on the VoIP service's loop (the SDK worker), which carries
// both the commands and the received texts, so the tables need no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/src/MeetingControllerBase.h"
#include "meetingclient/src/NotificationHandler.h"

namespace tb {

class ConferenceDescriptor;
class GroupDescriptor;

namespace types {
// 0 success and 1 to 5 as the bridge sent them; 255 for any other value and
// for a command abandoned at teardown.
enum RTResponseCodes : uint32_t { RT_OK = 0, RT_NO_ANSWER = 255 };
}  // namespace types

class RTNotificationsController : public NotificationHandler, public MeetingControllerBase {
 public:
  using Completion = std::function<void(uint32_t requestId, types::RTResponseCodes result, const std::string&)>;

  RTNotificationsController(std::shared_ptr<MeetingClient> meetingClient,
                            std::shared_ptr<ConferenceDescriptor> conference,
                            std::shared_ptr<GroupDescriptor> groups);
  ~RTNotificationsController() override;

  // One received RT text, any number of lines. A line whose routine throws
  // is logged and dropped; the following lines are still dispatched.
  void handleMessage(const std::string& text);
  // Sends one command; requestId 0 takes the next id of the meeting client.
  // A send the VoIP client refuses throws its exception after the pending
  // entry was removed again. Answers the request id.
  uint32_t sendCommand(const std::string& name, const std::string& parameters, Completion completion,
                       uint32_t requestId = 0);
  // Completes every pending command with 255 and its text, in increasing id
  // order.
  void failPendingCommands();
  void cancelPendingRequests() { failPendingCommands(); }

  void registerHandler(NotificationHandler& handler);
  void unregisterHandler(NotificationHandler& handler);

  const std::shared_ptr<BridgeDetails>& bridgeDetails() const { return m_bridge; }
  const std::string& protocolVersion() const { return m_bridge->protocolVersion; }
  size_t pendingCount() const { return m_pending.size(); }

  // The splitting rules of the channel: lines at runs of CR and LF; tokens at
  // runs of blanks, where a quote opens a section wherever it stands (blanks
  // do not cut inside; a backslash makes the next character ordinary and
  // stays; the same quote closes; an open section runs to the end of the
  // line); a token of two or more characters enclosed in one kind of quote
  // loses that pair.
  static std::vector<std::string> splitLines(const std::string& text);
  static Tokens splitTokens(const std::string& line);
  // The texts of the "RT_MESSAGE: " and "RT_COMMAND: " log lines, secrets
  // and chat bodies masked.
  static std::string messageLogText(const Tokens& tokens);
  static std::string commandLogText(const std::string& name, const std::string& command);

 private:
  struct Pending {
    Completion completion;
    std::string command;
  };

  void dispatch(const Tokens& tokens);
  void handleResponse(const Tokens& tokens);
  void handleVersion(const Tokens& tokens);

  std::shared_ptr<ConferenceDescriptor> m_conference;
  std::shared_ptr<GroupDescriptor> m_groups;
  std::shared_ptr<BridgeDetails> m_bridge;
  std::map<uint32_t, Pending> m_pending;
  std::map<std::string, NotificationHandler*> m_handlers;
  std::vector<std::shared_ptr<NotificationHandler>> m_owned;
};

}  // namespace tb
