// Takes out of RT text the lines that the media transports consume.
//
// Threads: plug-ins are added and removed under the filter's lock; filter may
// run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gn {

class RTFilter {
 public:
  class IPlugin {
   public:
    virtual ~IPlugin() = default;
    // True for a line the plug-in consumes.
    virtual bool onLine(const std::vector<std::string>& tokens) = 0;
  };

  void addPlugin(int32_t mediaType, IPlugin* plugin);
  void removePlugin(int32_t mediaType);
  IPlugin* plugin(int32_t mediaType) const;

  // The lines no plug-in consumed, each followed by CR LF; empty when every
  // line was consumed.
  std::string filter(const std::string& text);

 private:
  mutable std::mutex m_lock;
  std::map<int32_t, IPlugin*> m_plugins;  // not owned
};

}  // namespace gn
