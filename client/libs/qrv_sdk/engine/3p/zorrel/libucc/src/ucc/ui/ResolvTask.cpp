#include "ucc/ui/ResolvTask.h"

#include "common/Logger.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

void ResolvTask::ui_exec(NetClient&, uint64_t) { LOG_PNC("ResolvTask::ui_exec() - not implemented"); }

void ResolvTask::ui2_exec(NetClient&, uint32_t, uint64_t) { LOG_PNC("ResolvTask::ui2_exec() - not implemented"); }

void ResolvTask::exec(NetClient& client, Resolver& r) {
  RefObj::Ptr task(this);
  RefObj::Ptr net(&client);
  const uint64_t persona = r.personaId();
  // post() runs the call only while the client root is attached.
  client.post(0, [task, net, persona] {
    if (net.as<NetClient>()->uiClient())
      task.as<ResolvTask>()->ui_exec(*net.as<NetClient>(), persona);
  });
}

}  // namespace UCC::UI
