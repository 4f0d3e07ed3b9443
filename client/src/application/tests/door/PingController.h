// A controller that exists only for the tests of the registry's door: it
// asks the meeting and the account of its neighbours, counts its second
// step and the pings it is given.
//
// Thread: UI thread only.
#pragma once

#include <functional>
#include <memory>

namespace Meeting {
class MeetingController;
}

namespace Application {
class Program;
}

namespace door_test {

class PingController {
 public:
  struct Neighbours {
    std::function<std::shared_ptr<Meeting::MeetingController>()> meeting;
    std::function<bool()> signedIn;
  };
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }
  void init() { ++inits; }

  // What a neighbour asks of it.
  int ping() { return ++pings; }
  // What it asks of its neighbours: empty before it was wired.
  std::shared_ptr<Meeting::MeetingController> meeting() const {
    return neighbours_.meeting ? neighbours_.meeting() : nullptr;
  }
  bool signedIn() const { return neighbours_.signedIn && neighbours_.signedIn(); }

  int inits = 0;
  int pings = 0;

 private:
  Neighbours neighbours_;
};

// Its wiring (PingWiring.cpp): adds it through the registry's door.
void addPing(Application::Program& app);

}  // namespace door_test
