/*
 * Settles the SDK's event loop at init: the io_context set beforehand, or a worker started here.
 * m_worker is filled only in the second case, which tells the destructor whether there is a loop
 * to stop.
 */
#include "apigate/IOServiceController.h"

#include "common/Logger.h"
#include "common/Processor.h"

namespace tb {

IOServiceController::IOServiceController() = default;

IOServiceController::~IOServiceController() {
  if (m_initialized && m_worker) {
    m_worker->stop(true);
    m_worker.reset();
    m_ioService = nullptr;
  }
  m_initialized = false;
}

ASIO::EventLoop* IOServiceController::getEventLoop() const { return m_worker.get(); }

bool IOServiceController::init() {
  if (m_initialized) return false;
  if (!m_ioService) {
    LOG_INF("[SDK] Use default io_service");
    auto worker = std::make_unique<ASIO::Processor>("SDKIO");
    worker->start();
    worker->waitStarted();
    // Stored only after the start, so a throw leaves both members null.
    m_ioService = &worker->m_ioService;
    m_worker = std::move(worker);
  } else {
    LOG_INF("[SDK] Use io_service provided by application");
  }
  m_initialized = true;
  return true;
}

}  // namespace tb
