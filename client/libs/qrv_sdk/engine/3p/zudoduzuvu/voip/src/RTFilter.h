// Takes out of RT text the lines that the media transports consume: each
// line is offered to a chain of plug-ins, and only the lines no plug-in
// consumed go on to the client and the session controller. Every session's
// filter carries the media transport's audio plug-in and then its video
// plug-in; tests and tools may link more at the end.
//
// Threads: filter runs on the VoIP service's loop; the chain is changed and
// walked under the filter's lock. The plug-ins themselves may be reached by
// the media transport from its own threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace gn {

// An RT text as log lines may show it: each line's command word, with " ***"
// for the rest of a line and "\n" between lines (RT lines carry PINs,
// passwords and chat texts).
std::string loggableRTText(const std::string& text);

class RTFilter {
 public:
  using Tokens = std::vector<std::string>;

  // Counted: the chain holds one reference to each linked plug-in.
  class IPlugin : public RefObj {
   public:
    // True when the plug-in consumes the line. May throw: the line is then
    // offered to the next plug-in.
    virtual bool processLine(const Tokens& tokens) = 0;
    virtual void reset() {}
    // The name the media transport uses.
    bool onRTLine(const Tokens& tokens) { return processLine(tokens); }
  };

  RTFilter();
  ~RTFilter();
  RTFilter(const RTFilter&) = delete;
  RTFilter& operator=(const RTFilter&) = delete;

  // Keeps in message only the lines that no plug-in consumed, each ended by
  // "\n"; true when any is left.
  bool filter(std::string& message);
  // The same, answering the kept text.
  std::string filtered(const std::string& message);

  // Links a plug-in at the end of the chain, taking a reference; remove
  // unlinks it and drops that reference.
  void addPlugin(IPlugin* plugin);
  void removePlugin(IPlugin* plugin);

  IPlugin* audioPlugin() const { return m_audio; }
  IPlugin* videoPlugin() const { return m_video; }
  // The plug-in of media 1 (audio) or 8 (video); null for others.
  IPlugin* plugin(int32_t mediaType) const;

  // A line's tokens: blanks (space, tab) separate them; a token that begins
  // with a double or single quote runs to the matching quote, which is not
  // part of it.
  static Tokens splitTokens(const std::string& line);

 private:
  void onLine(const std::string& line, std::string& output);

  mutable std::mutex m_lock;
  std::vector<IPlugin*> m_plugins;  // one reference each, in offering order
  IPlugin* m_audio = nullptr;
  IPlugin* m_video = nullptr;
};

}  // namespace gn
