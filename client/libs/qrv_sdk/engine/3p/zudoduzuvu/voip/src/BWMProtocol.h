// The client side of the gateway's bandwidth-measurement service ("bwm.gw"),
// spoken in WebSocket frames on a gateway transport of kind 3: seven timed
// pings, then an upload that the server measures ("START_SEND", binary
// frames, "STOP_SEND", its "UPLOAD_STAT <bytes> <ms>"), then a download that
// this side measures ("UPLOAD_REQUEST", the server's "START_SEND", binary
// frames, "STOP_SEND"). Unselected phases are left out; the order stays.
//
// The frame and command handlers take bytes and change state only; the
// three outputs (a text frame, a binary frame, closing) are virtual so a test
// can record them.
//
// Threads: the event loop of its stream; nothing is locked.
// Ownership: held by its stream, which releases (deletes) it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/IProtocol.h"
#include "voip/src/GWTransport.h"

namespace gn {

class BWMProtocol : public Protocols::IProtocol, public GWTransport::FrameSink {
 public:
  enum State : int32_t { kCreated = 1, kPing = 2, kUpload = 3, kDownload = 4, kDone = 5 };
  enum Flag : uint32_t { kPingFlag = 1, kUploadFlag = 2, kDownloadFlag = 4 };

  static constexpr int32_t kPings = 7;
  static constexpr uint32_t kWindow = 5;
  static constexpr uint32_t kBlockSize = 2048;
  static constexpr uint32_t kBlocksPerDrain = 32;
  static constexpr uint32_t kDefaultUploadMs = 10000;
  static constexpr uint32_t kIOTimeoutSec = 60;
  // Added to each received binary frame's payload: its header as counted by
  // the server side's own tally.
  static constexpr uint32_t kFrameOverhead = 4;

  explicit BWMProtocol(uint32_t flags);
  ~BWMProtocol() override;

  // Protocol slots.
  void onConnected(ASIO::IOStream* stream) override;
  // Data outside the frame hook is not this protocol's: logged, not taken.
  bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;
  // The upload pump.
  void onAllBuffersWriten(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  virtual void setState(int32_t state);

  void onGatewayFrame(uint32_t opcode, const uint8_t* data, uint32_t size) override { onFrame(opcode, data, size); }
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t size);
  // Throws Exception on a malformed "UPLOAD_STAT" or "PONG".
  void onCommand(std::string_view command);
  // Moves to the next selected phase.
  void advance();

  // Bytes per second to the kbit/s of a report: 64-bit arithmetic, capped
  // at the largest 32-bit value.
  static uint32_t toKbitPerSecond(uint64_t bytesPerSecond);

  int32_t state() const { return m_state; }
  uint32_t flags() const { return m_flags; }
  uint32_t minRtt() const { return m_minRtt; }
  uint32_t averageRtt() const { return m_averageRtt; }
  uint32_t maxRtt() const { return m_maxRtt; }
  uint32_t lastRtt() const { return m_lastRtt; }
  uint32_t pongCount() const { return m_pongCount; }
  int32_t pingsLeft() const { return m_pingsLeft; }
  uint64_t bytesReceived() const { return m_bytesReceived; }
  uint64_t uploadSpeed() const { return m_uploadSpeed; }      // bytes/s, from the server
  uint64_t downloadSpeed() const { return m_downloadSpeed; }  // bytes/s, measured here
  bool uploadStopped() const { return m_uploadStopped; }

  // Milliseconds of a monotonic clock; the uptime counter by default.
  std::function<int64_t()> clock;
  // How long the upload pumps before "STOP_SEND", and how many blocks go
  // out each time the stream has written everything.
  uint32_t uploadMs = kDefaultUploadMs;
  uint32_t blocksPerDrain = kBlocksPerDrain;

 protected:
  virtual void sendText(const std::string& text);
  virtual void sendBinary(const uint8_t* data, uint32_t size);
  virtual void closeStream();

 private:
  void sendPing();
  void onPong(std::string_view rest);
  void onUploadStat(std::string_view command);
  void pump();
  GWTransport* transport() const;

  int32_t m_state = kCreated;
  const uint32_t m_flags;
  uint32_t m_minRtt = 0;
  std::array<uint32_t, kWindow> m_window{};
  uint32_t m_windowSum = 0;
  uint32_t m_averageRtt = 0;
  uint32_t m_pongCount = 0;
  uint32_t m_maxRtt = 0;
  uint32_t m_lastRtt = 0;
  int32_t m_pingsLeft = kPings;
  int64_t m_transferStart = 0;
  uint64_t m_bytesReceived = 0;
  uint64_t m_uploadSpeed = 0;
  uint64_t m_downloadSpeed = 0;
  std::array<uint8_t, kBlockSize> m_block{};
  bool m_uploadStopped = false;
};

}  // namespace gn
