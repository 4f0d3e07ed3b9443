// The names the program's windows register under, and the UI events that
// announce a window's coming and going.
#pragma once

#include <string_view>

namespace Controllers {

// Each equals the "window-id" attribute of the window's page. Compared
// exactly (case-sensitive, whole text).
struct WindowNames {
  std::string_view main;        // the main window
  std::string_view mainProxy;   // the compact meeting window standing in for it
  std::string_view highlight;   // the frame around the shared area
  std::string_view share;       // laid over the shared screen while sharing
  std::string_view whiteboard;
  std::string_view si2s;        // chooses what to share
};

inline constexpr WindowNames windowNames{
    "main", "main-proxy", "highlight", "share", "whiteboard", "si2s"};

// Posted with the window's name as the event's value.
inline constexpr std::string_view windowOpenedEvent = "window-opened";
inline constexpr std::string_view windowClosedEvent = "window-closed";

}  // namespace Controllers
