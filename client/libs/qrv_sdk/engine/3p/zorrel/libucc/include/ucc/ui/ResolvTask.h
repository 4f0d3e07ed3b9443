// A unit of work in a persona's resolver queue: an event of the chat
// protocol on its way to the chat client's loop. The resolver runs its
// queue strictly in arrival order; a task runs (exec, on the network
// worker) only once it says it is ready, then hands ui_exec to the chat
// client's loop.
//
// Threads: requestObjects, checkReady, isReady, exec and drop on the
// network worker; ui_exec on the chat client's loop. Reference counted;
// the resolver's queue holds one reference per queued task.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

class NetClient;
class Resolver;

class ResolvTask : public RefObj {
 public:
  // Once, when the resolver puts the task into its active queue: asks the
  // resolver for the informations the task needs. The base asks nothing.
  virtual void requestObjects(Resolver& r) { (void)r; }
  // Right after requestObjects and after every run of the queue; only the
  // readiness test's side effects count.
  virtual bool checkReady(Resolver& r) { return isReady(r); }
  // True when everything the task needs is resolved.
  virtual bool isReady(Resolver& r) = 0;
  // The step on the chat client's loop.
  virtual void ui_exec(NetClient& client, uint64_t personaId);
  // The same step for a second UI client; none is ever attached here.
  virtual void ui2_exec(NetClient& client, uint32_t clientToken, uint64_t personaId);
  // The step on the network worker; the base posts ui_exec.
  virtual void exec(NetClient& client, Resolver& r);
  // The task is discarded without running.
  virtual void drop() {}
  // A short text for log lines.
  virtual std::string describe() const = 0;

  ResolvTask* next = nullptr;  // the resolver's queue link
};

}  // namespace UCC::UI
