// Process-wide values that start empty and are filled at run time.
#pragma once

#include <filesystem>
#include <string>

// UI thread: the system proxy for the configuration server as "host:port",
// empty when there is none. Written by the application's setProxy, read each
// time a script's HTTP request is built.
extern std::string processProxyAddress;

// UI thread: the log name of team chat's worker thread; the team-chat
// controller sets it while it is being wired, before the thread exists.
extern std::string teamWorkerName;

// Written once while the crash reporter starts, only read afterwards.
extern std::filesystem::path crashReportsPath;

// The default text value of the remote-control code.
extern const std::wstring emptyWideText;
