/*
 * Turns the sound server's replies into plain lists of playout and record devices. A listing sends
 * its three requests at once, then iterates the caller's main loop until each has ended; the
 * callbacks filter and append through one shared record on the stack. The defaults are matched by
 * guid at the end.
 */
#include "adm/PulseEndpoints.h"

#include <pulse/pulseaudio.h>

namespace gn {
namespace VoE {

namespace {

template <typename Info>
std::optional<PulseEndpoint> endpoint(const Info* info) {
  // Pointers are tested before their first characters, so a null text and an empty one are both
  // refused. Hence no listed guid is empty, and byGuid() finds nothing for an empty default name.
  if (!info || !info->name || !info->description || !*info->name || !*info->description) return std::nullopt;
  return PulseEndpoint{info->name, info->description, info->volume.channels, pa_cvolume_max(&info->volume)};
}

std::vector<std::string> namesOf(const std::vector<PulseEndpoint>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

PulseEndpoint byGuid(const std::vector<PulseEndpoint>& list, const std::string& guid) {
  for (const auto& e : list)
    if (e.guid == guid) return e;
  return {};
}

struct Listing {
  PulseEndpoints* out;
  std::string defaultSink;
  std::string defaultSource;
  int pending = 0;
};

}  // namespace

std::optional<PulseEndpoint> listedSink(const pa_sink_info* info) { return endpoint(info); }

std::optional<PulseEndpoint> listedSource(const pa_source_info* info) {
  // Index 0 is a real sink, so the test is against PA_INVALID_INDEX: a source with monitor_of_sink
  // 0 carries what sink 0 plays and is dropped.
  if (info && info->monitor_of_sink != PA_INVALID_INDEX) return std::nullopt;
  return endpoint(info);
}

std::vector<std::string> PulseEndpoints::playoutNames() const { return namesOf(playout); }
std::vector<std::string> PulseEndpoints::recordNames() const { return namesOf(record); }

bool runLoopUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done) {
  // done() is asked before the clock, so a condition already met succeeds even after the deadline.
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Spelt out in three steps because pa_mainloop_iterate() takes no timeout; with 50 ms left the
    // poll sleeps for at most 50000 microseconds.
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return true;
}

// Must not be called from a callback of the same loop, because it iterates that loop itself.
bool listEndpoints(pa_mainloop* loop, pa_context* context, PulseEndpoints& out) {
  out = {};
  Listing listing{&out, {}, {}, 0};
  pa_operation* ops[3] = {
      pa_context_get_server_info(
          context,
          [](pa_context*, const pa_server_info* info, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (info) {
              l->defaultSink = info->default_sink_name ? info->default_sink_name : "";
              l->defaultSource = info->default_source_name ? info->default_source_name : "";
            }
          },
          &listing),
      pa_context_get_sink_info_list(
          context,
          [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            if (eol) return;
            if (auto e = listedSink(info)) static_cast<Listing*>(data)->out->playout.push_back(*e);
          },
          &listing),
      pa_context_get_source_info_list(
          context,
          [](pa_context*, const pa_source_info* info, int eol, void* data) {
            if (eol) return;
            if (auto e = listedSource(info)) static_cast<Listing*>(data)->out->record.push_back(*e);
          },
          &listing),
  };
  bool ok = true;
  for (pa_operation* op : ops) {
    if (!op) {
      ok = false;
      continue;
    }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0 || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        ok = false;
        // Cancelled so that no late callback writes to `listing`, which ends with this call.
        pa_operation_cancel(op);
        break;
      }
    }
    pa_operation_unref(op);
  }
  // Looked up only now, since the default names can arrive before the lists are filled.
  out.defaultPlayout = byGuid(out.playout, listing.defaultSink);
  out.defaultRecord = byGuid(out.record, listing.defaultSource);
  return ok;
}

}  // namespace VoE
}  // namespace gn
