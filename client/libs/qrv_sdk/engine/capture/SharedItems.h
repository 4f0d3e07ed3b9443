// What a screen share can show: applications, their processes and their
// top-level windows (SharedItemsList, enumerated by the platform), and the
// user's selection over them with the monitor to capture (SILConfig).
//
// Threads: the list and every configuration are read and changed under the
// owner engine's lock. Operations reached through the engine already hold
// it; SILConfig::selectMonitor and getSelectedMonitor take it themselves;
// other callers hold ownerLock() around their changes.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "capture/CaptureTypes.h"
#include "capture/MonitorsList.h"
#include "common/RefObj.h"

class GNDesktopCapture;
class SILConfig;

// One item; owned by the list that holds it.
struct SharedItem {
  enum Type : uint32_t { Application = 1, Process = 2, Window = 3 };

  // 0 for a pending window; otherwise unique in the list and kept across
  // enumerations for the same item.
  uint32_t id = 0;
  uint32_t type = 0;
  // Image base name (applications, processes) or window title, UTF-8.
  std::string title;
  // The process's full image path, for all three types.
  std::string name;
  SharedItem* parent = nullptr;
  // Not owned: an application's processes, a process's windows.
  std::vector<SharedItem*> children;
  WindowHandle window = 0;
  uint32_t processId = 0;
  // A window's thread id; for a process 1 once its secondary windows were
  // listed.
  uint32_t extra = 0;
};

// 0 not computed, 1 not shared, 2 partly shared, 3 shared.
using ItemState = int32_t;
constexpr ItemState kStateNone = 0;
constexpr ItemState kStateNotShared = 1;
constexpr ItemState kStatePartly = 2;
constexpr ItemState kStateShared = 3;

class SharedItemsList {
 public:
  // A top-level window as a capture sees it, from the top of the stacking
  // order down.
  struct WindowEntry {
    WindowHandle window = 0;
    bool shared = false;
    // Virtual-screen pixels; hasRect false when it could not be read.
    CaptureRect rect;
    bool hasRect = false;
    bool operator==(const WindowEntry&) const = default;
  };

  explicit SharedItemsList(GNDesktopCapture& owner);
  SharedItemsList(const SharedItemsList&) = delete;
  SharedItemsList& operator=(const SharedItemsList&) = delete;

  // Fills the current lists through getProcessItem, addWindow and
  // addSecondaryWindow.
  virtual void enumerate() = 0;
  // Lists a pending secondary window of process for real.
  virtual void addPendingWindow(SharedItem& process, SharedItem& pending) = 0;
  virtual ~SharedItemsList();
  void release() { delete this; }
  virtual bool isPointShared(int32_t x, int32_t y) = 0;
  virtual bool isForegroundWindowShared(const MonitorsList::Monitor& monitor) = 0;
  // Refreshes windowEntries and notSharedWindows for one capture of config.
  virtual void buildWindowLists(SILConfig& config);
  // Captures have stopped for a while: what is kept from one window walk to
  // the next may go; the next walk starts afresh.
  virtual void stopWalking() {}
  // The window's frame in virtual-screen pixels; false when it cannot be
  // read. Caller holds the engine lock.
  virtual bool windowRect(WindowHandle /*window*/, CaptureRect& /*rect*/) { return false; }

  void refresh();
  SharedItem* getProcessItem(uint32_t pid, const std::string& baseName, const std::string& path);
  SharedItem* addWindow(WindowHandle window, uint32_t pid, uint32_t tid, const std::string& title,
                        const std::string& baseName, const std::string& path);
  void addSecondaryWindow(WindowHandle window, uint32_t pid, uint32_t tid, const std::string& title,
                          const std::string& baseName, const std::string& path);
  SharedItem* newItem(const SharedItem* previous, uint32_t type, const std::string& title,
                      const std::string& name);
  void clearItems(std::list<SharedItem*>& items);
  SharedItem* findOwnProcess() const;
  // The current item with that id, or null.
  SharedItem* findItem(uint32_t id) const;

  GNDesktopCapture& owner;
  // A new item takes its parent's state when that is 1 or 3.
  uint32_t inheritParentState = 1;
  // Never listed, always shared.
  std::set<WindowHandle> ignoredWindows;
  WindowHandle ownWindow = 0;
  bool listOwnWindowFirst = false;
  bool hideOtherOwnWindows = false;
  // The last id handed out.
  uint32_t idCounter = 0;

  std::list<SharedItem*> applications, processes, windows;
  std::list<SharedItem*> previousApplications, previousProcesses, previousWindows;
  std::map<uint32_t, SharedItem*> itemsById;
  std::list<SharedItem*> pending;

  // Filled by buildWindowLists for the capture in progress.
  std::vector<WindowEntry> windowEntries;
  std::set<WindowHandle> notSharedWindows;

 private:
  void registerEverywhere(SharedItem& item);
  void clearPending();
};

class SILConfig : public RefObj {
 public:
  struct Entry {
    SharedItem* item = nullptr;
    ItemState state = kStateNone;
  };

  // The main configuration belongs to the engine; a secondary one holds a
  // reference on it and unregisters itself when its last reference goes,
  // which takes the engine lock: never drop it while holding ownerLock().
  SILConfig(GNDesktopCapture& owner, bool main);
  ~SILConfig() override;

  ItemState getItemState(uint32_t id);
  void setItemState(uint32_t id, ItemState state);
  void setState(uint32_t id, bool selected);
  void setOurAppSelected(bool selected);
  bool isOurAppSelected();
  bool isProcessSelected(uint32_t pid);
  // Take the engine lock. Answer the index in effect.
  int32_t selectMonitor(int32_t index);
  int32_t getSelectedMonitor();
  // Caller holds the engine lock.
  bool fixSelectedMonitor();
  void copyFrom(const SILConfig& other);
  void registerItem(SharedItem& item);
  void unregisterItem(SharedItem& item);
  ItemState updateApplicationState(SharedItem& application);
  ItemState updateProcessState(SharedItem& process);
  void setSubtreeState(SharedItem& process, ItemState state);
  uint32_t getCursorDpi() const;
  // Caller holds the engine lock.
  void setDesktopShared(bool shared);
  void setShareNewItems(bool share);

  std::mutex& ownerLock() const;
  bool isMain() const { return m_main; }

  GNDesktopCapture& owner;
  int32_t selectedMonitor = 0;
  MonitorsList::Monitor monitor;
  bool desktopShared = true;
  bool shareNewItems = true;
  std::map<uint32_t, Entry> states;

 private:
  void store(uint32_t id, ItemState state);

  const bool m_main;
};
