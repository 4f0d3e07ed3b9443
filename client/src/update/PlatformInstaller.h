// The operating-system side of an installation: takes a downloaded and
// checked installer and starts it.
//
// Threads: launch runs on the caller's thread (the UI thread); finished may
// be emitted from the implementation's own thread, as it says.
#pragma once

#include <boost/signals2/signal.hpp>
#include <filesystem>
#include <string>
#include <vector>

namespace Update::Platform {

class Installer {
 public:
  struct LaunchParameters {
    std::string url;  // where to download the file again; empty for no download
    std::filesystem::path folder;
    std::filesystem::path fileName;
    std::vector<std::string> args;
    std::string md5;  // 32 lower-case hex digits; empty when the configuration gave none
    bool async = false;
  };

  Installer() = default;
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  virtual ~Installer() = default;

  // True when the installation was handed over.
  virtual bool launch(const LaunchParameters& parameters) = 0;

  // The installer program ran and ended; true when it succeeded.
  boost::signals2::signal<void(bool)> finished;
};

}  // namespace Update::Platform
