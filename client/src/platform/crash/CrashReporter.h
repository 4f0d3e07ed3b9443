// Crash reports. start() makes the report database ("crashpad/db" in the
// data folder, reports in its "reports"), starts our handler program and
// hands it the upload URL and the annotations through a pipe (never on its
// command line, which other users can read), then installs a signal handler
// that, on a fatal signal, writes a report into the reports folder
// async-signal-safely, wakes the handler through the same pipe and re-raises
// the signal. The handler uploads each report once; a handler that dies is
// started again.
//
// Thread: start and stop on the UI thread; the handler's watcher is a thread
// of its own; the signal handler runs in whatever thread crashed.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace CrashReporter {

struct Config {
  std::filesystem::path handler;     // the handler program
  std::filesystem::path dataFolder;  // holds "crashpad"
  std::string uploadUrl;
  // token, app_name, app_version, upload_log_file_name, installation_id
  std::map<std::string, std::string> annotations;
  // How long start waits for the handler to report ready.
  std::chrono::milliseconds readyTimeout{5000};
};

// Answers whether the handler runs and the signal handler is installed;
// every failure is logged and leaves the program without crash reports.
bool start(const Config& config);

// Lets the handler finish what it has (it ends once the pipe is closed) and
// stops watching it. The signal handler stays, without a handler to wake.
void stop();

// Whether a handler is running and has reported ready, so that a crash now
// reaches it at once.
bool handlerReady();

// The newest report in the reports folder written within the last 7 days,
// or empty.
std::filesystem::path latestDump();

}  // namespace CrashReporter
