// The media transport of one media engine: where its RTP goes and how it is
// protected. Built with the media engines' issue; the VoIP layer only names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ASIO {
class EventLoop;
}

namespace gn {

class MediaEncryption;
class VoIPSession;

namespace MTE {

class RTPAgent;

class DualRTPTransport {
 public:
  virtual ~DualRTPTransport() = default;
  // May be empty: the media then travel unprotected.
  virtual void setEncryption(const std::shared_ptr<MediaEncryption>& encryption) = 0;
  // port in host byte order
  virtual void setDestination(const std::string& address, uint16_t port) = 0;
  virtual bool sendRTP(const uint8_t* packet, size_t length) = 0;
  virtual void close() = 0;

  // Makes a transport through the installed factory (the media transport
  // installs its own; tests install a fake). The agent receives the packets
  // and must outlive the transport's use of it; extraAgent may be null.
  using Factory = std::function<std::shared_ptr<DualRTPTransport>(
      ASIO::EventLoop* loop, const std::shared_ptr<VoIPSession>& session, RTPAgent* agent, RTPAgent* extraAgent,
      int32_t mode)>;
  static std::shared_ptr<DualRTPTransport> create(ASIO::EventLoop* loop, const std::shared_ptr<VoIPSession>& session,
                                                  RTPAgent* agent, RTPAgent* extraAgent, int32_t mode);
  static void setFactory(Factory factory);
};

}  // namespace MTE
}  // namespace gn
