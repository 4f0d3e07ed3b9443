/*
 * Keeps the tree of applications, processes and windows a share can show, and for each
 * configuration a map from item id to sharing state. A refresh sets the last tree aside, lets the
 * platform's enumerate build a new one, and hands matching items their old ids, so that the states
 * chosen for them survive. New items are registered with the engine's configurations as they are
 * made, parents before children. A selection is written to a window or a whole subtree and then
 * worked out upwards to process and application.
 */
#include "capture/SharedItems.h"

#include <unistd.h>

#include "capture/GNDesktopCapture.h"
#include "common/Logger.h"

namespace {

SharedItem* findByName(const std::list<SharedItem*>& items, const std::string& name) {
  for (SharedItem* item : items)
    if (item->name == name) return item;
  return nullptr;
}

SharedItem* findProcess(const std::list<SharedItem*>& items, uint32_t pid, const std::string& path) {
  for (SharedItem* item : items)
    if (item->processId == pid && item->name == path) return item;
  return nullptr;
}

void deleteAll(std::list<SharedItem*>& items) {
  for (SharedItem* item : items) delete item;
  items.clear();
}

}  // namespace

// ---- SharedItemsList

SharedItemsList::SharedItemsList(GNDesktopCapture& owner) : owner(owner) {}

SharedItemsList::~SharedItemsList() {
  clearItems(previousWindows);
  clearItems(previousProcesses);
  clearItems(previousApplications);
  clearPending();
  clearItems(windows);
  clearItems(processes);
  clearItems(applications);
}

void SharedItemsList::buildWindowLists(SILConfig&) {}

void SharedItemsList::registerEverywhere(SharedItem& item) {
  for (SILConfig* config : owner.configs()) config->registerItem(item);
}

void SharedItemsList::clearPending() { deleteAll(pending); }

// An item found in the previous lists passes on its id; any other takes the next number. The
// counter is raised before use, so ids start at 1 and 0 stays free to mark a pending window.
SharedItem* SharedItemsList::newItem(const SharedItem* previous, uint32_t type,
                                     const std::string& title, const std::string& name) {
  const uint32_t id = previous ? previous->id : ++idCounter;
  auto* item = new SharedItem;
  item->id = id;
  item->type = type;
  item->title = title;
  item->name = name;
  itemsById[id] = item;
  return item;
}

// Makes the process item on first sight and, if needed, the application item shared by the
// processes with the same path. The application is registered first, and the process after its
// parent is set, because registerItem reads the parent's state.
SharedItem* SharedItemsList::getProcessItem(uint32_t pid, const std::string& baseName,
                                            const std::string& path) {
  if (SharedItem* process = findProcess(processes, pid, path)) return process;
  SharedItem* application = findByName(applications, path);
  if (!application) {
    application = newItem(findByName(previousApplications, path), SharedItem::Application,
                          baseName, path);
    applications.push_back(application);
    registerEverywhere(*application);
  }
  SharedItem* process =
      newItem(findProcess(previousProcesses, pid, path), SharedItem::Process, baseName, path);
  application->children.push_back(process);
  process->processId = pid;
  process->parent = application;
  processes.push_back(process);
  registerEverywhere(*process);
  return process;
}

SharedItem* SharedItemsList::addWindow(WindowHandle window, uint32_t pid, uint32_t tid,
                                       const std::string& title, const std::string& baseName,
                                       const std::string& path) {
  SharedItem* process = getProcessItem(pid, baseName, path);
  // Handle and path must both match for the old id to be kept: a handle reused by another program
  // gets a new item, while a changed title makes no difference.
  const SharedItem* previous = nullptr;
  for (SharedItem* item : previousWindows) {
    if (item->window == window && item->name == path) {
      previous = item;
      break;
    }
  }
  SharedItem* item = newItem(previous, SharedItem::Window, title, path);
  item->window = window;
  item->processId = pid;
  item->extra = tid;
  item->parent = process;
  process->children.push_back(item);
  windows.push_back(item);
  registerEverywhere(*item);
  return item;
}

// Whether this window is listed depends on windows the enumeration may still bring, so it waits in
// pending, unregistered and with id 0. If its process already has a window, it is dropped at once.
void SharedItemsList::addSecondaryWindow(WindowHandle window, uint32_t pid, uint32_t tid,
                                         const std::string& title, const std::string& baseName,
                                         const std::string& path) {
  SharedItem* process = getProcessItem(pid, baseName, path);
  if (!process->children.empty()) return;
  auto* item = new SharedItem;
  item->type = SharedItem::Window;
  item->title = title;
  item->window = window;
  item->parent = process;
  item->extra = tid;
  pending.push_back(item);
}

