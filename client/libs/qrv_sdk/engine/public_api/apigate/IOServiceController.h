// The event loop on which all SDK work runs: an I/O service the application
// hands over, or the SDK's own worker "SDKIO".
//
// Threads: setIOService, init and destruction run on the thread that starts
// and releases the SDK; getIOService may be called from any thread once
// init has returned.
#pragma once

#include <memory>

namespace boost::asio {
class io_context;
}

namespace ASIO {
class EventLoop;
class Processor;
}

namespace tb {

class IOServiceProvider {
 public:
  virtual boost::asio::io_context* getIOService() = 0;
  virtual ~IOServiceProvider() = default;
};

class IOServiceController : public IOServiceProvider {
 public:
  IOServiceController();
  // Stops and joins the SDK's own worker; an application's I/O service is
  // neither stopped nor touched.
  ~IOServiceController() override;

  boost::asio::io_context* getIOService() override { return m_ioService; }
  // The SDK's own worker as the base library's event loop, on which web
  // requests run; null when the application supplied the I/O service, and
  // before init.
  ASIO::EventLoop* getEventLoop() const;

  // Null asks for the SDK's own worker.
  void setIOService(boost::asio::io_context* ioService) { m_ioService = ioService; }
  // False when already initialised. Starting the worker may throw; the
  // controller then stays uninitialised.
  bool init();
  bool isInitialized() const { return m_initialized; }

 private:
  boost::asio::io_context* m_ioService = nullptr;
  std::unique_ptr<ASIO::Processor> m_worker;
  bool m_initialized = false;
};

}  // namespace tb
