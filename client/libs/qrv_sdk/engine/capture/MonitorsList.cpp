#include "capture/MonitorsList.h"

#include <cstdio>

std::string MonitorsList::makeLabel(const Monitor& monitor) {
  char text[512];
  std::snprintf(text, sizeof text, "%i. %s [%ix%i]", monitor.number, monitor.name.c_str(),
                monitor.right - monitor.left, monitor.bottom - monitor.top);
  return text;
}
