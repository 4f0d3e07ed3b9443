// RT notices from the conference server as the session controller reads
// them into its rosters: the text goes through both roads, levels follow for
// every participant it names, and the roster copies are read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/QuietLog.h"
#include "voip/src/SessionController.h"

namespace fuzz_rt_roster {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  int64_t now = 1000000;
  gn::SessionController controller(nullptr);
  controller.setClock([&now] { return now; });
  controller.setCallState(4);
  controller.processText(text, true);
  controller.processText(text, false);
  controller.processText("NOTIFY-ENDOFJOINING", false);
  for (int round = 0; round < 3; ++round) {
    gn::SessionController::Levels levels;
    uint32_t level = 1;
    for (const auto& [id, info] : controller.getSignalledParticipants()) levels[id] = level++ % 16;
    controller.updateAudioLevels(levels);
    now += 2100000;
  }
  controller.processText(text, false);
  for (const auto& [id, info] : controller.getParticipants()) {
    if (info.id != id || info.speakerRank < 0 || info.speakerRank > 25 || info.role < 0 || info.role > 2) {
      std::fprintf(stderr, "participant %u: id %u rank %d role %d\n", id, info.id, info.speakerRank, info.role);
      std::abort();
    }
  }
  controller.setLocalMediaState(4, 0, 4);
  controller.setCallState(7);
  return 0;
}

}  // namespace fuzz_rt_roster
