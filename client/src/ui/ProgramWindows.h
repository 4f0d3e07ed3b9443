// The program's windows. Each is a Frame with its own page; they differ
// only in the page, the tool-window style and the log line of their end.
#pragma once

#include "ui/Frame.h"

namespace Controllers {

class MainWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/MainWindow.html";
  MainWindow() : Frame(false, kUrl) {}

 protected:
  ~MainWindow() override;
};

// The compact meeting window that stands in for the main window while a
// meeting runs and the main window is closed.
class ProxyWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/ProxyWindow.html";
  ProxyWindow() : Frame(true, kUrl) {}

 protected:
  ~ProxyWindow() override;
};

class ReportIssueWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/report-issue/report-issue.htm";
  ReportIssueWindow() : Frame(false, kUrl) {}

 protected:
  ~ReportIssueWindow() override;
};

class IncomingCallWindow : public Frame {
 public:
  static constexpr const char* kUrl =
      "this://app/phone/incoming-call-window/incoming-call-window.html";
  IncomingCallWindow() : Frame(true, kUrl) {}

 protected:
  ~IncomingCallWindow() override;
};

class DialpadWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/dialpad/dialpad.htm";
  DialpadWindow() : Frame(true, kUrl) {}

 protected:
  ~DialpadWindow() override;
};

class LobbyWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/lobby/lobby.html";
  LobbyWindow() : Frame(true, kUrl) {}

 protected:
  ~LobbyWindow() override;
};

// The video statistics of the running meeting.
class StatisticsWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/statistics/statistics.html";
  StatisticsWindow() : Frame(true, kUrl) {}

 protected:
  ~StatisticsWindow() override;
};

// The settings dialog; its page's root names the main window as its owner.
class SettingsWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/settings/settings.html";
  SettingsWindow() : Frame(true, kUrl) {}

 protected:
  ~SettingsWindow() override;
};

// The windows over a monitor the user shares: the frame round the shared
// area, and the sharing window, where the whiteboard tools draw over the
// screen. Both are transparent tool windows laid out by the share windows'
// controller.
class HighlightWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/share/highlight.htm";
  HighlightWindow() : Frame(true, kUrl) {}

 protected:
  ~HighlightWindow() override;
};

class ShareWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/share/share.htm";
  ShareWindow() : Frame(true, kUrl) {}

 protected:
  ~ShareWindow() override;
};

// The presenter's whiteboard: the board and its tools, in a window of its
// own while the whiteboard is presented.
class WhiteboardWindow : public Frame {
 public:
  static constexpr const char* kUrl = "this://app/meeting/whiteboard.htm";
  WhiteboardWindow() : Frame(true, kUrl) {}

 protected:
  ~WhiteboardWindow() override;
};

}  // namespace Controllers
