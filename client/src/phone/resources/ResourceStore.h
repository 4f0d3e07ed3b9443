// The phone lists: the call history, the voicemails and the recordings, each
// mirroring the library's list through the client's events, in display
// order (index 0 at the top). Changes go out through four signals.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "phone/PhoneNotifications.h"
#include "phone/resources/ResourceItem.h"

namespace Phone {

class PhoneClient;

class ResourceStore : public PhoneNotificationsListener {
 public:
  using ItemPtr = std::shared_ptr<ResourceItem>;

  ResourceStore();
  ~ResourceStore() override;

  virtual size_t size() const { return items_.size(); }
  virtual ItemPtr itemAt(size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  virtual void deleteAll() = 0;
  virtual void clear() { items_.clear(); }
  virtual void markAllOld() = 0;

  // Leaves the attached client and joins `client` (none: only leaves).
  void attach(const std::shared_ptr<PhoneClient>& client);
  const std::vector<ItemPtr>& items() const { return items_; }

  boost::signals2::signal<void(const ItemPtr&)> itemChanged;
  boost::signals2::signal<void(const ItemPtr&)> itemAdded;
  boost::signals2::signal<void(const ItemPtr&)> itemRemoved;
  boost::signals2::signal<void()> storeCleared;

 protected:
  // The attached client's history, or none.
  SPC::AHistory* history() const;
  // The new mark of an arriving item: what the event says, for calls that
  // started after 2021-08-11 09:00:00 UTC.
  static bool newMark(bool isNew, uint32_t startTime) { return isNew && startTime > 1628672399u; }

  std::shared_ptr<PhoneClient> client_;
  std::vector<ItemPtr> items_;
};

class CallHistory : public ResourceStore {
 public:
  void onHistoryItemAdded(const SPP::HistoryItem* item, unsigned index, bool isNew) override;
  void onHistoryItemRemoved(const SPP::HistoryItem* item, unsigned index) override;
  void deleteAll() override;
  void clear() override;
  void markAllOld() override;

 private:
  // The calls the lines stand for (the sum of their totalCounts).
  size_t calls_ = 0;
};

class PlaybackItemsStore : public ResourceStore {
 public:
  void addItem(const ItemPtr& item, unsigned position, bool isNew);
  std::optional<size_t> findItem(const std::string& id, unsigned index) const;
  void removeItem(const std::string& id, unsigned index);
};

class VoiceMailStore : public PlaybackItemsStore {
 public:
  void onVoiceMailAdded(const SPP::VoiceMail* vm, unsigned index, bool isNew) override;
  void onVoiceMailRemoved(const SPP::VoiceMail* vm, unsigned index) override;
  void onVoiceMailChanged(const SPP::VoiceMail* vm, unsigned index) override;
  void deleteAll() override;
  void markAllOld() override;
};

class RecordingStore : public PlaybackItemsStore {
 public:
  void onRecordingAdded(const SPP::Recording* rec, unsigned index, bool isNew) override;
  void onRecordingRemoved(const SPP::Recording* rec, unsigned index) override;
  void deleteAll() override;
  void markAllOld() override;
};

}  // namespace Phone
