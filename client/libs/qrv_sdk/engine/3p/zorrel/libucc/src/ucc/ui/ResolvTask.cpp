#include "ucc/ui/ResolvTask.h"

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

void ResolvTask::ui_exec(NetClient&, uint64_t) { LOG_PNC("ResolvTask::ui_exec() - not implemented"); }

void ResolvTask::ui2_exec(NetClient&, uint32_t, uint64_t) { LOG_PNC("ResolvTask::ui2_exec() - not implemented"); }

void ResolvTask::exec(NetClient& client, Resolver& r) {
  // Straight to the root rather than through NetClient::post, whose wrapper
  // would make a second closure per task for the same attachment check: a
  // queue of many tasks then holds half the memory.
  AClient* ui = client.uiClient();
  if (!ui)
    return;
  RefObj::Ptr task(this);
  RefObj::Ptr net(&client);
  const uint64_t persona = r.personaId();
  ui->postToUIThread([task, net, persona] {
    if (net.as<NetClient>()->uiClient())
      task.as<ResolvTask>()->ui_exec(*net.as<NetClient>(), persona);
  });
}

}  // namespace UCC::UI
