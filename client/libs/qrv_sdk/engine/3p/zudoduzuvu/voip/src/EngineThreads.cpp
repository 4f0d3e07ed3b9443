#include "voip/src/EngineThreads.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "common/Logger.h"

namespace gn {

namespace {

// The runner whose thread the caller runs on, if any.
thread_local const EngineThreads* t_runner = nullptr;

// A thread cannot join itself; the one that releases the last owner only
// leaves after that.
void joinUnlessOwn(std::thread& thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

}  // namespace

EngineThreads::EngineThreads(boost::asio::io_context& io, Options options, Hooks hooks)
    : m_io(io), m_options(std::move(options)), m_hooks(std::move(hooks)) {}

EngineThreads::~EngineThreads() {
  joinUnlessOwn(m_primary);
  joinUnlessOwn(m_backup);
}

bool EngineThreads::started() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_primaryStarted;
}

bool EngineThreads::onEngineThread() const { return t_runner == this; }

void EngineThreads::restartLoop() {
  if (m_io.stopped()) m_io.restart();
}

void EngineThreads::wakeAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_wakeGeneration;
  m_done.notify_all();
}

void EngineThreads::start(const std::shared_ptr<void>& owner) {
  const char* tag = m_options.logTag.c_str();
  LOG_EVT("%s Starting...", tag);
  std::unique_lock<std::mutex> lk(m_lock);
  if (m_primary.joinable()) {
    LOG_WRN("%s Already started", tag);
    return;
  }
  restartLoop();
  m_startupDone = false;
  m_backupAcked = false;
  m_backupStopped = false;
  m_terminateRequested = false;
  m_primary = std::thread([this, owner] { run(true, owner); });
  m_primaryId = m_primary.get_id();
  // Waits for the start-up job itself (a thread merely running its loop has
  // not made the engine's factories yet).
  if (!m_done.wait_for(lk, m_options.startupLimit, [&] { return m_startupDone; })) {
    LOG_WRN("%s Starting timeout", tag);
    m_backup = std::thread([this, owner] { run(false, owner); });
  }
  LOG_EVT("%s Started", tag);
}

void EngineThreads::leave() {
  if (m_hooks.leaveThread) m_hooks.leaveThread();
  t_runner = nullptr;
}

void EngineThreads::run(bool primary, const std::shared_ptr<void>& owner) {
  Log::Logger::instance()->setThreadName((primary ? m_options.primaryName : m_options.backupName).c_str());
  t_runner = this;
  if (m_hooks.enterThread) m_hooks.enterThread();
  {
    std::unique_lock<std::mutex> lk(m_lock);
    m_running = true;
    if (!primary && m_primaryStarted) {
      LOG_EVT("Primary thread is already started, quiting...");
      terminateBackupThread(owner);
      {
        std::lock_guard<std::mutex> bl(m_backupLock);
        m_backupAcked = true;
      }
      m_backupStopped = true;
      m_done.notify_all();
      lk.unlock();
      leave();
      return;
    }
  }
  if (primary)
    boost::asio::post(m_io, [this, owner] { primaryStartup(owner); });
  else
    LOG_EVT("Started backup thread");

  bool interrupted = false;
  while (m_running) {
    auto guard = boost::asio::make_work_guard(m_io);
    try {
      m_io.run();
    } catch (const BackupThreadInterruptException&) {
      if (!primary) {
        LOG_EVT("Backup thread is interrupted");
        std::lock_guard<std::mutex> bl(m_backupLock);
        restartLoop();
        m_backupAcked = true;
        m_backupSignal.notify_all();
        interrupted = true;
        break;
      }
      LOG_FLT("Primary thread got interrupt request");
      restartLoop();
      continue;
    } catch (const std::exception& error) {
      LOG_FLT("%s", error.what());
      restartLoop();
      wakeAll();
      continue;
    }
    // A normal return: the loop was stopped. Go on only while running.
    if (m_running) restartLoop();
  }

  bool started;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    started = m_primaryStarted;
  }
  if (!primary && (interrupted || started)) {
    // The primary thread's terminate step logs first; this thread's end
    // follows it, and the terminate job waits for this line.
    std::unique_lock<std::mutex> lk(m_lock);
    m_done.wait(lk, [&] { return m_terminateRequested || !m_running; });
    LOG_EVT("Backup thread is stopped");
    m_backupStopped = true;
    m_done.notify_all();
    lk.unlock();
    leave();
    return;
  }
  if (!primary) {
    // A start-up still running must not wait for this thread any more, nor
    // a terminate job it may still post.
    {
      std::lock_guard<std::mutex> bl(m_backupLock);
      m_backupAcked = true;
      m_backupSignal.notify_all();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_backupStopped = true;
    m_done.notify_all();
  }
  if (m_hooks.loopEnded) m_hooks.loopEnded();
  m_io.restart();
  try {
    // The cancelled handlers complete; nothing waits any more.
    while (m_io.poll() > 0) {
    }
  } catch (const std::exception& error) {
    LOG_FLT("%s", error.what());
  }
  wakeAll();
  leave();
}

