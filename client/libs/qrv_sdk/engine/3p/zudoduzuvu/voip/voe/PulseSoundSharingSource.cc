/*
 * Records what the server's default sink plays, through a private PulseAudio main loop that turns
 * only while open or read runs it. open connects, finds the sink and its monitor, subscribes to
 * server events and starts the record stream, waiting in iterateUntil for the answers it depends
 * on. read makes one timed pass, hands over the fragments that have come, and returns true when
 * the default sink's name has changed, so that the caller can reopen. Failures throw VoIPException
 * and leave the cleanup to close.
 */
#include "voe/PulseSoundSharingSource.h"

#include <pulse/pulseaudio.h>

#include "vie/VoIPException.h"

namespace gn {
namespace VoE {

namespace {

struct SinkQuery {
  bool done = false;
  bool found = false;
  pa_sample_spec format{};
  std::string monitor;
};

}  // namespace

PulseSoundSharingSource::~PulseSoundSharingSource() { close(); }

void PulseSoundSharingSource::fail(const char* what) {
  const int code = m_context ? pa_context_errno(m_context) : PA_ERR_INTERNAL;
  throw VoIPException(std::string(what) + " (" + pa_strerror(code) + ")");
}

// The condition is tested first, so a state already reached costs no pass. Each pass blocks until
// something happens; a dead context or stream might never meet the condition, so both are checked
// before waiting again.
template <class Done>
void PulseSoundSharingSource::iterateUntil(Done done, const char* what) {
  while (!done()) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) fail(what);
    if (m_stream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) fail(what);
    if (pa_mainloop_iterate(m_loop, 1, nullptr) < 0) fail(what);
  }
}

// The callback writes into a local, so the loop has to run until the answer is in. Empty when the
// server names no default sink.
std::string PulseSoundSharingSource::defaultSink(const char* what) {
  struct Query {
    bool done = false;
    std::string sink;
  } query;
  pa_operation* op = pa_context_get_server_info(
      m_context,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<Query*>(data);
        if (info && info->default_sink_name) q->sink = info->default_sink_name;
        q->done = true;
      },
      &query);
  if (!op) fail(what);
  iterateUntil([&] { return query.done; }, what);
  pa_operation_unref(op);
  return query.sink;
}

SoundSharingSource::Format PulseSoundSharingSource::open() {
  // Drops an earlier capture, or what an open that threw left half built.
  close();
  m_loop = pa_mainloop_new();
  if (!m_loop) throw VoIPException("failed to create the sound server's main loop");
  m_context = pa_context_new(pa_mainloop_get_api(m_loop), "Quorvane sound sharing");
  if (!m_context) throw VoIPException("failed to create the sound server context");
  if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    fail("failed to connect to the sound server");
  iterateUntil([&] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
               "failed to connect to the sound server");
  // Published only once the context is ready; until then wake() finds null and does nothing.
  m_wakeable.store(m_loop);

  m_sink = defaultSink("failed to get default audio endpoint");
  if (m_sink.empty()) throw VoIPException("failed to get default audio endpoint (no default sink)");
  SinkQuery sink;
  pa_operation* op = pa_context_get_sink_info_by_name(
      m_context, m_sink.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* q = static_cast<SinkQuery*>(data);
        // A known sink comes with eol 0, followed by an end mark; for an unknown name only a
        // negative eol comes, which leaves found false.
        if (eol) {
          q->done = true;
          return;
        }
        if (!info) return;
        q->found = true;
        q->format = info->sample_spec;
        if (info->monitor_source_name) q->monitor = info->monitor_source_name;
      },
      &sink);
  if (!op) fail("failed to get default audio format");
  iterateUntil([&] { return sink.done; }, "failed to get default audio format");
  pa_operation_unref(op);
  if (!sink.found || sink.monitor.empty())
    throw VoIPException("failed to get default audio format (the sink " + m_sink + " has no monitor)");

  // Default-sink changes come as server events.
  pa_context_set_subscribe_callback(
      m_context,
      [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SERVER)
          static_cast<PulseSoundSharingSource*>(data)->m_serverChanged = true;
      },
      this);
  pa_operation* sub = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
  if (sub) pa_operation_unref(sub);

  // A float sink is recorded as 16-bit samples: the server converts.
  pa_sample_spec wanted{PA_SAMPLE_S16LE, sink.format.rate, sink.format.channels};
  m_frameBytes = pa_frame_size(&wanted);
  m_stream = pa_stream_new(m_context, "sound sharing", &wanted, nullptr);
  if (!m_stream) fail("failed to initialize audio client");
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // 20 ms of audio: at 48000 Hz stereo, 4 bytes a frame, that is 3840 bytes.
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &wanted));
  if (pa_stream_connect_record(m_stream, sink.monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0)
    fail("failed to initialize audio client");
  iterateUntil([&] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
               "failed to start audio client");
  const pa_buffer_attr* got = pa_stream_get_buffer_attr(m_stream);
  const uint64_t fragmentMs = got && got->fragsize != static_cast<uint32_t>(-1)
                                  ? pa_bytes_to_usec(got->fragsize, &wanted) / PA_USEC_PER_MSEC
                                  : 0;
  // A 20 ms fragment gives a 10 ms period. Halving 1 ms would give 0, and read would then poll
  // without waiting.
  m_period = std::chrono::milliseconds(fragmentMs >= 2 ? fragmentMs / 2 : 10);
  m_serverChanged = false;
  return Format{static_cast<int>(wanted.rate), static_cast<int>(wanted.channels), false};
}

bool PulseSoundSharingSource::read(const Sink& sink) {
  if (!m_loop) return false;
  // One loop pass in its three steps, because pa_mainloop_iterate takes no timeout. The wait is in
  // microseconds: 10 ms becomes 10000.
  if (pa_mainloop_prepare(m_loop, static_cast<int>(m_period.count() * 1000)) < 0 || pa_mainloop_poll(m_loop) < 0 ||
      pa_mainloop_dispatch(m_loop) < 0)
    fail("failed to read from audio client");
  if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)) || !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
    fail("failed to read from audio client");
  while (pa_stream_readable_size(m_stream) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(m_stream, &data, &bytes) < 0) break;
    if (bytes == 0) break;
    // A hole in the stream (data null) is silence nobody needs.
    if (data && m_frameBytes) sink(data, bytes / m_frameBytes);
    // Needed for a hole too: without the drop the next peek would return the same fragment again.
    pa_stream_drop(m_stream);
  }
  if (!m_serverChanged) return false;
  // Cleared before the query, which runs the loop: a change arriving meanwhile sets it again for
  // the next read. Server events also come for other changes, so the names decide.
  m_serverChanged = false;
  return defaultSink("failed to get default audio endpoint") != m_sink;
}

void PulseSoundSharingSource::wake() {
  if (pa_mainloop* loop = m_wakeable.load()) pa_mainloop_wakeup(loop);
}

void PulseSoundSharingSource::close() {
  // Cleared first, so that a later wake() finds no loop. The stream goes before its context, and
  // the context before the loop it runs on; the null checks let close follow a partial open or
  // another close.
  m_wakeable.store(nullptr);
  if (m_stream) {
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
  }
  if (m_context) {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
  if (m_loop) {
    pa_mainloop_free(m_loop);
    m_loop = nullptr;
  }
}

}  // namespace VoE
}  // namespace gn
