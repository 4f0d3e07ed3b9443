// The client side of the frame exchange with the video-effects helper: opens
// the helper's two segments (never creates them), checks the helper's
// protocol version, writes one camera frame at a time, waits a bounded time
// for the processed frame and hands it to a reader.
//
// Threads: frames arrive on the capture thread; connect, disconnect and
// setEffect come from the SDK's threads. One mutex guards every use of the
// mapped exchange, so disconnect waits for a running exchange to end before
// it unmaps the segment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "bgsep/common/ExchangeData.h"
#include "bgsep/processor/EffectParameters.h"
#include "common/Processor.h"
#include "common/Version.h"

namespace ipc {

class SharedSegment;

class endpoint {
 public:
  virtual ~endpoint() = default;
  virtual bool connect() = 0;
  virtual void disconnect() = 0;
};

template <class Frame>
class client : public endpoint {};

template <class Frame>
class AClient : public client<Frame> {
 public:
  // Gets the frame area of the exchange; answers whether it took the frame.
  using Reader = std::function<bool(const uint8_t* area, size_t size)>;

  enum State { Connected = 0, VersionMismatch = 1, ObjectMissing = 2, OpenFailed = 3 };

  explicit AClient(std::string channel, ExchangeTiming timing = {});
  ~AClient() override;

  bool connect() override;
  void disconnect() override;

  // False when not connected, or when the frame does not fit the frame area
  // (it then goes through unprocessed).
  bool sendFrame(const Frame& frame, int64_t timestamp);
  bool receiveResult(const Reader& reader);
  // A null url is missing: bg_url stays empty, as for one too long.
  bool setEffect(int effect, uint8_t option, const char* url);
  // The whole exchange of one frame under the mutex: send, wait, read back.
  bool exchange(const Frame& frame, int64_t timestamp, const Reader& reader);

  bool isConnected() const;
  int state() const;
  // At least `seconds` whole seconds since the last connection attempt or
  // frame exchange.
  bool secondsSinceActivity(uint64_t seconds) const;
  void dumpLayout() const;

  const Utils::Version& version() const { return version_; }
  const std::string& channel() const { return channel_; }
  // Tests move the clock of the activity test.
  void setClock(std::function<int64_t()> nowNs) { now_ = std::move(nowNs); }

 private:
  bool connectLocked();
  bool sendLocked(const Frame& frame, int64_t timestamp);
  bool receiveLocked(const Reader& reader);
  void touch();

  const std::string channel_;
  const Utils::Version version_{0, 6, 0};
  const ExchangeTiming timing_;
  std::shared_ptr<SharedSegment> segment_;
  ExchangeBuffer* exchange_ = nullptr;
  bool connected_ = false;
  int state_ = Connected;
  int lastEffect_ = 0;
  bool busy_ = false;
  bool oversizeLogged_ = false;
  // The last frame went unanswered: the helper may still be working on it
  // in the frame area.
  bool unanswered_ = false;
  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::function<int64_t()> now_;
  int64_t lastActivityNs_ = 0;
  ASIO::Processor worker_{"asio"};
};

std::string versionText(const Utils::Version& v);
// The helper's packed version serves a client of `client`: the same major
// and minor numbers.
bool versionsCompatible(uint32_t helper, const Utils::Version& client);

}  // namespace ipc
