// The upload and conversion notices of the media broadcaster, shown in the
// meeting: the entries the user sees (active) and those the user closed.
// A closed entry comes back at the end of the active list only when its
// state changes.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/WithStateChangedSignal.h"

namespace Meeting {

struct BroadcasterNotification {
  enum State : int32_t { Done = 0, Uploading = 1, Processing = 2, Failed = 3 };
  // The file token of the local file while it is uploaded (or its upload
  // failed), the resource id once the service has the file.
  std::string key;
  int32_t state = Done;
  std::string name;  // the file-name part, UTF-8
  uint32_t progress = 0;  // percent
};

class BroadcasterNotificationList : public Controllers::WithStateChangedSignal {
 public:
  using Entries = std::vector<BroadcasterNotification>;

  BroadcasterNotificationList();

  // Creates or changes the entry of key, then notifies; see the class note
  // for closed entries (an unchanged state of a closed one notifies nothing).
  void update(const std::string& key, int32_t state, const std::string& name, uint32_t progress);
  // Removes every entry with the key from the list; nothing is notified.
  static bool remove(const std::string& key, Entries& list);
  // Moves the first active entry with the key to the closed list and
  // notifies; nothing when no active entry has it.
  bool close(const std::string& key);
  void clear();

  Entries active;
  Entries closed;
};

// The file-name part of a path ("a/b.pdf" gives "b.pdf").
std::string fileNamePart(const std::string& path);

}  // namespace Meeting