void SharedItemsList::clearItems(std::list<SharedItem*>& items) {
  for (SharedItem* item : items) {
    if (item->id == 0) continue;
    for (SILConfig* config : owner.configs()) config->unregisterItem(*item);
  }
  deleteAll(items);
}

SharedItem* SharedItemsList::findOwnProcess() const {
  const uint32_t own = static_cast<uint32_t>(getpid());
  for (SharedItem* process : processes)
    if (process->processId == own) return process;
  return nullptr;
}

SharedItem* SharedItemsList::findItem(uint32_t id) const {
  auto it = itemsById.find(id);
  return it == itemsById.end() ? nullptr : it->second;
}

// The old tree must live until the pending windows are settled, since addWindow takes ids from it.
// If a window had id 7, its new item gets 7 too and registerItem points the entry at it; deleting
// the old item then leaves entry 7 and its state alone. An item not found again loses its entry.
void SharedItemsList::refresh() {
  clearItems(previousWindows);
  clearItems(previousProcesses);
  clearItems(previousApplications);
  clearPending();
  std::swap(applications, previousApplications);
  std::swap(processes, previousProcesses);
  std::swap(windows, previousWindows);
  itemsById.clear();

  enumerate();

  // A process that has only secondary windows gets all of them listed; a
  // process with a main window gets none.
  for (SharedItem* item : pending) {
    SharedItem* process = item->parent;
    // Of two pending windows without a main one, the first passes because children is empty, the
    // second because extra is now 1. With a main window children is not empty and extra is still
    // 0, so both are left out.
    if (process->children.empty() || process->extra == 1) {
      process->extra = 1;
      addPendingWindow(*process, *item);
    }
  }
  clearPending();
  clearItems(previousWindows);
  clearItems(previousProcesses);
  clearItems(previousApplications);

  for (SharedItem* application : applications)
    for (SILConfig* config : owner.configs()) config->updateApplicationState(*application);
}

// ---- SILConfig

SILConfig::SILConfig(GNDesktopCapture& owner, bool main) : owner(owner), m_main(main) {
  QRV_LOG(Log::MA1, "SILConfig::SILConfig(%p)", static_cast<void*>(this));
  if (!m_main) owner.addRef();
}

SILConfig::~SILConfig() {
  QRV_LOG(Log::MA1, "SILConfig::~SILConfig(%p)", static_cast<void*>(this));
  if (!m_main) {
    // Unregister first: the release may be the last one and take the engine with it.
    owner.removeConfig(this);
    owner.release();
  }
}

std::mutex& SILConfig::ownerLock() const { return owner.lock(); }

void SILConfig::store(uint32_t id, ItemState state) {
  auto it = states.find(id);
  if (it != states.end()) it->second.state = state;
}

ItemState SILConfig::getItemState(uint32_t id) {
  auto it = states.find(id);
  if (it == states.end()) {
    LOG_PNC("SILConfig::getItemState(%u) - item not found", id);
    return shareNewItems ? kStateShared : kStateNotShared;
  }
  return it->second.state;
}

void SILConfig::setItemState(uint32_t id, ItemState state) {
  auto it = states.find(id);
  if (it == states.end()) {
    LOG_PNC("SILConfig::setItemState(%u) - item not found", id);
    return;
  }
  it->second.state = state;
  owner.wakeUp();
}

void SILConfig::setSubtreeState(SharedItem& process, ItemState state) {
  store(process.id, state);
  for (SharedItem* window : process.children) store(window->id, state);
}

// Windows that agree give the process their state, mixed ones give 2: 3 and 3 make 3, 3 and 1 make
// 2. A process without windows takes the default for new items.
ItemState SILConfig::updateProcessState(SharedItem& process) {
  ItemState s = shareNewItems ? kStateShared : kStateNotShared;
  if (!process.children.empty()) {
    s = getItemState(process.children.front()->id);
    for (SharedItem* window : process.children)
      if (getItemState(window->id) != s) s = kStatePartly;
  }
  store(process.id, s);
  return s;
}

ItemState SILConfig::updateApplicationState(SharedItem& application) {
  ItemState s = shareNewItems ? kStateShared : kStateNotShared;
  if (!application.children.empty()) {
    s = updateProcessState(*application.children.front());
    // Each process is recomputed even when the result is already 2, because the call also stores
    // that process's own state.
    for (size_t i = 1; i < application.children.size(); ++i)
      if (updateProcessState(*application.children[i]) != s) s = kStatePartly;
  }
  store(application.id, s);
  return s;
}

