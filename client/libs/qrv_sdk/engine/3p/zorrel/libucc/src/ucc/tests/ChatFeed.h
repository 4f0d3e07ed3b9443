// A chat client on an in-memory stream for tests: packets written by hand,
// the packets the client wrote read back, and a client implementation whose
// loop the test's thread runs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FeedStream.h"
#include "RecordingListener.h"
#include "common/EventLoop.h"
#include "ucc/ClientImpl.h"
#include "ucc/Protocol.h"
#include "ucc/Transport.h"

namespace qrv_test {


inline const char k101[] = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

// A packet written by hand: body bytes, then entries.
class Pkt {
 public:
  Pkt(uint32_t type, uint32_t flags = 0, uint32_t requestId = 0, uint32_t bodySize = 0)
      : m_type(type), m_flags(flags), m_id(requestId), m_bytes(bodySize, '\0') {}
  Pkt& at32(size_t offset, uint32_t v) { return put(offset - 16, &v, 4); }
  Pkt& at64(size_t offset, uint64_t v) { return put(offset - 16, &v, 8); }
  Pkt& u32(uint32_t key, uint32_t v) { return key32(3, key).raw(&v, 4); }
  Pkt& u64(uint32_t key, uint64_t v) { return key32(5, key).raw(&v, 8); }
  Pkt& str(uint32_t key, const std::string& s) {
    const uint8_t n = static_cast<uint8_t>(s.size());
    return key32(1, key).raw(&n, 1).raw(s.data(), s.size());
  }
  // A string entry of any bytes, in the long form from 255 bytes on.
  Pkt& bin(uint32_t key, const std::string& b) {
    if (b.size() < 255) return str(key, b);
    const uint32_t n = static_cast<uint32_t>(b.size());
    return key32(2, key).raw(&n, 4).raw(b.data(), b.size());
  }
  Pkt& cid(uint32_t key, uint64_t high, uint64_t low) { return key32(6, key).raw(&high, 8).raw(&low, 8); }
  Pkt& group(uint32_t key) { return key32(0, key); }
  Pkt& end() { return key32(0, 0); }
  // Bytes after the body with no entry key (an opaque payload).
  Pkt& bytes(const std::string& b) { return raw(b.data(), b.size()); }
  operator std::string() const {  // NOLINT: a packet is its bytes
    std::string out(16, '\0');
    const uint32_t words[4] = {static_cast<uint32_t>(16 + m_bytes.size()), m_flags, m_type, m_id};
    std::memcpy(out.data(), words, 16);
    return out + m_bytes;
  }

 private:
  Pkt& key32(uint32_t type, uint32_t key) {
    const uint32_t k = type << 24 | key;
    return raw(&k, 4);
  }
  Pkt& raw(const void* p, size_t n) {
    m_bytes.append(static_cast<const char*>(p), n);
    return *this;
  }
  Pkt& put(size_t offset, const void* p, size_t n) {
    std::memcpy(m_bytes.data() + offset, p, n);
    return *this;
  }
  uint32_t m_type, m_flags, m_id;
  std::string m_bytes;
};

inline Pkt contact(uint32_t type, uint32_t flags, uint32_t id) {
  return Pkt(type, flags, id).u64(4, 1001).u32(5, 1).str(3, "Dana Demo").str(8, "Dana").str(9, "Demo").end();
}

// One packet the client wrote: its header words, body and entry keys.
struct Sent {
  uint32_t type = 0, flags = 0, requestId = 0;
  std::string rest;
  std::vector<uint32_t> keys;
  std::vector<std::string> texts;  // of string entries, in order
};

inline std::vector<Sent> parse(const std::string& bytes, size_t bodyOf(uint32_t)) {
  std::vector<Sent> out;
  size_t at = bytes.find("\r\n\r\n");
  at = at == std::string::npos ? 0 : at + 4;
  while (at + 16 <= bytes.size()) {
    uint32_t h[4];
    std::memcpy(h, bytes.data() + at, 16);
    Sent s{h[2], h[1], h[3], bytes.substr(at + 16, h[0] - 16), {}, {}};
    for (size_t e = bodyOf(s.type); e + 4 <= s.rest.size();) {
      uint32_t key;
      std::memcpy(&key, s.rest.data() + e, 4);
      s.keys.push_back(key & 0xFFFFFF);
      e += 4;
      switch (key >> 24) {
        case 1:
          s.texts.push_back(s.rest.substr(e + 1, static_cast<uint8_t>(s.rest[e])));
          e += 1 + static_cast<uint8_t>(s.rest[e]);
          break;
        case 2: {
          uint32_t n;
          std::memcpy(&n, s.rest.data() + e, 4);
          s.texts.push_back(s.rest.substr(e + 4, n));
          e += 4 + n;
          break;
        }
        case 3:
        case 4:
          e += 4;
          break;
        case 5:
        case 8:
          e += 8;
          break;
        case 6:
          e += 16;
          break;
        case 7:
          e += 12;
          break;
        default:
          break;
      }
    }
    out.push_back(s);
    at += h[0];
  }
  return out;
}

inline size_t bodySize(uint32_t type) {
  switch (type) {
    case 5:
      return 8;
    case 6:
      return 28;
    case 3:
      return 32;
    case 9:
    case 36:
      return 32;
    case 12:
    case 13:
    case 17:
      return 48;
    case 18:
    case 19:
    case 20:
    case 22:
    case 28:
      return 80;
    case 24:
    case 35:
      return 16;
    case 27:
      return 24;
    default:
      return 0;
  }
}

// A client implementation whose connection is an in-memory stream; the
// test's thread runs its loop.
class Feed {
 public:
  explicit Feed(UCC::Client::Listener* listener = nullptr, const std::string& tag = {})
      : log(std::make_shared<CallLog>()),
        impl(RefObj::Ptr::adopt(new UCC::ClientImpl(loop, listener ? listener : new RecordingListener(log), tag))),
        client(impl.as<UCC::ClientImpl>()) {}
  ~Feed() {
    if (stream) stream->close();
    drain();
    stream.reset();
    drain();
  }

  // Adopts a new stream; connected unless told otherwise, then the 101.
  void start(const UCC::ConnectionInfo& info = {}, const std::string& host = "chat.test:443", bool connect = true) {
    protocol = new UCC::Protocol(*client, host, "/chat?v=1");
    stream = std::make_shared<FeedStream>(loop, protocol);
    client->transport().adopt(stream, protocol, info);
    if (!connect) return;
    stream->onConnected();
    if (!host.empty()) stream->feed(k101);
    drain();
  }
  void login() {
    start();
    feed(contact(1, 3, 1));
  }
  void feed(const std::string& bytes) {
    stream->feed(bytes);
    drain();
  }
  void drain() {
    while (loop.poll(true)) {
    }
  }
  std::vector<Sent> sent() { return parse(stream->sent, bodySize); }
  std::vector<std::string> lines() { return log->snapshot(); }
  // The lines after the login's own.
  std::vector<std::string> linesAfter(size_t n) {
    auto all = lines();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(n, all.size())), all.end());
  }

  ASIO::EventLoop loop;
  std::shared_ptr<CallLog> log;
  RefObj::Ptr impl;
  UCC::ClientImpl* client;
  UCC::Protocol* protocol = nullptr;
  std::shared_ptr<FeedStream> stream;
};

}  // namespace qrv_test
