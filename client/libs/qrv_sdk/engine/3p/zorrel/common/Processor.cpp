#include "common/Processor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <system_error>

#include "common/Exception.h"
#include "common/Logger.h"

namespace ASIO {

namespace {

[[noreturn]] void throwJoinSelf() {
  throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                          "boost thread: trying joining itself");
}

}  // namespace

Processor::Processor(std::string name) : EventLoop(true), m_name(std::move(name)) {}

Processor::~Processor() {
  if (!m_thread || !m_thread->joinable()) return;
  EventLoop::stop();
  if (m_thread->get_id() == std::this_thread::get_id()) {
    m_thread->detach();
    return;
  }
  m_thread->join();
}

void Processor::start() {
  if (m_thread) Exception::raise("ASIO::Processor already started");
  LOG_DBG("Processor::start()");
  m_thread = std::make_shared<std::thread>([this] { run(); });
  m_startBarrier.arrive_and_wait();
}

void Processor::waitStarted() {
  std::unique_lock<std::mutex> lock(m_startedLock);
  m_startedCond.wait(lock, [this] { return m_started; });
}

void Processor::stop(bool join) {
  EventLoop::stop();
  if (join) this->join();
}

void Processor::join() {
  if (!m_thread) return;
  if (m_thread->get_id() == std::this_thread::get_id()) throwJoinSelf();
  if (m_thread->joinable()) m_thread->join();
}

void Processor::run() {
  m_startBarrier.arrive_and_wait();
  if (Log::Logger* logger = Log::Logger::instance()) logger->setThreadName(m_name.c_str());
  LOG_INF("Processor::run ...");
  {
    auto work = boost::asio::make_work_guard(m_ioService);
    try {
      onStart();
    } catch (const Exception& e) {
      LOG_FLT("%s in Processor::onStart() - %s", e.name(), e.what());
    } catch (const boost::exception& e) {
      LOG_FLT("Boost erro in Processor::onStart() - %s", boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
      LOG_FLT("Error in Processor::onStart() - %s", e.what());
    } catch (...) {
      LOG_FLT("Error in Processor::onStart() - UNKNOWN");
    }
  }
  {
    std::lock_guard<std::mutex> guard(m_startedLock);
    m_started = true;
  }
  m_startedCond.notify_all();

  doLoop();
  poll(true);
  try {
    onStop();
  } catch (const Exception& e) {
    LOG_FLT("%s in Processor::onStop() - %s", e.name(), e.what());
  } catch (const boost::exception& e) {
    LOG_FLT("Boost error in Processor::onStop() - %s", boost::diagnostic_information(e).c_str());
  } catch (const std::exception& e) {
    LOG_FLT("Error in Processor::onStop() - %s", e.what());
  } catch (...) {
    LOG_FLT("Error in Processor::onStop() - UNKNOWN");
  }
  LOG_INF("Process remain tasks");
  while (poll(true)) {
  }
  LOG_INF("Processor::run - FINISHED.");
}

bool Processor::isWorkerThread() const {
  return m_thread && m_thread->get_id() == std::this_thread::get_id();
}

}  // namespace ASIO