// Selecting a window recomputes its whole application: if one of two unshared windows in a process
// is selected, the window becomes 3 and the process and application 2. Selecting an application
// writes the state down to its processes and windows.
void SILConfig::setState(uint32_t id, bool selected) {
  auto it = states.find(id);
  if (it == states.end()) {
    LOG_PNC("SILConfig::setState(%u, %u) - item not found!", id, selected ? 1u : 0u);
    return;
  }
  const ItemState s = selected ? kStateShared : kStateNotShared;
  SharedItem& item = *it->second.item;
  switch (item.type) {
    case SharedItem::Window:
      it->second.state = s;
      if (item.parent && item.parent->parent) updateApplicationState(*item.parent->parent);
      break;
    case SharedItem::Process:
      setSubtreeState(item, s);
      if (item.parent) updateApplicationState(*item.parent);
      break;
    case SharedItem::Application:
      it->second.state = s;
      for (SharedItem* process : item.children) setSubtreeState(*process, s);
      break;
    default:
      break;
  }
  owner.wakeUp();
}

void SILConfig::setOurAppSelected(bool selected) {
  SharedItem* process = owner.items().findOwnProcess();
  if (!process || !states.count(process->id)) {
    LOG_PNC("Ignore setOurAppSelected - process not found");
    return;
  }
  setState(process->id, selected);
}

bool SILConfig::isOurAppSelected() {
  SharedItem* process = owner.items().findOwnProcess();
  if (!process) return shareNewItems;
  auto it = states.find(process->id);
  if (it == states.end()) return shareNewItems;
  return it->second.state == kStateShared;
}

// A process that is partly shared or not yet computed gives no answer; the search goes on to
// another item with the same pid and ends at the default for new items.
bool SILConfig::isProcessSelected(uint32_t pid) {
  for (SharedItem* process : owner.items().processes) {
    if (process->processId != pid) continue;
    auto it = states.find(process->id);
    if (it == states.end()) continue;
    if (it->second.state == kStateShared) return true;
    if (it->second.state == kStateNotShared) return false;
  }
  return shareNewItems;
}

// An index out of range falls back to the first monitor: 2 with two monitors becomes 0. With no
// monitors the index and the last geometry stay as they were and the answer is false.
bool SILConfig::fixSelectedMonitor() {
  const MonitorsList& list = owner.monitors();
  const int32_t n = list.count;
  if (selectedMonitor >= 0 && selectedMonitor < n) {
    monitor = list.monitors[static_cast<size_t>(selectedMonitor)];
    return true;
  }
  if (n == 0) return false;
  selectedMonitor = 0;
  monitor = list.monitors[0];
  return true;
}

int32_t SILConfig::selectMonitor(int32_t index) {
  int32_t inEffect;
  {
    // The mutex is not recursive, so the caller must not hold it. The index is copied out under
    // it, as selectedMonitor may change once it is released.
    std::lock_guard<std::mutex> guard(owner.lock());
    owner.monitors().update();
    selectedMonitor = index;
    fixSelectedMonitor();
    if (m_main && owner.monitors().count > 0) owner.setActiveGeometry(monitor);
    inEffect = selectedMonitor;
  }
  owner.wakeUp();
  return inEffect;
}

int32_t SILConfig::getSelectedMonitor() {
  std::lock_guard<std::mutex> guard(owner.lock());
  fixSelectedMonitor();
  return selectedMonitor;
}

// The copied entries point at items of the list, so both configurations must belong to the same
// engine.
void SILConfig::copyFrom(const SILConfig& other) {
  selectedMonitor = other.selectedMonitor;
  monitor = other.monitor;
  desktopShared = other.desktopShared;
  shareNewItems = other.shareNewItems;
  states = other.states;
  owner.wakeUp();
}

// A known id keeps its state and gets the new item's address. For a new id a parent at 1 or 3
// overrides the default: a window opened in a process at 1 starts at 1 even when new items are
// shared. Under a partly shared parent the default stands.
void SILConfig::registerItem(SharedItem& item) {
  auto it = states.find(item.id);
  if (it != states.end()) {
    it->second.item = &item;
    return;
  }
  Entry entry{&item, kStateNone};
  if (item.type == SharedItem::Window) entry.state = shareNewItems ? kStateShared : kStateNotShared;
  if (item.parent && owner.items().inheritParentState) {
    const ItemState s = getItemState(item.parent->id);
    if (s == kStateNotShared || s == kStateShared) entry.state = s;
  }
  states[item.id] = entry;
}

void SILConfig::unregisterItem(SharedItem& item) {
  auto it = states.find(item.id);
  if (it != states.end() && it->second.item == &item) states.erase(it);
}

uint32_t SILConfig::getCursorDpi() const {
  return owner.scaleToDefaultDpi() ? monitor.dpiX : 96;
}

void SILConfig::setDesktopShared(bool shared) {
  desktopShared = shared;
  owner.wakeUp();
}

// Existing entries keep their states; the new default serves items registered later and the
// fallbacks for unknown or childless ones.
void SILConfig::setShareNewItems(bool share) {
  shareNewItems = share;
  owner.wakeUp();
}
