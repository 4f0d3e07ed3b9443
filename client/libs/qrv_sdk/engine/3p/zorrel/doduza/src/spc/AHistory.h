// The client's copy of the account's call history, voicemails and
// recordings, each kept newest first. Loads run after registering; what the
// service sends later is merged in; the subclass hears of every addition,
// change and removal with the entry's position. Everything runs on the UI
// thread; requests go to the network client and change nothing here until
// the service answers.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "libws2sip/spp/Misc.h"

namespace SPC {

class NetClient;

class AHistoryItem {
 public:
  explicit AHistoryItem(const SPP::HistoryItem& record) : m_record(record) {}
  virtual ~AHistoryItem() = default;
  const SPP::HistoryItem& record() const { return m_record; }
  SPP::HistoryItem& record() { return m_record; }

 private:
  SPP::HistoryItem m_record;
};

class AVoiceMail {
 public:
  explicit AVoiceMail(const SPP::VoiceMail& record) : m_record(record) {}
  virtual ~AVoiceMail() = default;
  const SPP::VoiceMail& record() const { return m_record; }
  SPP::VoiceMail& record() { return m_record; }

 private:
  SPP::VoiceMail m_record;
};

class ARecording {
 public:
  explicit ARecording(const SPP::Recording& record) : m_record(record) {}
  virtual ~ARecording() = default;
  const SPP::Recording& record() const { return m_record; }
  // Where the recording's audio is served: its url with ".mp3".
  std::string getMediaURL() const { return m_record.url + ".mp3"; }

 private:
  SPP::Recording m_record;
};

class AHistory {
 public:
  explicit AHistory(NetClient* netClient);
  AHistory(const AHistory&) = delete;
  AHistory& operator=(const AHistory&) = delete;

  virtual AHistoryItem* createHistoryItem(const SPP::HistoryItem& record);
  virtual AVoiceMail* createVoiceMail(const SPP::VoiceMail& record);
  virtual ARecording* createRecording(const SPP::Recording& record);
  virtual void onHistoryItemAdded(AHistoryItem* item, unsigned index, bool complete);
  virtual void onHistoryItemChanged(AHistoryItem* item, unsigned index);
  virtual void onHistoryItemRemoved(AHistoryItem* item, unsigned index);
  virtual void onHistoryListEnd(unsigned count);
  virtual void onVoiceMailAdded(AVoiceMail* vm, unsigned index, bool complete);
  virtual void onVoiceMailChanged(AVoiceMail* vm, unsigned index);
  virtual void onVoiceMailRemoved(AVoiceMail* vm, unsigned index);
  virtual void onRecordingAdded(ARecording* rec, unsigned index, bool complete);
  virtual void onRecordingRemoved(ARecording* rec, unsigned index);
  // The client calls this instead of delete.
  virtual void release();
  virtual ~AHistory();

  // The client: registered for the first time since connect, and the
  // connection ended.
  virtual void onConnected();
  void onDisconnected();

  // Requests of the application.
  void loadCalls(uint32_t limit);
  void loadVoiceMails(uint32_t limit);
  void loadRecordings(uint32_t limit);
  void requestDeleteCall(uint64_t callId);
  void requestDeleteVoiceMail(const std::string& id);
  void requestDeleteRecording(const std::string& id);
  void deleteAllCalls();
  void deleteAllVoiceMails();
  void deleteAllRecordings();
  void markOldAllCalls();
  void markVMAll();

  // What the service sends.
  void onHistoryItem(const SPP::HistoryItem& record);
  void historyListEnd(uint32_t count, uint64_t cursor);
  void markCallOld(uint64_t callId);
  void deleteCall(uint64_t callId);
  void clearCalls(uint64_t mtime);
  void onVoiceMail(const SPP::VoiceMail& record);
  void voiceMailListEnd(uint32_t count, uint32_t mtime);
  void markVoiceMailOld(const std::string& id);
  void deleteVoiceMail(const std::string& id);
  void onRecording(const SPP::Recording& record);
  void recordingListEnd(uint32_t count, uint32_t mtime);
  void deleteRecording(const std::string& id);

  NetClient* netClient() const { return m_netClient; }
  const std::list<AHistoryItem*>& items() const { return m_items; }
  const std::list<AVoiceMail*>& voiceMails() const { return m_voiceMails; }
  const std::list<ARecording*>& recordings() const { return m_recordings; }
  bool isConnected() const { return m_connected; }
  bool historyComplete() const { return m_historyComplete; }
  bool voiceMailsComplete() const { return m_voiceMailsComplete; }
  bool recordingsComplete() const { return m_recordingsComplete; }
  uint64_t cursor() const { return m_cursor; }
  uint32_t requestedLimit() const { return m_requestedLimit; }

  bool loadCallsOnConnect = true;
  bool loadVoiceMailsOnConnect = true;
  bool loadRecordingsOnConnect = true;

 private:
  void post(std::function<void(NetClient&)> operation);
  void removeItemAt(std::list<AHistoryItem*>::iterator it, unsigned index);

  NetClient* m_netClient;
  bool m_connected = false;
  uint64_t m_cursor = 0;
  std::list<AHistoryItem*> m_items;
  // The items by call id, so that a load finds known calls without a walk.
  std::unordered_map<uint64_t, AHistoryItem*> m_itemsById;
  bool m_historyComplete = false;
  uint32_t m_requestedLimit = 0;
  std::list<AVoiceMail*> m_voiceMails;
  bool m_voiceMailsComplete = false;
  std::list<ARecording*> m_recordings;
  bool m_recordingsComplete = false;
  std::multiset<uint64_t> m_historySnapshot;
  std::set<std::string> m_voiceMailSnapshot;
  std::set<std::string> m_recordingSnapshot;
};

}  // namespace SPC
