// The call history, voicemails and recordings as the network side feeds
// them: every operation runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "libws2sip/spp/Misc.h"

namespace SPC {

class NetClient;

class AHistory {
 public:
  explicit AHistory(NetClient* netClient) : m_netClient(netClient) {}
  AHistory(const AHistory&) = delete;
  AHistory& operator=(const AHistory&) = delete;
  virtual ~AHistory() = default;

  virtual void onConnected() {}
  virtual void onDisconnected() {}
  virtual void onHistoryItem(const SPP::HistoryItem& item) { (void)item; }
  virtual void historyListEnd(uint32_t count, uint64_t lastMTime) {
    (void)count;
    (void)lastMTime;
  }
  virtual void markCallOld(uint64_t callId) { (void)callId; }
  virtual void deleteCall(uint64_t callId) { (void)callId; }
  virtual void clearCalls(uint64_t mtime) { (void)mtime; }
  virtual void onVoiceMail(const SPP::VoiceMail& vm) { (void)vm; }
  virtual void voiceMailListEnd(uint32_t count, uint32_t mtime) {
    (void)count;
    (void)mtime;
  }
  virtual void markVoiceMailOld(const std::string& id) { (void)id; }
  virtual void deleteVoiceMail(const std::string& id) { (void)id; }
  virtual void onRecording(const SPP::Recording& rec) { (void)rec; }
  virtual void recordingListEnd(uint32_t count, uint32_t mtime) {
    (void)count;
    (void)mtime;
  }
  virtual void deleteRecording(const std::string& id) { (void)id; }

  NetClient* netClient() const { return m_netClient; }

 private:
  NetClient* m_netClient;
};

}  // namespace SPC
