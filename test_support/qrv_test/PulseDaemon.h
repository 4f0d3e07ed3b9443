// A private PulseAudio daemon for one test: its own runtime folder, no idle
// exit, one null sink per name with a remap source over the sink's monitor as
// that sink's microphone. Nothing needs a sound card. The constructor points
// PULSE_SERVER at it; the destructor stops it, removes the folder and gives
// the client variables back their earlier values (under CTest a server that
// does not exist, so that no test reaches the machine's own).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qrv_test {

class PulseDaemon {
 public:
  struct Sink {
    std::string name;         // the sink; its microphone is "<name>_mic"
    std::string description;  // no blanks
  };

  // `defaultSink` indexes `sinks`; that sink and its microphone become the
  // server's defaults (none when it is out of range, e.g. with no sinks).
  // Without `anonymous` the server refuses every client: the clients of the
  // tests carry no cookie, so each connection is denied access.
  PulseDaemon(const std::vector<Sink>& sinks, size_t defaultSink, bool anonymous = true);
  ~PulseDaemon();
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  // Runs each command line of pactl (e.g. "unload-module 7") at once, all in
  // parallel, and waits for them; true when every one succeeded.
  bool pactl(const std::vector<std::string>& commands) const;

  // Empty when the daemon runs; else why it does not.
  const std::string& error() const { return m_error; }
  const std::string& folder() const { return m_folder; }
  // The daemon's process (-1 when it does not run): a test may stop and
  // continue it to hold the server's answers back.
  pid_t pid() const { return m_pid; }

 private:
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  };
  std::string m_folder;
  std::string m_error;
  std::vector<Saved> m_saved;
  pid_t m_pid = -1;
};

}  // namespace qrv_test
