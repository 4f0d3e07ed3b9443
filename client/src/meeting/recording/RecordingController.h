// The conference's recording state. Until recording is built: it keeps the
// state it was initialised with.
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace Meeting {

class RecordingController : public std::enable_shared_from_this<RecordingController> {
 public:
  // 0 leaves the controller as made.
  void init(int32_t recordingState) {
    if (recordingState != 0) state = recordingState;
  }
  int32_t state = 0;
};

}  // namespace Meeting
