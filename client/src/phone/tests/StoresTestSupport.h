// A listener of the stores' signals that writes each as a line of text.
#pragma once

#include <string>
#include <vector>

#include "phone/resources/ResourceStore.h"

namespace phone_test {

struct StoreLog {
  explicit StoreLog(Phone::ResourceStore& store) {
    store.itemAdded.connect([this](const Phone::ResourceStore::ItemPtr& i) { lines.push_back("added " + i->resourceId); });
    store.itemChanged.connect([this](const Phone::ResourceStore::ItemPtr& i) { lines.push_back("changed " + i->resourceId); });
    store.itemRemoved.connect([this](const Phone::ResourceStore::ItemPtr& i) { lines.push_back("removed " + i->resourceId); });
    store.storeCleared.connect([this] { lines.push_back("cleared"); });
  }
  std::vector<std::string> take() { return std::exchange(lines, {}); }
  std::vector<std::string> lines;
};

inline SPP::HistoryItem call(uint64_t id, const std::string& remote, uint32_t start, int status = 3, int dir = 1,
                             bool isNew = false) {
  SPP::HistoryItem h;
  h.id = id;
  h.mtime = start;
  h.remote = remote;
  h.startTime = start;
  h.status = status;
  h.direction = dir;
  h.isNew = isNew;
  return h;
}

}  // namespace phone_test
