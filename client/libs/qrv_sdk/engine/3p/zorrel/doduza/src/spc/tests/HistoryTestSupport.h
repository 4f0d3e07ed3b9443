// A history that writes every event it hears as a line of text, and the
// records the tests feed it.
#pragma once

#include <string>
#include <vector>

#include "spc/AHistory.h"

namespace spc_test {

// Turns each callback it overrides into a line such as "add 5 @1", so that comparing whole lists
// checks order and also that nothing extra happened. The index is the item's place at that moment;
// for a removal, the place it had before.
class EventHistory : public SPC::AHistory {
 public:
  using AHistory::AHistory;

  void onHistoryItemAdded(SPC::AHistoryItem* item, unsigned index, bool complete) override {
    // The id is copied into the text, so a line stays valid after its item is deleted.
    events.push_back("add " + std::to_string(item->record().id) + " @" + std::to_string(index) +
                     (complete ? " complete" : ""));
  }
  void onHistoryItemChanged(SPC::AHistoryItem* item, unsigned index) override {
    events.push_back("change " + std::to_string(item->record().id) + " @" + std::to_string(index));
  }
  void onHistoryItemRemoved(SPC::AHistoryItem* item, unsigned index) override {
    events.push_back("remove " + std::to_string(item->record().id) + " @" + std::to_string(index));
  }
  // Only the end of a call list leaves a line; the tests see the end of the other two through
  // "complete" on a later add.
  void onHistoryListEnd(unsigned count) override { events.push_back("end " + std::to_string(count)); }
  void onVoiceMailAdded(SPC::AVoiceMail* vm, unsigned index, bool complete) override {
    events.push_back("vm add " + vm->record().id + " @" + std::to_string(index) + (complete ? " complete" : ""));
  }
  void onVoiceMailChanged(SPC::AVoiceMail* vm, unsigned index) override {
    events.push_back("vm change " + vm->record().id + " @" + std::to_string(index));
  }
  void onVoiceMailRemoved(SPC::AVoiceMail* vm, unsigned index) override {
    events.push_back("vm remove " + vm->record().id + " @" + std::to_string(index));
  }
  void onRecordingAdded(SPC::ARecording* rec, unsigned index, bool complete) override {
    events.push_back("rec add " + rec->record().id + " @" + std::to_string(index) + (complete ? " complete" : ""));
  }
  void onRecordingRemoved(SPC::ARecording* rec, unsigned index) override {
    events.push_back("rec remove " + rec->record().id + " @" + std::to_string(index));
  }

  std::vector<uint64_t> ids() const {
    std::vector<uint64_t> out;
    for (const SPC::AHistoryItem* i : items()) out.push_back(i->record().id);
    return out;
  }
  // Returns the lines since the last take() and leaves the log empty, so each comparison starts
  // afresh.
  std::vector<std::string> take() { return std::exchange(events, {}); }

  std::vector<std::string> events;
};

// The list is ordered by mtime. The start time is the same number cut to 32 bits, which loses
// nothing for the small values the tests use.
inline SPP::HistoryItem historyRecord(uint64_t id, uint64_t mtime, bool isNew = false) {
  SPP::HistoryItem h;
  h.id = id;
  h.mtime = mtime;
  h.isNew = isNew;
  h.direction = 1;
  h.status = 3;
  h.startTime = static_cast<uint32_t>(mtime);
  h.remote = "15550111";
  return h;
}

// Voice mails are new unless told otherwise, the opposite of historyRecord().
inline SPP::VoiceMail voiceMailRecord(const std::string& id, uint32_t callTime, bool isNew = true) {
  SPP::VoiceMail v;
  v.id = id;
  v.callTime = callTime;
  v.isNew = isNew;
  v.url = "http://media/" + id + ".wav";
  return v;
}

inline SPP::Recording recordingRecord(const std::string& id, uint32_t startTime) {
  SPP::Recording r;
  r.id = id;
  r.startTime = startTime;
  r.url = "http://media/" + id;
  return r;
}

}  // namespace spc_test
