// The share-item selection of a conference: the monitors and windows the
// desktop capture offers, the user's ticks kept in one capture configuration
// per monitor, the options (a monitor, chosen windows, the whiteboard, the
// broadcaster), and the choice written into the capture's main configuration
// when sharing starts. It is also where the user answers a presenter
// proposal and pauses, resumes or stops the own sharing.
//
// Thread: UI thread only. Made by the screen-sharing controller, which owns
// it and outlives it. The capture configurations are shared with the
// capture thread; their own lock guards them.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace tb::capture {
class ScreenCapture;
}
namespace async {
class cancellablePeriodicTask;
}

namespace Meeting {

class ScreenSharingController;

class Si2sController : public std::enable_shared_from_this<Si2sController>,
                       public tb::ScreenSharingNotificationsNullDelegate,
                       public Controllers::WithStateChangedSignal {
 public:
  // Share types.
  enum Type : int32_t {
    MonitorType = 1,
    WhiteboardType = 2,
    BroadcasterType = 3,
    ChooseAppsType = 4,
    DesktopType = 5,
    AppType = 6,
    OurselfType = 7,
  };
  // Open modes.
  enum OpenMode : int32_t { Closed = 0, Start = 1, Change = 2, Transfer = 3, Remote = 4 };
  // Views.
  enum View : int32_t { MainView = 0, BroadcasterView = 1, ChooseAppsView = 2 };
  // Actions.
  enum Action : int32_t { Cancel = 0, Stop = 1, Share = 2, Pause = 3, Resume = 4 };

  class IShareObject {
   public:
    virtual void select(bool selected) = 0;
    virtual void selectItem(int32_t id, bool selected) = 0;
    virtual void update() = 0;
    virtual int32_t type() const = 0;
    virtual int32_t id() const = 0;
    virtual ~IShareObject() = default;
    void setSelected(bool selected) { select(selected); }
  };

  class ShareObject : public IShareObject {
   public:
    ShareObject(int32_t type, int32_t id) : type_(type), id_(id) {}
    void select(bool selected) override { this->selected = selected; }
    void selectItem(int32_t, bool) override {}
    void update() override {}
    int32_t type() const override { return type_; }
    int32_t id() const override { return id_; }
    bool selected = false;

   private:
    int32_t type_;
    int32_t id_;
  };

  class Monitor : public ShareObject {
   public:
    struct SharedItem : ShareObject {
      SharedItem(int32_t type, int32_t id, std::string name, std::string detail)
          : ShareObject(type, id), name(std::move(name)), detail(std::move(detail)) {}
      std::string name;
      // The program's file name; empty for the whole-monitor item.
      std::string detail;
    };

    Monitor(int32_t index, std::string name) : ShareObject(MonitorType, index), name(std::move(name)) {}
    // Selecting leaves the client's own window unticked.
    void select(bool v) override;
    void selectItem(int32_t id, bool v) override;
    void update() override;

    std::string name;
    bool selectedAll = false;
    std::vector<SharedItem> items;
  };

  struct ShareOption {
    int32_t type = 0;
    int32_t id = 0;
    bool selected = false;
    bool operator==(const ShareOption&) const = default;
  };

  struct State {
    int32_t mode = Closed;
    int32_t view = MainView;
    std::vector<ShareOption> shareOptions;
    bool paused = false;
    bool soundSharingEnabled = false;
    bool autoSharingEnabled = false;
    std::string remoteName;
  };

  explicit Si2sController(ScreenSharingController* owner);
  ~Si2sController() override;

  void start();
  void stop();
  void open(int32_t mode, const std::string& requesterName);
  void close();

  const State& state() const { return state_; }
  const std::vector<std::unique_ptr<IShareObject>>& shareObjects() const { return shareObjects_; }
  IShareObject* findShareObject(int32_t type, int32_t id) const;
  void selectShareObject(const IShareObject& object, bool selected);
  void selectShareObject(int32_t type, int32_t id, bool selected);
  void selectOption(int32_t type, int32_t id, bool selected);
  void selectShareObjectItem(int32_t type, int32_t id, int32_t itemId, bool selected);
  void setSoundSharingEnabled(bool enabled);
  void setAutoSharingEnabled(bool enabled);
  void action(int32_t action);
  void openView(int32_t view);
  void disableSoundSharing();
  bool hasCapture() const { return capture_ != nullptr; }
  // Writes the ticks into the capture configurations: the main one (main),
  // or the monitor's scratch one; -1 for no monitor.
  void applyCaptureConfig(bool main, int32_t monitor);
  void applyCaptureSelection(bool main, int32_t monitor) { applyCaptureConfig(main, monitor); }
  // Rebuilds the object list and the options from the capture's lists.
  void refresh();
  // Announces a change made through the state's options.
  void notify() { notifyStateChanged(); }
  std::vector<ShareOption>& options() { return state_.shareOptions; }

  void onScreenSharingPaused() override;
  void onScreenSharingResumed() override;

 private:
  void refreshShareObjects();
  void refreshOptions();
  void setPeriodicRefresh(bool on);
  // The SDK's report: notifies while the selection is open.
  void setPaused(bool paused);
  void configureCapture(bool main, bool useSelection);
  void applySelection();
  bool prepareSoundSharing();
  int32_t firstSelectedMonitor() const;
  Monitor* monitorObject(int32_t index) const;

  ScreenSharingController* const owner_;  // never owning; outlives this
  boost::signals2::scoped_connection soundConnection_;
  State state_;
  bool savedSoundSharing_ = false;
  bool savedAutoSharing_ = false;
  bool mainConfigured_ = false;
  bool restorePending_ = true;
  bool waitingForSoundDevice_ = false;
  bool registered_ = false;
  std::vector<std::unique_ptr<IShareObject>> shareObjects_;
  std::shared_ptr<tb::capture::ScreenCapture> capture_;
  std::shared_ptr<async::cancellablePeriodicTask> refreshTask_;
};

}  // namespace Meeting
