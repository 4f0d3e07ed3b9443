/*
 * Measures round-trip time, upload speed and download speed over one WebSocket stream, in that
 * order, running just the phases whose flags are set. Text frames carry the commands and binary
 * frames the load. advance() picks the next phase; the last pong, the peer's upload statistics and
 * the peer's STOP_SEND each call it, and after the last phase it closes the stream. Upload and
 * download share m_transferStart, which works because the phases never overlap.
 */
#include "voip/src/BWMProtocol.h"

#include <charconv>
#include <limits>
#include <vector>

#include "common/Buffer.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"

namespace gn {

namespace {

constexpr std::string_view kPong = "PONG ";
constexpr std::string_view kUploadStat = "UPLOAD_STAT ";
constexpr std::string_view kStartSend = "START_SEND";
constexpr std::string_view kStopSend = "STOP_SEND";
constexpr std::string_view kUploadRequest = "UPLOAD_REQUEST";

// Succeeds only if the whole text is a number that fits T: "12" passes, while "", "12x", " 12" and
// an overflowing value fail. After a failure `out` may still hold the leading digits, so it must
// not be used.
template <class T>
bool parseDecimal(std::string_view text, T& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Runs of spaces count as one separator and yield no empty words. The results are views into
// `text` and are valid only as long as its characters are.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ') ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// WebSocket reserves opcodes from 8 up for control frames, which carry no measured load.
bool isControl(uint32_t opcode) { return opcode >= 8; }

}  // namespace

BWMProtocol::BWMProtocol(uint32_t flags) : clock(&Utils::getUptimeMs), m_flags(flags) {
  for (uint32_t i = 0; i < kBlockSize; ++i) m_block[i] = static_cast<uint8_t>(i % 255);
}

BWMProtocol::~BWMProtocol() = default;

// 1000000 bytes per second gives 8000, and anything under 125 gives 0. Results beyond 32 bits are
// held at the maximum instead of wrapping.
uint32_t BWMProtocol::toKbitPerSecond(uint64_t bytesPerSecond) {
  // bytes * 8 / 1000 without the multiplication that could overflow.
  const uint64_t kbit = bytesPerSecond / 125;
  return kbit > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                     : static_cast<uint32_t>(kbit);
}

// Null when there is no stream or it is of another type; the send methods then drop the frame
// silently.
GWTransport* BWMProtocol::transport() const { return dynamic_cast<GWTransport*>(m_stream); }

void BWMProtocol::onConnected(ASIO::IOStream* stream) {
  LOG_DBG(">>>>>>>>>>> BWMProtocol::onConnected <<<<<<<<<<<<<<");
  IProtocol::onConnected(stream);
  stream->setIOTimeOut(kIOTimeoutSec, 4);
  advance();
}

bool BWMProtocol::onDataReceived(ASIO::IOStream*, uint8_t*&, uint32_t&) {
  LOG_PNC("BWMProtocol::onDataReceived()");
  return false;
}

void BWMProtocol::onDisconnected(ASIO::IOStream*) {
  // kDone is set just before the stream is closed, so a disconnect in any earlier state counts as
  // a failure.
  if (m_state == kDone)
    LOG_DBG(">>>>>>>>>>>>>>>>>>>>>>>> Bandwidth Metter finished with:\n  Ping          : %u, %u, %u\n"
            "  Upload speed  : %u bytes/sec\n  Download speed: %u bytes/sec",
            m_minRtt, m_averageRtt, m_maxRtt, static_cast<uint32_t>(m_uploadSpeed),
            static_cast<uint32_t>(m_downloadSpeed));
  else
    LOG_DBG(">>>>>>>>>>>>>>>>>>>>>>>> Bandwidth Metter FAILED <<<<<<<<<<<<<<<<<<<<<<<<");
}

void BWMProtocol::setState(int32_t state) {
  LOG_DBG("Set BWM state to %i", state);
  m_state = state;
}

// A phase is entered only from a lower state, so each runs at most once and a phase without its
// flag is skipped. With only kUploadFlag set, the end of the upload leads straight to kDone.
void BWMProtocol::advance() {
  if (m_state < kPing && (m_flags & kPingFlag)) {
    setState(kPing);
    sendPing();
  } else if (m_state < kUpload && (m_flags & kUploadFlag)) {
    m_transferStart = clock();
    sendText(std::string(kStartSend));
    setState(kUpload);
  } else if (m_state < kDownload && (m_flags & kDownloadFlag)) {
    sendText(std::string(kUploadRequest));
    setState(kDownload);
  } else if (m_state < kDone) {
    setState(kDone);
    closeStream();
  }
}

void BWMProtocol::sendPing() {
  // The send time travels in the ping and comes back in the pong, so no table of pending pings is
  // needed.
  sendText("PING " + std::to_string(static_cast<uint32_t>(clock())));
  --m_pingsLeft;
}

void BWMProtocol::onFrame(uint32_t opcode, const uint8_t* data, uint32_t size) {
  if (opcode == 1) {
    onCommand(std::string_view(reinterpret_cast<const char*>(data), size));
    return;
  }
  // Counts the frame overhead as well as the payload, so the speed reflects the traffic rather
  // than the content alone.
  if (!isControl(opcode)) m_bytesReceived += static_cast<uint64_t>(size) + kFrameOverhead;
}

void BWMProtocol::onCommand(std::string_view command) {
  LOG_DBG("Command [%.*s]", static_cast<int>(command.size()), command.data());
  if (command.substr(0, kPong.size()) == kPong) {
    onPong(command.substr(kPong.size()));
  } else if (command.substr(0, kUploadStat.size()) == kUploadStat) {
    onUploadStat(command);
  } else if (command == kStartSend) {
    m_transferStart = clock();
    // Bytes received before the peer's START_SEND do not count towards the download.
    m_bytesReceived = 0;
  } else if (command == kStopSend) {
    // A stop in the same millisecond as its start counts one millisecond.
    int64_t elapsed = clock() - m_transferStart;
    if (elapsed < 1) elapsed = 1;
    // 5000000 bytes in 2000 ms give 2500000 bytes per second. Multiplying first keeps the part
    // that dividing first would lose.
    m_downloadSpeed = m_bytesReceived * 1000 / static_cast<uint64_t>(elapsed);
    LOG_DBG("Readed %lli bytes in %lli msec (speed %lli B/sec)", static_cast<long long>(m_bytesReceived),
            static_cast<long long>(elapsed), static_cast<long long>(m_downloadSpeed));
    advance();
  }
}

void BWMProtocol::onPong(std::string_view rest) {
  uint32_t sent = 0;
  if (!parseDecimal(rest, sent))
    Exception::raisef("BWMProtocol::onCommand() - incorrect pong format [PONG %.*s]", static_cast<int>(rest.size()),
                      rest.data());
  // Both times are cut to 32 bits and unsigned subtraction survives the wrap: sent at 4294967290
  // and back at 10 gives 16 ms.
  const uint32_t sample = static_cast<uint32_t>(clock()) - sent;
  ++m_pongCount;
  if (m_pongCount <= kWindow) {
    m_windowSum += sample;
    m_averageRtt = m_windowSum / m_pongCount;
  } else {
    // Once the window is full, this slot holds the oldest sample. It has to leave the sum before
    // the new sample overwrites it below. The average thus covers the last kWindow samples, while
    // minimum and maximum cover all of them.
    m_windowSum -= m_window[(m_pongCount - 1) % kWindow];
    m_windowSum += sample;
    m_averageRtt = m_windowSum / kWindow;
  }
  m_window[(m_pongCount - 1) % kWindow] = sample;
  m_lastRtt = sample;
  if (m_pongCount == 1) {
    m_minRtt = m_maxRtt = sample;
  } else {
    if (sample < m_minRtt) m_minRtt = sample;
    if (sample > m_maxRtt) m_maxRtt = sample;
  }
  // The count drops when a ping is sent, so zero here means the last one was answered. The next
  // ping waits for this pong, which keeps a single ping in flight.
  if (m_pingsLeft <= 0) {
    LOG_DBG("BWM Ping stat: %u, %u, %u", m_minRtt, m_averageRtt, m_maxRtt);
    advance();
  } else {
    sendPing();
  }
}

void BWMProtocol::onUploadStat(std::string_view command) {
  const std::vector<std::string_view> parts = words(command);
  uint64_t bytes = 0;
  uint64_t ms = 0;
  // "UPLOAD_STAT 5000000 2000" gives 2500000 bytes per second. A time of zero is refused because
  // it is the divisor below.
  if (parts.size() != 3 || !parseDecimal(parts[1], bytes) || !parseDecimal(parts[2], ms) || ms == 0)
    Exception::raisef("BWMProtocol::onCommand() - incorrect upload stat format [%.*s]",
                      static_cast<int>(command.size()), command.data());
  // Large byte counts divide first so that the product cannot overflow.
  m_uploadSpeed = bytes <= std::numeric_limits<uint64_t>::max() / 1000 ? bytes * 1000 / ms : bytes / ms * 1000;
  advance();
}

void BWMProtocol::onAllBuffersWriten(ASIO::IOStream*) {
  // Each drained buffer asks for the next batch, so the upload runs at the speed of the
  // connection. After STOP_SEND no more blocks are queued, and the phase lasts until the peer's
  // statistics arrive.
  if (m_state != kUpload || m_uploadStopped) return;
  pump();
}

void BWMProtocol::pump() {
  // Tested only between batches, so the upload can outlast uploadMs by the time one batch takes to
  // write.
  if (clock() - m_transferStart >= static_cast<int64_t>(uploadMs)) {
    m_uploadStopped = true;
    sendText(std::string(kStopSend));
    return;
  }
  for (uint32_t i = 0; i < blocksPerDrain; ++i) sendBinary(m_block.data(), kBlockSize);
}

void BWMProtocol::sendText(const std::string& text) {
  if (GWTransport* t = transport()) t->sendFrame(true, Protocols::WEBSocket::OpText, text.data(),
                                                  static_cast<uint32_t>(text.size()));
}

void BWMProtocol::sendBinary(const uint8_t* data, uint32_t size) {
  if (GWTransport* t = transport()) t->sendFrame(true, Protocols::WEBSocket::OpBinary, data, size);
}

void BWMProtocol::closeStream() {
  if (m_stream) m_stream->close();
}

}  // namespace gn
