// The base of every real-time notification handler: the notification names
// it serves, in registration order, and one routine per name taking the
// line's tokens (token 0 is the name).
//
// Handlers are owned through shared pointers made for their concrete type.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tb {

class NotificationHandler {
 public:
  using Tokens = std::vector<std::string>;
  using Routine = std::function<void(const Tokens&)>;

  NotificationHandler() = default;
  NotificationHandler(const NotificationHandler&) = delete;
  NotificationHandler& operator=(const NotificationHandler&) = delete;

  virtual const std::vector<std::string>& notifications() const { return m_names; }
  // Runs the routine of token 0; a name without one is ignored.
  virtual void handle(const Tokens& tokens);

 protected:
  ~NotificationHandler() = default;
  // A later routine of the same name replaces the earlier one.
  void addNotification(const std::string& name, Routine routine);

 private:
  std::vector<std::string> m_names;
  std::map<std::string, Routine> m_routines;
};

// What the bridge announced of itself, shared by the real-time notifications
// controller (its writer) and the handlers.
struct BridgeDetails {
  std::string protocolVersion;  // empty until "NOTIFY-VERSION"
};

}  // namespace tb