void EngineThreads::terminateBackupThread(const std::shared_ptr<void>& owner) {
  LOG_EVT("Terminating backup thread...");
  m_terminateRequested = true;
  m_done.notify_all();
  boost::asio::post(m_io, [this, owner] {
    std::thread backup;
    {
      std::unique_lock<std::mutex> lk(m_lock);
      m_done.wait(lk, [&] { return m_backupStopped; });
      LOG_EVT("Backup thread terminated");
      backup.swap(m_backup);
    }
    // It has logged its end and only leaves now.
    joinUnlessOwn(backup);
  });
}

void EngineThreads::primaryStartup(const std::shared_ptr<void>& owner) {
  try {
    if (m_hooks.startup) m_hooks.startup();
    bool backup;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      backup = m_backup.joinable();
    }
    if (backup) {
      std::unique_lock<std::mutex> bl(m_backupLock);
      if (!m_backupAcked) {
        LOG_EVT("Interrupting backup thread...");
        boost::asio::post(m_io, [] { throw BackupThreadInterruptException(); });
        m_backupSignal.wait(bl, [&] { return m_backupAcked; });
        LOG_EVT("Interrupted backup thread");
      }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_primaryStarted = true;
    if (backup) terminateBackupThread(owner);
  } catch (const std::exception& error) {
    LOG_FLT("%s", error.what());
  }
  bool aborted;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_startupDone = true;
    m_done.notify_all();
    // Stopped while the start-up was still running: the backup thread ran
    // the stop job, so this thread ends its loop too.
    aborted = !m_running;
    if (aborted) {
      m_primaryStarted = false;
      m_io.stop();
    }
  }
  if (aborted && m_hooks.startupAborted) m_hooks.startupAborted();
}

void EngineThreads::stop(const std::shared_ptr<void>& owner) {
  const char* tag = m_options.logTag.c_str();
  LOG_EVT("%s Stopping...", tag);
  std::thread primary;
  std::thread backup;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    primary.swap(m_primary);
    backup.swap(m_backup);
  }
  if (m_running && (primary.joinable() || backup.joinable()))
    boost::asio::post(m_io, [this, owner] { stopJob(); });
  // Both threads are waited for (a primary thread inside a slow start-up
  // ends once the start-up returns).
  joinUnlessOwn(backup);
  joinUnlessOwn(primary);
  LOG_EVT("%s Stopped", tag);
}

void EngineThreads::stopJob() {
  if (!m_running) return;
  m_running = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_primaryStarted = false;
    m_done.notify_all();
  }
  m_io.stop();
  if (m_hooks.stopped) m_hooks.stopped();
}

void EngineThreads::runWaited(const std::shared_ptr<void>& owner, const char* what, std::function<void()> job,
                              const std::function<void()>& collect) {
  if (onEngineThread()) {
    LOG_FLT("%s %s waited for on the engine's own thread answers its default", m_options.logTag.c_str(), what);
    return;
  }
  std::unique_lock<std::mutex> lk(m_lock);
  if (!m_primaryStarted) return;
  auto done = std::make_shared<bool>(false);
  const uint64_t generation = m_wakeGeneration;
  boost::asio::post(m_io, [this, owner, done, job = std::move(job)] {
    std::lock_guard<std::mutex> guard(m_lock);
    try {
      if (m_primaryStarted) job();
    } catch (const std::exception& error) {
      LOG_FLT("%s", error.what());
    }
    *done = true;
    m_done.notify_all();
  });
  m_done.wait(lk, [&] { return *done || m_wakeGeneration != generation; });
  collect();
}

}  // namespace gn
