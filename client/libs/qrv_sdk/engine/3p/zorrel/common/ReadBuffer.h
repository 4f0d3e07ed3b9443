// Turns bytes a transport produced (decrypted data, for instance) into
// answers to the pull-style read requests of the protocol above it.
//
// Threads: used on the owner's loop only. The owner must outlive it.
#pragma once

#include <cstdint>

#include "common/Buffer.h"

namespace ASIO {

class IOStream;

class ReadBuffer {
 public:
  explicit ReadBuffer(IOStream& owner);
  virtual ~ReadBuffer() = default;

  // A read request of the consumer. Bytes already pending answer it from a
  // later turn of the loop, never from inside this call.
  void requestData(uint8_t* buffer, uint32_t size);
  // Bytes produced for the consumer; what no request can take stays pending,
  // in order.
  void onNewData(const uint8_t* data, uint32_t size);

  uint32_t pendingSize() const { return m_pending.size(); }
  bool hasRequest() const { return m_request != nullptr; }

 private:
  void processPending();
  // Copies into the open request(s); the number of bytes taken.
  uint32_t fill(const uint8_t* source, uint32_t count);

  IOStream& m_owner;
  uint8_t* m_request = nullptr;  // none when no request is open
  uint32_t m_requestSize = 0;
  uint32_t m_filled = 0;
  Utils::Buffer m_pending;
};

}  // namespace ASIO
