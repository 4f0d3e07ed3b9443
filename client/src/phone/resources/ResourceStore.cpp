#include "phone/resources/ResourceStore.h"

#include <algorithm>

#include "common/Logger.h"
#include "phone/PhoneClient.h"

namespace Phone {

ResourceStore::ResourceStore() { items_.reserve(200); }

ResourceStore::~ResourceStore() { attach(nullptr); }

void ResourceStore::attach(const std::shared_ptr<PhoneClient>& client) {
  if (client_) {
    client_->removeObserver(this);
    client_.reset();
  }
  if (!client) return;
  client_ = client;
  client_->addObserver(this);
  if (!items_.empty()) {
    clear();
    storeCleared();
  }
}

SPC::AHistory* ResourceStore::history() const { return client_ ? client_->history : nullptr; }

// ---------------------------------------------------------------------------
// Call history

namespace {

bool mergeable(const CallHistoryItem& a, const CallHistoryItem& b) {
  return a.phoneNumber == b.phoneNumber && a.status_ == b.status_ && a.direction_ == b.direction_ &&
         a.isNew == b.isNew;
}

void mergeInto(CallHistoryItem& line, const CallHistoryItem& call) {
  ++line.totalCount_;
  line.startTime = std::max(line.startTime, call.startTime);
  if (line.callIds.empty()) line.callIds.push_back(line.callId);
  line.callIds.push_back(call.callId);
}

}  // namespace

void CallHistory::onHistoryItemAdded(const SPP::HistoryItem* record, unsigned index, bool isNew) {
  auto item = std::make_shared<CallHistoryItem>(*record);
  item->isNew = newMark(isNew, item->startTime);
  auto lineAt = [this](size_t i) { return static_cast<CallHistoryItem*>(items_[i].get()); };
  ++calls_;
  if (index == 0) {
    if (!items_.empty() && mergeable(*lineAt(0), *item)) {
      mergeInto(*lineAt(0), *item);
      itemAdded(items_.front());
      return;
    }
    items_.insert(items_.begin(), item);
    itemAdded(item);
    return;
  }
  // Where the library put the call: after the lines that hold `index` calls
  // (a line counts as its calls); it may join only the line above.
  // A call below all the others (a load) goes after the last line.
  size_t position = index + 1 >= calls_ ? items_.size() : 0;
  unsigned above = 0;
  while (position < items_.size() && above < index) {
    above += static_cast<unsigned>(lineAt(position)->totalCount_);
    ++position;
  }
  if (position > 0 && mergeable(*lineAt(position - 1), *item)) {
    mergeInto(*lineAt(position - 1), *item);
    itemAdded(items_[position - 1]);
    return;
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), item);
  itemAdded(item);
}

void CallHistory::onHistoryItemRemoved(const SPP::HistoryItem* record, unsigned) {
  const uint64_t id = record->id;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    auto* line = static_cast<CallHistoryItem*>(it->get());
    auto inIds = std::find(line->callIds.begin(), line->callIds.end(), id);
    if (line->callIds.empty()) {
      if (line->callId != id) continue;
      --calls_;
      ItemPtr gone = *it;
      items_.erase(it);
      itemRemoved(gone);
      return;
    }
    if (inIds == line->callIds.end()) continue;
    --calls_;
    --line->totalCount_;
    line->callIds.erase(inIds);
    if (line->callIds.size() == 1) {
      line->callId = line->callIds.front();
      line->callIds.clear();
    } else if (line->callId == id) {
      line->callId = line->callIds.front();
    }
    itemChanged(*it);
    return;
  }
}

void CallHistory::deleteAll() {
  if (SPC::AHistory* h = history()) h->deleteAllCalls();
}

void CallHistory::clear() {
  ResourceStore::clear();
  calls_ = 0;
}

void CallHistory::markAllOld() {
  if (SPC::AHistory* h = history()) h->markOldAllCalls();
}

// ---------------------------------------------------------------------------
// Voicemails and recordings

void PlaybackItemsStore::addItem(const ItemPtr& item, unsigned position, bool isNew) {
  item->isNew = newMark(isNew, item->startTime);
  if (position != 0) {
    items_.push_back(item);
  } else {
    items_.insert(items_.begin(), item);
  }
  itemAdded(item);
}

std::optional<size_t> PlaybackItemsStore::findItem(const std::string& id, unsigned index) const {
  if (index < items_.size() && items_[index]->resourceId == id) return index;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i]->resourceId == id) return i;
  }
  return std::nullopt;
}

void PlaybackItemsStore::removeItem(const std::string& id, unsigned index) {
  auto at = findItem(id, index);
  if (!at) {
    LOG_WRN("[phone][voicemail] Cannot find by id %s", id.c_str());
    return;
  }
  ItemPtr gone = items_[*at];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(*at));
  itemRemoved(gone);
}

void VoiceMailStore::onVoiceMailAdded(const SPP::VoiceMail* vm, unsigned index, bool isNew) {
  addItem(std::make_shared<VoicecMailItem>(*vm), index, isNew);
}

void VoiceMailStore::onVoiceMailRemoved(const SPP::VoiceMail* vm, unsigned index) { removeItem(vm->id, index); }

void VoiceMailStore::onVoiceMailChanged(const SPP::VoiceMail* vm, unsigned index) {
  auto at = findItem(vm->id, index);
  if (!at) {
    LOG_WRN("[phone][voicemail] Cannot find by id %s", vm->id.c_str());
    return;
  }
  auto& item = static_cast<VoicecMailItem&>(*items_[*at]);
  if (!vm->transcriptURL.empty()) {
    item.transcript_.url = vm->transcriptURL;
    item.transcript_.status = 1;
  }
  itemChanged(items_[*at]);
}

void VoiceMailStore::deleteAll() {
  if (SPC::AHistory* h = history()) h->deleteAllVoiceMails();
}

void VoiceMailStore::markAllOld() {
  if (SPC::AHistory* h = history()) h->markVMAll();
}

void RecordingStore::onRecordingAdded(const SPP::Recording* rec, unsigned index, bool isNew) {
  addItem(std::make_shared<RecordingItem>(*rec), index, isNew);
}

void RecordingStore::onRecordingRemoved(const SPP::Recording* rec, unsigned index) { removeItem(rec->id, index); }

void RecordingStore::deleteAll() {
  if (SPC::AHistory* h = history()) h->deleteAllRecordings();
}

void RecordingStore::markAllOld() { LOG_WRN("[phone] Must not be here"); }

}  // namespace Phone
