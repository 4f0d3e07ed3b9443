#include "platform/Platform.h"

#include "platform/PlatformLinux.h"
#include "utils/WideText.h"

bool Platform::setBadge(int /*count*/) { return false; }

void Platform::flashWindow(int /*kind*/) {}

std::wstring Platform::utf8ToWide(std::string_view text) {
  PlatformLinux::instance();
  return Utils::utf8ToWide(text);
}

std::string Platform::wideToUtf8(std::wstring_view text) {
  PlatformLinux::instance();
  return Utils::wideToUtf8(text);
}

void Platform::arrangeShareWindows(const ShareWindowHandles& /*windows*/, bool /*reset*/) {}
void Platform::setClickThrough(uintptr_t /*window*/, bool /*clickThrough*/) {}
void Platform::focusWindow(uintptr_t /*window*/) {}
void Platform::keepAbove(uintptr_t /*window*/) {}
