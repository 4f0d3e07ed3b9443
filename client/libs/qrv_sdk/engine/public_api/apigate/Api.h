// The SDK's entry: initialise it once per process, release it at the end.
//
// Threads: InitAPI and Release run on one application thread (the UI
// thread), never on the SDK's own worker.
#pragma once

#include <functional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace tb {

// Initialises the SDK on the application's I/O service, or with none on the
// SDK's own worker "SDKIO". Once per process: refused (false) while
// initialised and for good after Release.
bool InitAPI(boost::asio::io_context* ioService = nullptr);

// Terminates the modules (last registered first), destroys the library
// objects of the static-object manager and stops the SDK's worker. False
// when the SDK was not initialised.
bool Release();

// True between a successful InitAPI and Release.
bool isInitialized();

// Registers a module given by its name and its terminate step, for modules
// that are not SdkModule objects themselves.
void registerModule(const std::string& name, std::function<void()> onTerminate);

}  // namespace tb
