// The conference statistics poll: while shown, once a second it reads the
// SDK's video and screen-sharing statistics and keeps them as display texts
// (three outgoing camera layers, the incoming video slots, screen sharing,
// totals, the capture and encoder figures), announcing each poll with the UI
// event "meeting-statistic-change". It also lets the user simulate capture
// overuse.
//
// Owned by its conference through a shared pointer.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace async {
class cancellablePeriodicTask;
}

namespace Meeting {

class StatisticController : public std::enable_shared_from_this<StatisticController> {
 public:
  struct StreamStat {
    std::string bitrate;
    std::string txBytes;
    std::string txPackets;
    std::string rtxBytes;
    std::string rtxPackets;
    std::string resolution;
    std::string framesDecoded;
    std::string fps;
    std::string keyFrames;
    std::string deltaFrames;
    std::string fractionLost;
    std::string cumulativeLost;
    std::string jitter;
    std::string nackPackets;
    std::string nackRequests;
    bool blackStream = false;
    bool operator==(const StreamStat&) const = default;
  };

  // incomingEntries: the number of incoming video slots.
  explicit StatisticController(size_t incomingEntries);
  ~StatisticController();

  // Starts the once-a-second poll (nothing when it runs).
  void start();
  // Stops it (nothing when it does not run); the texts keep the last poll's.
  void stop();
  // Asks the SDK to simulate capture overuse; nothing without an active
  // session or when the flag is already so.
  void setSimulateOveruse(bool flag);
  // One poll; run by the poll task.
  void poll();

  // The earlier names.
  bool polling() const { return shown; }
  void stopPolling() { stop(); }
  void setSwitch(bool on) { setSimulateOveruse(on); }

  // The display forms: two decimals kept, the unit by the number of
  // divisions by the base (at most four).
  static std::string formatCount(double value);    // base 1000: "", K, M, G, T
  static std::string formatBytes(double value);    // base 1024: B, KB, MB, GB, TB
  static std::string formatBitrate(double value);  // base 1000: b/s, Kb/s, Mb/s, Gb/s, Tb/s

  boost::signals2::signal<void()> stateChanged;
  const std::string eventName = "meeting-statistic-change";
  bool shown = false;
  StreamStat out720;
  StreamStat out360;
  StreamStat out180;
  std::vector<StreamStat> incoming;
  std::string ssInBytes, ssOutBytes, ssInBitrate, ssOutBitrate;
  std::string totalInBitrate, totalOutBitrate, totalInBytes, totalOutBytes;
  std::string sourceFrame, scaledFrame;
  std::string sourceRate, preEncodedRate, postEncodedRate;
  bool overuseEnabled = false;
  bool simulateOveruse = false;
  bool p2pEnabled = false;
  std::shared_ptr<async::cancellablePeriodicTask> pollTask;

 private:
  void notifyChanged();
};

// The running conference's statistics controller; empty without one.
std::shared_ptr<StatisticController> currentStatisticController();

}  // namespace Meeting
