// The task queues of every call the engines make.
//
// The media engine's own task-queue factory asks for a real-time scheduling
// policy (first-in first-out, even for its "normal" priority) whenever the
// process may have it: run as root, with CAP_SYS_NICE or a real-time limit.
// Its encoder and decoder queues then spin through whole pictures, and the
// codec's worker threads, which inherit the policy, wait on each other by
// yielding, which never hands a core to an ordinary thread. On two cores the
// camera, the capture thread and the call threads got only what the kernel's
// real-time throttling leaves (5 %), and no picture left the encoder.
//
// These queues are the media engine's, with their threads put back under the
// ordinary time-sharing policy before any of their work runs; the codec
// threads they start inherit it.
//
// Included only by the sources that make calls (it brings the media engine's
// headers with it).
#pragma once

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <utility>

#include "api/task_queue/default_task_queue_factory.h"
#include "api/task_queue/task_queue_factory.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class OrdinaryTaskQueueFactory : public webrtc::TaskQueueFactory {
 public:
  explicit OrdinaryTaskQueueFactory(std::unique_ptr<webrtc::TaskQueueFactory> inner) : m_inner(std::move(inner)) {}

  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(absl::string_view name,
                                                                                    Priority priority) const override {
    auto queue = m_inner->CreateTaskQueue(name, priority);
    // The first task of the queue: nothing posted later runs before it.
    if (queue) queue->PostTask([] { useOrdinaryScheduling(); });
    return queue;
  }

  // Puts the calling thread under the ordinary policy (a no-op when it is).
  static void useOrdinaryScheduling() {
    if (sched_getscheduler(0) == SCHED_OTHER) return;
    sched_param param{};
    param.sched_priority = 0;
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
  }

 private:
  std::unique_ptr<webrtc::TaskQueueFactory> m_inner;
};

inline std::unique_ptr<webrtc::TaskQueueFactory> createTaskQueueFactory(const webrtc::FieldTrialsView* trials) {
  return std::make_unique<OrdinaryTaskQueueFactory>(webrtc::CreateDefaultTaskQueueFactory(trials));
}

}  // namespace VoE
}  // namespace gn
