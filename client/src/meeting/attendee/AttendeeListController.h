// The attendee panel of the running conference: which panel is open
// (attendees, Q&A or breakout rooms), the list model that feeds it, the
// title, the filter, and the State record that tells the page which controls
// to show. The open model is polled from the UI thread's task list (900 ms,
// 450 ms in the Q&A panel); a poll that finds a change posts
// "attendee-list-state-change".
//
// Made by the conference on first use and kept until it ends; the
// conference hides it before it stops its attendee manager. Between show
// and hide it follows the session notifications and the signals of the
// attendee manager, the lobby and rooms controllers and the locale.
//
// Thread: UI thread only. Always held by a shared pointer.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "meeting/attendee/IAttendeeList.h"
#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace async {
class cancellablePeriodicTask;
}

namespace Meeting::Attendee {

class AttendeeManager;
class RoomAttendeeList;

class AttendeeListController : public std::enable_shared_from_this<AttendeeListController>,
                               public ::Controllers::WithStateChangedSignal,
                               public tb::SessionNotificationsNullDelegate {
 public:
  // Panels: 0 none, 1 attendees, 2 Q&A, 3 rooms.
  enum Panel : int32_t { kNoPanel = 0, kAttendeesPanel = 1, kQAPanel = 2, kRoomsPanel = 3 };
  // Pages of the rooms panel: 0 start, 1 setup, 2 rooms.
  enum RoomsPage : int32_t { kStartPage = 0, kSetupPage = 1, kRoomsPage = 2 };

  static constexpr uint32_t kPollMs = 900;
  static constexpr uint32_t kQAPollMs = 450;

  // Everything the page reads; the script keys are given with each field
  // ("-": not exported).
  struct State {
    bool isHost = false;  // -
    struct ConferenceControls {
      bool visible = false;      // "visible"
      bool muted = false;        // "muted": the mute mode is not "off"
      std::string mute = "off";  // "mute": "qa", "lecture", "muted" or "off"
      bool qa = false;           // "qa"
      bool hold = false;         // "hold"
      bool lock = false;         // "lock"
      bool rooms = false;        // "rooms"
    } conferenceControls;        // "conference_controls"
    struct Filter {
      std::string name;      // "name"
      int32_t reaction = 0;  // "reaction"; 0 none
    } filter;                // "filter"
    bool qaControlsVisible = false;           // "qa_controls_visible"
    bool inviteButtonVisible = false;         // "invite_button_visible"
    bool reactionsFilterVisible = false;      // "reactions_filter_visible"
    int32_t panel = kNoPanel;                 // "panel" (as panelName)
    int32_t beforeHidePanel = kNoPanel;       // "before_hide_panel" (as panelName)
    bool searchVisible = false;               // "search_visible"
    bool activeSpeakersSwitchVisible = false;  // "active_speakers_switch_visible"
    bool lobbyProgressVisible = false;        // "lobby_progress_visible"
    bool qaSwitchVisible = false;             // "qa_switch_visible"
    bool roomsLabelVisible = true;            // "rooms_label_visible"
    struct Attendees {
      int32_t total = 0;     // "total"
      bool showAll = true;   // "showAll"
    } attendees;             // "attendees"
    struct QA {
      std::string mode;          // "mode": "qa" or "qa_empty"
      int32_t queueLength = 0;   // "queue_length"
    } qa;                        // "qa"
    struct Title {
      std::string text;                   // "text"
      int32_t count = 0;                  // "count"
      bool filtered = false;              // "filtered"
      bool numberVisible = true;          // "number_visible"
      bool qaQueueNumberVisible = false;  // "qa_queue_number_visible"
      bool attendeesCounter = false;      // "attendees_counter"
    } title;                              // "title"
    struct Rooms {
      int32_t panelIndex = kStartPage;  // "panel_index" (as roomsPageName)
      bool on = false;                  // "on"
      bool selected = false;            // "selected"
      bool controlsVisible = false;     // "controls_visible"
      bool addNewEnabled = false;       // "add_new_enabled"
      struct TimerDialog {
        bool shown = false;        // "shown"
        int32_t roomNumber = -1;   // "room_number"
      } timerDialog;               // "timer_dialog"
      bool addAttendeePopupStarted = false;  // "add_attendee_popup_started"
      int32_t addAttendeePopupRoom = -1;     // "add_attendee_popup_room"
    } rooms;                                 // "rooms"
    bool inRoom = false;  // -
    int32_t room = -1;    // -
  };

  // "attendees", "qa", "rooms"; empty for any other code.
  static std::string panelName(int32_t panel);
  // The reverse; 0 for any other name.
  static int32_t panelCode(const std::string& name);
  // "start", "setup", "rooms"; empty for any other code.
  static std::string roomsPageName(int32_t page);
  // The reverse; 0 for any other name.
  static int32_t roomsPageCode(const std::string& name);

  explicit AttendeeListController(std::shared_ptr<AttendeeManager> attendees);
  ~AttendeeListController() override;
  AttendeeListController(const AttendeeListController&) = delete;
  AttendeeListController& operator=(const AttendeeListController&) = delete;

  // Opens the panel last open before a hide, else Q&A while Q&A mode is on,
  // else attendees. Nothing when a panel is open.
  void show();
  // Closes the panel: no model, no poll, no notifications.
  void hide();
  // Hides the panel for good; the conference calls it when its session
  // ends. A page may still hold the controller and ask for a panel (its call
  // raced the end): a stopped controller opens none, so that it neither
  // follows a later meeting's session nor keeps itself alive with its poll.
  void stop() {
    hide();
    stopped_ = true;
  }
  // A participant asking for the Q&A or rooms panel gets the attendees panel.
  void selectPanel(int32_t panel);
  // The attendees panel when the panel is already open, else that panel.
  void togglePanel(int32_t panel);
  void selectRoomsPanel(int32_t page, bool notify);
  // Keeps the name, reaction and show-all fields and hands the filter to the
  // open model; neither polls nor notifies.
  void setFilter(const AttendeeListFilter& filter);
  // Toggles a room of the rooms list and polls.
  void toggleRoom(int32_t room);
  // Opens the room-management dialog over the attendees of the room; the
  // list goes when the dialog is answered. False without a screen controller.
  bool openRoomAttendeeList(int32_t room);

  std::shared_ptr<IAttendeeList> currentList() const { return currentList_; }
  std::shared_ptr<RoomAttendeeList> roomAttendeeList() const { return roomAttendeeList_; }
  const State& state() const { return state_; }

  // Session notifications, while shown.
  void onConferenceLocked() override;
  void onConferenceUnlocked() override;
  void onQAModeChanged(bool on) override;
  void onGroupStateChanged(tb::types::CallRole group, tb::types::MutePolicy policy) override;
  void onOwnRoleChanged(tb::types::CallRole role) override;
  void onSubconferenceEntered(int room) override;
  void onSubconferenceLeft() override;

 private:
  void refreshAll();
  void updateConferenceControls();
  bool roomsRule() const;
  void applySpeakersSwitchRule();
  void updateTitle();
  void updateRoomsFlags();
  bool updateQAMode();
  void updateQAControls();
  void openList(int32_t panel, uint32_t periodMs);
  void stopPoll();
  void poll();
  void connectSignals();
  void disconnectSignals();
  void updateRoomsSubscription();
  void onRoomsChanged();

  std::shared_ptr<AttendeeManager> attendeeManager_;
  State state_;
  std::shared_ptr<IAttendeeList> currentList_;
  std::shared_ptr<RoomAttendeeList> roomAttendeeList_;
  std::shared_ptr<async::cancellablePeriodicTask> pollTask_;
  boost::signals2::scoped_connection attendeeChangeConnection_;
  boost::signals2::scoped_connection roomsStateConnection_;
  boost::signals2::scoped_connection roomChangeConnection_;
  boost::signals2::scoped_connection roomsSetupConnection_;
  boost::signals2::scoped_connection lobbyConnection_;
  boost::signals2::scoped_connection localeConnection_;
  boost::signals2::scoped_connection showAttendeesConnection_;
  bool stopped_ = false;
};

}  // namespace Meeting::Attendee
