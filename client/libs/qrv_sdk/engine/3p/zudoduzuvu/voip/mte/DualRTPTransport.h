// The media transport of one media engine: where its RTP goes and how it is
// protected. Built with the media engines' issue; the VoIP layer only names it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gn {

class MediaEncryption;

namespace MTE {

class DualRTPTransport {
 public:
  virtual ~DualRTPTransport() = default;
  // May be empty: the media then travel unprotected.
  virtual void setEncryption(const std::shared_ptr<MediaEncryption>& encryption) = 0;
  // port in host byte order
  virtual void setDestination(const std::string& address, uint16_t port) = 0;
  virtual bool sendRTP(const uint8_t* packet, size_t length) = 0;
  virtual void close() = 0;
};

}  // namespace MTE
}  // namespace gn
