// The one rule by which the client lists sound devices, shared by the device
// monitors and the engine's audio device module so that every list agrees:
// sinks (speakers) and sources (microphones) in the server's order, monitor
// sources of sinks left out (they are no microphones), the description as the
// device's name and the PulseAudio name as its guid; a device without either
// text is not listed. The server's default sink and source stand for the
// system's communication devices.
//
// Threads: the listing runs on the thread that drives the main loop passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct pa_sink_info;
struct pa_source_info;
struct pa_context;
struct pa_mainloop;

namespace gn {
namespace VoE {

struct PulseEndpoint {
  std::string guid;  // the PulseAudio name
  std::string name;  // the description
  uint32_t channels = 0;
  uint32_t volume = 0;  // the highest channel volume, PulseAudio units

  bool operator==(const PulseEndpoint& o) const { return guid == o.guid && name == o.name; }
};

// The rule, one device at a time: nothing for a device that is not listed.
std::optional<PulseEndpoint> listedSink(const pa_sink_info* info);
std::optional<PulseEndpoint> listedSource(const pa_source_info* info);

struct PulseEndpoints {
  std::vector<PulseEndpoint> playout;
  std::vector<PulseEndpoint> record;
  PulseEndpoint defaultPlayout;  // empty when the server names none that is listed
  PulseEndpoint defaultRecord;

  std::vector<std::string> playoutNames() const;
  std::vector<std::string> recordNames() const;
};

// Drives the plain main loop until `done` says so; false when the deadline
// passes or the loop fails.
bool runLoopUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done);

// Lists over a ready context whose plain main loop the calling thread drives;
// false when the server did not answer (the lists then hold what came).
bool listEndpoints(pa_mainloop* loop, pa_context* context, PulseEndpoints& out);

}  // namespace VoE
}  // namespace gn
