// Fakes for the media transport tests: a channel whose status the test sets
// and whose sends can feed another transport, and an agent that records.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "voip/mte/ARTPChannel.h"
#include "voip/mte/ARTPTransport.h"
#include "voip/mte/RTPAgent.h"

namespace gn::MTE::fakes {

using Bytes = std::vector<uint8_t>;

class Channel : public ARTPChannel {
 public:
  Channel(ARTPTransport* owner, uint32_t type, const char* name) : ARTPChannel(type, name), m_owner(owner) {}

  // Sets the status and tells the owner, as a concrete channel does.
  void setStatus(int32_t status) {
    m_status = status;
    m_owner->onChannelStatusChanged(this);
  }
  void start(int32_t index) override {
    ARTPChannel::start(index);
    startIndexes.push_back(index);
  }
  void onTimer() override { ++ticks; }
  bool sendRTP(const uint8_t* d, size_t n) override { return deliver(d, n, false); }
  bool sendRTCP(const uint8_t* d, size_t n) override { return deliver(d, n, true); }
  bool sendRTPPing(const uint8_t*, size_t) override { return false; }
  bool sendRTCPPing(const uint8_t*, size_t) override { return false; }

  std::vector<int32_t> startIndexes;
  int ticks = 0;
  std::vector<Bytes> sent;
  bool refuse = false;
  // Where sent packets arrive (the far transport), when set.
  ARTPTransport* peer = nullptr;

 private:
  bool deliver(const uint8_t* d, size_t n, bool rtcp) {
    if (refuse) return false;
    sent.emplace_back(d, d + n);
    if (peer) {
      if (rtcp)
        peer->onReceivedRTCP(d, n);
      else
        peer->onReceivedRTP(d, n);
    }
    return true;
  }
  ARTPTransport* m_owner;
};

class Agent : public RTPAgent {
 public:
  void onP2PStarted() override { events.push_back("started"); }
  void onP2PStopped() override { events.push_back("stopped"); }
  void onTransportSelected(int32_t type, bool selected) override {
    events.push_back("selected(" + std::to_string(type) + "," + (selected ? "1" : "0") + ")");
  }
  void onActiveChannelChanged(uint32_t from, uint32_t to) override {
    events.push_back("active(" + std::to_string(from) + "," + std::to_string(to) + ")");
  }
  void onRTP(const uint8_t* d, size_t n) override { rtp.emplace_back(d, d + n); }
  void onRTCP(const uint8_t* d, size_t n) override { rtcp.emplace_back(d, d + n); }
  std::vector<std::string> events;
  std::vector<Bytes> rtp, rtcp;
};

}  // namespace gn::MTE::fakes
