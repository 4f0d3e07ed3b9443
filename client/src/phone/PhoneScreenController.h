// The phone screen's list area: which of its three panels (call history,
// voicemails, recordings) is shown, which store backs it, which panels the
// account may see, and how many new calls and voicemails the user has not
// looked at yet.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Phone {

class IUIResourcesNotifications;
class ResourceItem;
class ResourceStore;
class Resources;

class PhoneScreenController : public std::enable_shared_from_this<PhoneScreenController> {
 public:
  using ItemPtr = std::shared_ptr<ResourceItem>;

  struct Counters {
    int panel = 0;
    unsigned all = 0;
    unsigned history = 0;
    unsigned voicemail = 0;
    std::set<ItemPtr> newHistory;
    std::set<ItemPtr> newVoicemails;
    IUIResourcesNotifications* listener = nullptr;

    // Clears the new marks of one kind (1 or 2) and its count.
    void resetKind(int kind);
    unsigned& count(int kind) { return kind == 1 ? history : voicemail; }
    std::set<ItemPtr>& items(int kind) { return kind == 1 ? newHistory : newVoicemails; }
    void changed() const;
  };

  // Follows the phone lists of the phone controller's resources (resources
  // given: those instead) and tells ui about changes.
  void init(IUIResourcesNotifications* ui, std::shared_ptr<Resources> resources = nullptr);
  // 0 none, 1 call history, 2 voicemails, 3 recordings.
  void switchPanel(int panel, bool notify);
  // Asks the user, then clears the current panel's list.
  void deleteAll();
  // At stop: no panel, no resources, no connections.
  void clear();

  void onItemAdded(const ItemPtr& item);
  void onItemChanged(const ItemPtr& item);
  void onItemRemoved(const ItemPtr& item);
  void onStoreCleared(int kind);
  void onPhoneStateChanged(bool ready);
  void resetCounters();

  int panel() const { return panel_; }
  std::shared_ptr<ResourceStore> currentStore() const { return store_; }
  std::shared_ptr<Resources> resources() const { return resources_; }
  const Counters& counters() const { return counters_; }

  bool voicemailsVisible = false;
  bool voicemailsDisabled = false;
  bool recordingsVisible = false;
  bool resourcesListVisible = false;
  bool itemsDisabled = false;

 private:
  void connectStore(int kind);
  void updatePanelFlags();
  void resourcesChanged() const;

  IUIResourcesNotifications* ui_ = nullptr;
  std::vector<boost::signals2::scoped_connection> connections_;
  std::shared_ptr<Resources> resources_;
  std::shared_ptr<ResourceStore> store_;
  int panel_ = 0;
  Counters counters_;
};

}  // namespace Phone
