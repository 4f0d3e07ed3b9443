// The placeholder rows of people the local user is calling into the
// conference, until they join. The entries, their states and the team-chat
// and dial-out notifications come with dial-out; this holds what the
// attendee manager and the dial-out task use of it.
//
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Team {
class TeamClient;
}

namespace Meeting::Attendee {

class DialOutAttendeeManager : public std::enable_shared_from_this<DialOutAttendeeManager> {
 public:
  // One call in progress: a team user's id, or a telephone dial-out's id.
  struct DialOutData {
    virtual ~DialOutData() = default;
    virtual bool isPstn() const = 0;
    uint64_t id = 0;
    int32_t state = 0;
    std::string name;
    std::string detail;
  };
  using Entries = std::vector<std::shared_ptr<DialOutData>>;

  // The team client may be empty; it is not owned.
  explicit DialOutAttendeeManager(Team::TeamClient* teamClient);

  // The position of the first entry of that kind and id, or end().
  Entries::iterator findDialout(bool pstn, uint64_t id);
  void removeDialout(Entries::iterator position);
  // Emits changed.
  void refresh();
  // Cancels the pending work (the expiry timer) before the manager goes.
  void cancel();

  boost::signals2::signal<void()> changed;
  Entries entries;
  // Written by the dial-out task before it dials.
  std::string pendingPstnNumber;
  bool pendingPstnKeep = false;

 private:
  Team::TeamClient* teamClient_;
};

}  // namespace Meeting::Attendee
