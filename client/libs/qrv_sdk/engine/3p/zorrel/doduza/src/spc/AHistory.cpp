/*
 * Keeps three lists of records in step with the service and reports each change to overridable
 * handlers. A load first notes the ids held at that moment; every record that arrives strikes its
 * id from that snapshot and is merged by time, and the list-end call removes the entries whose ids
 * are still there. Removals go through one helper, so the handler sees the entry after it has left
 * the list but before it is deleted. Requests are closures handed to the network client; the lists
 * change later, when the matching answer method is called.
 */
#include "spc/AHistory.h"

#include <algorithm>
#include <iterator>

#include "common/Logger.h"
#include "spc/NetClient.h"

namespace SPC {

namespace {

// Takes the entry at `it` (position `index`) out of `list`, tells `removed`
// and deletes it.
template <class T, class Fn>
void takeOut(std::list<T*>& list, typename std::list<T*>::iterator it, unsigned index, Fn removed) {
  // The entry leaves the list before the handler runs, so a handler that reads the list no longer
  // finds it, while `index` is still the position it had. The pointer is valid only until the
  // handler returns.
  T* entry = *it;
  list.erase(it);
  removed(entry, index);
  delete entry;
}

// The first entry whose id matches, with its position.
template <class T, class Id, class Fn>
typename std::list<T*>::iterator findById(std::list<T*>& list, const Id& id, unsigned& index, Fn idOf) {
  // On a miss `index` ends up as the list's size, so it means something only when the result is
  // not end().
  index = 0;
  for (auto it = list.begin(); it != list.end(); ++it, ++index) {
    if (idOf(**it) == id) return it;
  }
  return list.end();
}

// The merge shared by the three lists: entries newest first by `timeOf`,
// no two with one id. `known` is the entry with the record's id, or null.
// One that is not older than the record is `present` (answered with a
// function that counts its position, only called when needed); an older one
// is moved: taken out with `removed`, then the record is added anew.
// Otherwise the record is inserted before the first older entry and `added`.
// A record no newer than the last entry (a load, newest first) is appended
// without a walk.
template <class T, class R, class TimeOf, class IdOf, class Present, class Make, class Removed, class Added>
void mergeRecord(std::list<T*>& list, const R& record, T* known, TimeOf timeOf, IdOf idOf, Present present,
                 Make make, Removed removed, Added added) {
  const auto time = timeOf(record);
  // An equal time counts as present, so receiving the same record twice adds nothing. Only a
  // strictly newer time moves an entry, which is why the `present` callbacks need not touch the
  // time the order rests on.
  if (known && !(timeOf(known->record()) < time)) {
    present(known, [&list, known] {
      unsigned index = 0;
      for (auto it = list.begin(); it != list.end() && *it != known; ++it) ++index;
      return index;
    });
    return;
  }
  auto stop = list.end();
  unsigned stopIndex = static_cast<unsigned>(list.size());
  // The last entry is the oldest, so if it is not older than the record, nothing is. Otherwise the
  // walk below needs no end check, since it stops at the last entry at the latest. Equal times
  // keep arrival order: with times 50, 40, 40, 30 a new 40 goes in at index 3.
  if (!list.empty() && timeOf(list.back()->record()) < time) {
    stop = list.begin();
    stopIndex = 0;
    while (!(timeOf((*stop)->record()) < time)) {
      ++stop;
      ++stopIndex;
    }
  }
  // The known entry is older than the record, so it sits at `stop` or behind it and the search can
  // begin there. Removing it never shifts `stopIndex`. With times 50, 40, 30, 20, if the entry at
  // 20 returns with 45, it is removed at index 3 and added at index 1; if the entry at 40 returns
  // with 45, it is removed and added at index 1.
  if (known) {
    const auto id = idOf(record);
    unsigned later = stopIndex;
    for (auto old = stop; old != list.end(); ++old, ++later) {
      if (idOf((*old)->record()) == id) {
        // The old entry may be the stop point itself: its successor takes
        // its place and its position.
        if (old == stop) ++stop;
        takeOut(list, old, later, removed);
        break;
      }
    }
  }
  T* entry = make(record);
  list.insert(stop, entry);
  added(entry, stopIndex);
}

// The first entry with the id, or null.
template <class T, class Id, class Fn>
T* entryWithId(std::list<T*>& list, const Id& id, Fn idOf) {
  for (T* entry : list) {
    if (idOf(*entry) == id) return entry;
  }
  return nullptr;
}

}  // namespace

AHistory::AHistory(NetClient* netClient) : m_netClient(netClient) {
  // This counted reference is given back in the destructor, so the network client outlives the
  // history's use of it.
  if (m_netClient) m_netClient->addRef();
}

AHistory::~AHistory() {
  // Entries are deleted directly, without the removal handlers: by now the subclass part of the
  // object is already destroyed.
  for (AHistoryItem* i : m_items) delete i;
  for (AVoiceMail* v : m_voiceMails) delete v;
  for (ARecording* r : m_recordings) delete r;
  m_items.clear();
  m_voiceMails.clear();
  m_recordings.clear();
  if (m_netClient) m_netClient->release();
}

// Requires an object made with new. A subclass that is owned in another way can override it.
void AHistory::release() { delete this; }

// A subclass may return its own derived entry from these factories. The history owns the result
// and ends it with delete, so it must come from new and must not be null.
AHistoryItem* AHistory::createHistoryItem(const SPP::HistoryItem& record) { return new AHistoryItem(record); }
AVoiceMail* AHistory::createVoiceMail(const SPP::VoiceMail& record) { return new AVoiceMail(record); }
ARecording* AHistory::createRecording(const SPP::Recording& record) { return new ARecording(record); }
void AHistory::onHistoryItemAdded(AHistoryItem*, unsigned, bool) {}
void AHistory::onHistoryItemChanged(AHistoryItem*, unsigned) {}
void AHistory::onHistoryItemRemoved(AHistoryItem*, unsigned) {}
void AHistory::onHistoryListEnd(unsigned) {}
void AHistory::onVoiceMailAdded(AVoiceMail*, unsigned, bool) {}
void AHistory::onVoiceMailChanged(AVoiceMail*, unsigned) {}
void AHistory::onVoiceMailRemoved(AVoiceMail*, unsigned) {}
void AHistory::onRecordingAdded(ARecording*, unsigned, bool) {}
void AHistory::onRecordingRemoved(ARecording*, unsigned) {}

void AHistory::post(std::function<void(NetClient&)> operation) {
  // Without a network client the request is dropped silently. The operations passed in here
  // capture copies of their values and never `this`, so they do not depend on the history or its
  // entries still existing when they run.
  if (m_netClient) m_netClient->post(std::move(operation));
}

// ---------------------------------------------------------------------------
// Connection and loads

void AHistory::onConnected() {
  // Runs while `m_connected` is still false, so loadCalls only records the limit and the snapshot,
  // and the single history request goes out below. Setting the flag first would send the request
  // twice. Voicemail and recording loads do not look at the flag and are posted at once.
  if (loadCallsOnConnect) loadCalls(50);
  if (loadVoiceMailsOnConnect) loadVoiceMails(50);
  if (loadRecordingsOnConnect) loadRecordings(50);
  m_connected = true;
  // Also covers a load asked for while offline, or one cut short by a disconnect: the limit stays
  // set until historyListEnd clears it.
  if (m_requestedLimit != 0) {
    post([from = m_cursor, limit = m_requestedLimit](NetClient& n) { n.io_loadHistory(from, limit); });
  }
}

void AHistory::onDisconnected() { m_connected = false; }

void AHistory::loadCalls(uint32_t limit) {
  // A non-zero limit means a load is still waiting for its end. Starting another would replace the
  // snapshot while records of the first are still arriving.
  if (m_requestedLimit != 0 && m_connected) {
    LOG_PNC("SPC:: try call History::loadCalls with pending request");
    return;
  }
  m_historySnapshot.clear();
  for (const AHistoryItem* i : m_items) m_historySnapshot.insert(i->record().id);
  m_cursor = 0;
  // Keeps the larger wish when loads pile up offline: loadCalls(200) before connecting, followed
  // by the automatic loadCalls(50), leads to one request for 200. When connected the old value is
  // 0 here, so the limit posted below is the same one.
  m_requestedLimit = std::max(m_requestedLimit, limit);
  if (m_connected) post([limit](NetClient& n) { n.io_loadHistory(0, limit); });
}

void AHistory::loadVoiceMails(uint32_t limit) {
  // Notes what is held now; whatever onVoiceMail has not struck off by voiceMailListEnd is removed
  // there.
  m_voiceMailSnapshot.clear();
  for (const AVoiceMail* v : m_voiceMails) m_voiceMailSnapshot.insert(v->record().id);
  post([limit](NetClient& n) { n.io_loadVoiceMails(limit); });
}

void AHistory::loadRecordings(uint32_t limit) {
  m_recordingSnapshot.clear();
  for (const ARecording* r : m_recordings) m_recordingSnapshot.insert(r->record().id);
  post([limit](NetClient& n) { n.io_loadRecordings(limit); });
}

// ---------------------------------------------------------------------------
// Requests

void AHistory::requestDeleteCall(uint64_t callId) {
  post([callId](NetClient& n) { n.io_deleteHistoryItem(callId); });
}

void AHistory::requestDeleteVoiceMail(const std::string& id) {
  post([id](NetClient& n) { n.io_deleteVoiceMail(id); });
}

void AHistory::requestDeleteRecording(const std::string& id) {
  post([id](NetClient& n) { n.io_deleteRecording(id); });
}

void AHistory::deleteAllCalls() {
  if (m_items.empty()) {
    LOG_FLT("SPC::AHistory::deleteAllCalls - call history is empty");
    return;
  }
  // The front entry is the newest, so its time bounds everything held now. clearCalls likewise
  // takes a time and spares later entries.
  post([mtime = m_items.front()->record().mtime](NetClient& n) { n.io_clearHistory(mtime); });
}

void AHistory::deleteAllVoiceMails() {
  post([](NetClient& n) { n.io_deleteAllVoiceMails(); });
}

void AHistory::deleteAllRecordings() {
  post([](NetClient& n) { n.io_deleteAllRecordings(); });
}

void AHistory::markOldAllCalls() {
  // Collects only the ids still flagged new and leaves the flags alone; markCallOld clears them
  // one by one. With nothing new, no request is sent.
  std::vector<uint64_t> ids;
  for (const AHistoryItem* i : m_items) {
    if (i->record().isNew) ids.push_back(i->record().id);
  }
  if (ids.empty()) {
    LOG_EVT("SPC::AHistory::markOldAllCalls() new calls not found, ignore call");
    return;
  }
  post([ids = std::move(ids)](NetClient& n) { n.io_markHistoryOld(ids); });
}

void AHistory::markVMAll() {
  std::vector<std::string> ids;
  for (const AVoiceMail* v : m_voiceMails) {
    if (v->record().isNew) ids.push_back(v->record().id);
  }
  if (ids.empty()) {
    LOG_EVT("SPC::AHistory::markVMAll() new VM not found, ignore call");
    return;
  }
  post([ids = std::move(ids)](NetClient& n) { n.io_markVoiceMailsOld(ids); });
}

// ---------------------------------------------------------------------------
// Call history commands

void AHistory::removeItemAt(std::list<AHistoryItem*>::iterator it, unsigned index) {
  takeOut(m_items, it, index, [this](AHistoryItem* item, unsigned at) {
    // The id must be read before takeOut deletes the item, and erasing it before the handler runs
    // keeps the map and the list in agreement.
    m_itemsById.erase(item->record().id);
    onHistoryItemRemoved(item, at);
  });
}

void AHistory::onHistoryItem(const SPP::HistoryItem& record) {
  auto snap = m_historySnapshot.find(record.id);
  // Struck off even when the record changes nothing, because its arrival alone proves the service
  // still has the call.
  if (snap != m_historySnapshot.end()) m_historySnapshot.erase(snap);
  auto known = m_itemsById.find(record.id);
  mergeRecord(
      m_items, record, known == m_itemsById.end() ? nullptr : known->second,
      [](const SPP::HistoryItem& r) { return r.mtime; }, [](const SPP::HistoryItem& r) { return r.id; },
      [&](AHistoryItem* item, auto position) {
        LOG_DBG("SPC:: history item %llu already present", static_cast<unsigned long long>(record.id));
        if (item->record().isNew != record.isNew) {
          item->record().isNew = record.isNew;
          onHistoryItemChanged(item, position());
        }
      },
      [this](const SPP::HistoryItem& r) { return createHistoryItem(r); },
      [this](AHistoryItem* item, unsigned index) {
        // When a newer record replaces an item, this erase comes before the new item is entered
        // under the same id; the other way round the new mapping would be lost.
        m_itemsById.erase(item->record().id);
        onHistoryItemRemoved(item, index);
      },
      [this](AHistoryItem* item, unsigned index) {
        m_itemsById[item->record().id] = item;
        // `m_historyComplete` is false until the first list end and is never reset, so a later
        // reload reports its additions as complete too.
        onHistoryItemAdded(item, index, m_historyComplete);
      });
}

void AHistory::historyListEnd(uint32_t count, uint64_t cursor) {
  LOG_DBG("SPC:: History::historyListEnd(%u, %llu)", count, static_cast<unsigned long long>(cursor));
  // Works on a local copy, so the member is already empty when the removal handlers run. If 5, 7
  // and 9 were held and only 9 and 7 arrived, 5 is removed here. Calls that came in after the load
  // began were never in the snapshot and stay.
  const std::multiset<uint64_t> lost = std::move(m_historySnapshot);
  m_historySnapshot.clear();
  for (uint64_t id : lost) {
    LOG_WRN("Remove History Item %llu as lost", static_cast<unsigned long long>(id));
    unsigned index = 0;
    auto it = findById(m_items, id, index, [](const AHistoryItem& i) { return i.record().id; });
    // Reached when the call was deleted between the start of the load and its end.
    if (it == m_items.end()) {
      LOG_DBG("SPC:: History item for call %llu not found", static_cast<unsigned long long>(id));
      continue;
    }
    removeItemAt(it, index);
  }
  m_cursor = cursor;
  m_historyComplete = true;
  m_requestedLimit = 0;
  onHistoryListEnd(count);
}

void AHistory::markCallOld(uint64_t callId) {
  unsigned index = 0;
  auto it = findById(m_items, callId, index, [](const AHistoryItem& i) { return i.record().id; });
  if (it == m_items.end()) {
    LOG_DBG("SPC:: History item for call %llu not found", static_cast<unsigned long long>(callId));
  } else if (!(*it)->record().isNew) {
    LOG_DBG("SPC:: History item for call %llu is not new", static_cast<unsigned long long>(callId));
  } else {
    (*it)->record().isNew = false;
    // Reported only on a real change, so a repeated command for the same call raises no second
    // event.
    onHistoryItemChanged(*it, index);
  }
}

void AHistory::deleteCall(uint64_t callId) {
  unsigned index = 0;
  auto it = findById(m_items, callId, index, [](const AHistoryItem& i) { return i.record().id; });
  if (it == m_items.end()) {
    LOG_DBG("SPC:: History item for call %llu not found", static_cast<unsigned long long>(callId));
    return;
  }
  removeItemAt(it, index);
}

void AHistory::clearCalls(uint64_t mtime) {
  // `index` advances only past kept entries, as a removal pulls the next one into the same
  // position. With times 90, 80, 70 and a bound of 80, both removals are reported at index 1.
  unsigned index = 0;
  for (auto it = m_items.begin(); it != m_items.end();) {
    if ((*it)->record().mtime <= mtime) {
      // The successor is taken first because removing the entry invalidates `it`.
      auto next = std::next(it);
      removeItemAt(it, index);
      it = next;
    } else {
      ++it;
      ++index;
    }
  }
}

// ---------------------------------------------------------------------------
// Voicemails and recordings

void AHistory::onVoiceMail(const SPP::VoiceMail& record) {
  m_voiceMailSnapshot.erase(record.id);
  mergeRecord(
      m_voiceMails, record, entryWithId(m_voiceMails, record.id, [](const AVoiceMail& v) { return v.record().id; }),
      [](const SPP::VoiceMail& r) { return r.callTime; }, [](const SPP::VoiceMail& r) { return r.id; },
      [&](AVoiceMail* vm, auto position) {
        LOG_DBG("SPC:: voice mail [%s] already present", record.id.c_str());
        SPP::VoiceMail& mine = vm->record();
        // Several differing fields lead to one change event, and the position is counted only if
        // there is one.
        bool changed = false;
        if (mine.isNew != record.isNew) {
          mine.isNew = record.isNew;
          changed = true;
        }
        if (mine.transcriptStatus != record.transcriptStatus) {
          mine.transcriptStatus = record.transcriptStatus;
          changed = true;
        }
        if (mine.transcriptURL != record.transcriptURL) {
          mine.transcriptURL = record.transcriptURL;
          changed = true;
        }
        if (changed) onVoiceMailChanged(vm, position());
      },
      [this](const SPP::VoiceMail& r) { return createVoiceMail(r); },
      [this](AVoiceMail* vm, unsigned index) { onVoiceMailRemoved(vm, index); },
      [this](AVoiceMail* vm, unsigned index) { onVoiceMailAdded(vm, index, m_voiceMailsComplete); });
}

void AHistory::voiceMailListEnd(uint32_t, uint32_t) {
  // Ids already deleted during the load are simply not found and skipped.
  for (const std::string& id : m_voiceMailSnapshot) {
    LOG_WRN("Remove Voice Mail [%s] as lost", id.c_str());
    unsigned index = 0;
    auto it = findById(m_voiceMails, id, index, [](const AVoiceMail& v) { return v.record().id; });
    if (it != m_voiceMails.end()) {
      takeOut(m_voiceMails, it, index, [this](AVoiceMail* vm, unsigned at) { onVoiceMailRemoved(vm, at); });
    }
  }
  m_voiceMailSnapshot.clear();
  // Set after the removals; from now on onVoiceMailAdded is told the list is complete.
  m_voiceMailsComplete = true;
}

void AHistory::markVoiceMailOld(const std::string& id) {
  unsigned index = 0;
  for (auto it = m_voiceMails.begin(); it != m_voiceMails.end(); ++it, ++index) {
    SPP::VoiceMail& vm = (*it)->record();
    if (vm.id != id) continue;
    if (vm.isNew) {
      vm.isNew = false;
      onVoiceMailChanged(*it, index);
    } else {
      LOG_EVT("SPC voice mail [%s] is not new", id.c_str());
    }
  }
}

void AHistory::deleteVoiceMail(const std::string& id) {
  unsigned index = 0;
  auto it = findById(m_voiceMails, id, index, [](const AVoiceMail& v) { return v.record().id; });
  if (it != m_voiceMails.end()) {
    takeOut(m_voiceMails, it, index, [this](AVoiceMail* vm, unsigned at) { onVoiceMailRemoved(vm, at); });
  }
}

void AHistory::onRecording(const SPP::Recording& record) {
  // A recording has no fields that are updated in place: a known one is left as it is unless its
  // start time is newer, in which case it is replaced.
  m_recordingSnapshot.erase(record.id);
  mergeRecord(
      m_recordings, record, entryWithId(m_recordings, record.id, [](const ARecording& r) { return r.record().id; }),
      [](const SPP::Recording& r) { return r.startTime; }, [](const SPP::Recording& r) { return r.id; },
      [&](ARecording*, auto) { LOG_DBG("SPC:: recording [%s] already present", record.id.c_str()); },
      [this](const SPP::Recording& r) { return createRecording(r); },
      [this](ARecording* rec, unsigned index) { onRecordingRemoved(rec, index); },
      [this](ARecording* rec, unsigned index) { onRecordingAdded(rec, index, m_recordingsComplete); });
}

void AHistory::recordingListEnd(uint32_t, uint32_t) {
  // Same sweep as for voicemails: what the load did not bring again is dropped, each with its
  // position at that moment.
  for (const std::string& id : m_recordingSnapshot) {
    LOG_WRN("Remove Recording [%s] as lost", id.c_str());
    unsigned index = 0;
    auto it = findById(m_recordings, id, index, [](const ARecording& r) { return r.record().id; });
    if (it != m_recordings.end()) {
      takeOut(m_recordings, it, index, [this](ARecording* rec, unsigned at) { onRecordingRemoved(rec, at); });
    }
  }
  m_recordingSnapshot.clear();
  m_recordingsComplete = true;
}

void AHistory::deleteRecording(const std::string& id) {
  unsigned index = 0;
  auto it = findById(m_recordings, id, index, [](const ARecording& r) { return r.record().id; });
  // An unknown id is ignored without an event, so a repeated delete does no harm.
  if (it != m_recordings.end()) {
    takeOut(m_recordings, it, index, [this](ARecording* rec, unsigned at) { onRecordingRemoved(rec, at); });
  }
}

}  // namespace SPC
