/*
 * Logs the end of the program's windows: each destructor writes one line with the window's class
 * name and address before the Frame part is destroyed, and frees nothing itself.
 */
#include "ui/ProgramWindows.h"

#include "common/Logger.h"

namespace Controllers {

// %p needs a void pointer, hence the cast. SciterUIHost::openWindow logs the same address when it
// makes a window, so the two lines can be paired to find one that never ended.
MainWindow::~MainWindow() { LOG_EVT("[om] MainWindow dtor.%p", static_cast<void*>(this)); }

ProxyWindow::~ProxyWindow() { LOG_EVT("[om] ProxyWindow dtor.%p", static_cast<void*>(this)); }

ReportIssueWindow::~ReportIssueWindow() {
  LOG_EVT("[om] ReportIssueWindow dtor.%p", static_cast<void*>(this));
}

IncomingCallWindow::~IncomingCallWindow() {
  LOG_EVT("[om] IncomingCallWindow dtor.%p", static_cast<void*>(this));
}

DialpadWindow::~DialpadWindow() { LOG_EVT("[om] DialpadWindow dtor.%p", static_cast<void*>(this)); }

LobbyWindow::~LobbyWindow() { LOG_EVT("[om] LobbyWindow dtor.%p", static_cast<void*>(this)); }

StatisticsWindow::~StatisticsWindow() {
  LOG_EVT("[om] StatisticsWindow dtor.%p", static_cast<void*>(this));
}

SettingsWindow::~SettingsWindow() { LOG_EVT("[om] SettingsWindow dtor.%p", static_cast<void*>(this)); }

HighlightWindow::~HighlightWindow() { LOG_EVT("[om] HighlightWindow dtor.%p", static_cast<void*>(this)); }

ShareWindow::~ShareWindow() { LOG_EVT("[om] ShareWindow dtor.%p", static_cast<void*>(this)); }

WhiteboardWindow::~WhiteboardWindow() {
  LOG_EVT("[om] WhiteboardWindow dtor.%p", static_cast<void*>(this));
}

}  // namespace Controllers
