/*
 * Keeps one library open from construction to destruction and looks up the export by name on each
 * call. A separate helper turns UTF-16 text into UTF-8.
 */
#include "PluginHost.h"

#include <dlfcn.h>

#include <stdexcept>

namespace Installer {

PluginHost::PluginHost(const std::string& libraryPath) : path_(libraryPath) {
  // RTLD_NOW makes unresolved functions fail here, where the reason can be thrown, rather than in
  // the middle of a later call.
  handle_ = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* reason = ::dlerror();
    throw std::runtime_error("cannot load plug-in " + libraryPath + ": " +
                             (reason != nullptr ? reason : "unknown error"));
  }
}

PluginHost::~PluginHost() { ::dlclose(handle_); }

void PluginHost::call(const char* name, int stringSize, StackNode** stackTop) {
  void* symbol = ::dlsym(handle_, name);
  if (symbol == nullptr)
    throw std::runtime_error("plug-in " + path_ + " has no export " + name);
  // Sized and zeroed again for each call. A negative string size counts as 0, since the cast would
  // otherwise turn it into a huge length.
  variables_.assign(25 * static_cast<size_t>(stringSize > 0 ? stringSize : 0), u'\0');
  auto* function = reinterpret_cast<PluginFunction*>(symbol);
  function(nullptr, stringSize, variables_.data(), stackTop, nullptr);
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins the pair and steps past its low half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace Installer
