// Loads an installer plug-in library and calls its exports the way the
// installer does, with the installer's string stack. Used by one thread; the
// library stays loaded until the host is destroyed.
#pragma once

#include <string>
#include <vector>

#include "PluginStack.h"

namespace Installer {

class PluginHost {
 public:
  // Throws std::runtime_error with the loader's reason when the library
  // cannot be loaded.
  explicit PluginHost(const std::string& libraryPath);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Calls export `name` with a fresh, zero-filled variables block. Throws
  // std::runtime_error when the library has no such export.
  void call(const char* name, int stringSize, StackNode** stackTop);

 private:
  std::string path_;
  void* handle_ = nullptr;
  // The installer's variables block: 25 strings of the string size.
  std::vector<char16_t> variables_;
};

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view text);

}  // namespace Installer
