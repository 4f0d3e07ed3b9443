// The SDK's entry: initialise it once per process, release it at the end.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace tb {

// Initialises the SDK; with no I/O service the SDK runs its own worker
// "SDKIO". Once per process: a second call, even after Release, is refused
// and answers false. UI thread.
bool InitAPI(std::shared_ptr<boost::asio::io_context> ioService);

// Stops the SDK's modules, destroys the library objects of the static-object
// manager and stops the SDK's worker. Does nothing when the SDK is not
// initialised. UI thread.
void Release();

// True between a successful InitAPI and Release.
bool isInitialized();

// A module of the SDK: told when the SDK is released. Modules register on
// their first use ("added sdk module - " and the name at EVT).
void registerModule(const std::string& name, std::function<void()> onTerminate);

}  // namespace tb
