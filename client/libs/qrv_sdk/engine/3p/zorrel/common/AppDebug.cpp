#include "common/AppDebug.h"

#include <algorithm>
#include <atomic>

#include "common/Buffer.h"

namespace Protocols {

namespace {
std::atomic<AppDebug::ReplySender> g_sender{nullptr};
}

AppDebug::PluginList& AppDebug::plugins() {
  static PluginList list;
  return list;
}

void AppDebug::addPlugin(IPlugin* plugin) {
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  list.items.push_back(plugin);
}

void AppDebug::removePlugin(IPlugin* plugin) {
  PluginList& list = plugins();
  std::lock_guard<std::mutex> guard(list.lock);
  list.items.erase(std::remove(list.items.begin(), list.items.end(), plugin), list.items.end());
}

void AppDebug::setReplySender(ReplySender sender) { g_sender.store(sender); }

void AppDebug::sendReply(ASIO::IOStream& stream, Utils::IBuffer* buffer) {
  if (ReplySender sender = g_sender.load()) {
    sender(stream, buffer);
    return;
  }
  buffer->release();
}

}  // namespace Protocols
