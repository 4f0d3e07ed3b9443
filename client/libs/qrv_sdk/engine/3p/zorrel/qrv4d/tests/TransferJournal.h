// An event loop, and uploader and downloader subclasses that record every
// notification into a journal that tests wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "common/RefObj.h"
#include "qrv4d/SCDownloader.h"
#include "qrv4d/SCUploader.h"

namespace qrv4d_test {

struct Error {
  uint32_t kind = 0;
  int32_t code = 0;
  std::string message;
};

// Notifications are added under the lock while a test waits on another thread. The vectors are
// public but the lock is not, so while a transfer may still report, look at them only inside
// read().
class Journal {
 public:
  void state(int32_t from, int32_t to) {
    add([&] { transitions.emplace_back(from, to); });
  }
  void error(uint32_t kind, int32_t code, const char* message) {
    // The text is copied, so the caller's pointer need not outlive the call; a null message is
    // kept as an empty string.
    add([&] { errors.push_back({kind, code, message ? message : ""}); });
  }
  void progress(uint64_t value) {
    add([&] { reports.push_back(value); });
  }
  // Waits until the last transition ends in a final state (200 or more).
  bool waitFinal(int timeoutMs = 30000) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Returns the condition's value, so false means the time ran out. Only the last transition
    // counts: {2, 3} keeps waiting, {3, 200} ends it. A final state already recorded returns at
    // once, hence clear() between transfers.
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !transitions.empty() && transitions.back().second >= 200; });
  }
  void clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    transitions.clear();
    errors.clear();
    reports.clear();
  }
  // Runs f under the lock and passes on its result. f must not call another method of the journal,
  // since the mutex is not recursive and would block on itself.
  template <class F>
  auto read(F f) {
    std::lock_guard<std::mutex> guard(m_lock);
    return f();
  }

  std::vector<std::pair<int32_t, int32_t>> transitions;
  std::vector<Error> errors;
  std::vector<uint64_t> reports;

 private:
  template <class F>
  void add(F f) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      f();
    }
    // Notified after the lock is released, so a woken waiter can take it straight away. Every
    // record wakes the waiters, and their condition decides whether to go on.
    m_cond.notify_all();
  }
  std::mutex m_lock;
  std::condition_variable m_cond;
};

// Holds the journal by reference, so the journal must outlive the uploader and any notification
// still to come from the loop.
class Uploader : public QRV4D::SCUploader {
 public:
  Uploader(ASIO::EventLoop& loop, const QRV4D::StorageSettings& settings, Journal& journal)
      : SCUploader(loop, settings), m_journal(journal) {}

 protected:
  void onUploadError(uint32_t kind, int32_t code, const char* message) override {
    m_journal.error(kind, code, message);
  }
  // Relies on state() already giving the new state when the notification arrives; the pair is then
  // (previous, new).
  void onUploadStateChanged(UploadState previous) override { m_journal.state(previous, state()); }
  void onUploadProgress(uint64_t sent) override { m_journal.progress(sent); }

 private:
  Journal& m_journal;
};

// The download counterpart, with the same demand on the journal's lifetime.
class Downloader : public QRV4D::SCDownloader {
 public:
  Downloader(ASIO::EventLoop& loop, const QRV4D::StorageSettings& settings, Journal& journal)
      : SCDownloader(loop, settings), m_journal(journal) {}

 protected:
  void onDownloadError(uint32_t kind, int32_t code, const char* message) override {
    m_journal.error(kind, code, message);
  }
  void onDownloadStateChanged(DownloadState previous) override { m_journal.state(previous, state()); }
  void onDownloadProgress(uint64_t written) override { m_journal.progress(written); }

 private:
  Journal& m_journal;
};

// Pairs the typed pointer, used for calls, with the counted reference that keeps the object alive.
// The raw pointer is good only while a reference is held.
template <class T>
struct Held {
  T* object;
  RefObj::Ptr ref;
  T* operator->() const { return object; }
};

template <class T, class... Args>
Held<T> make(Args&&... args) {
  T* object = new T(std::forward<Args>(args)...);
  // The new object goes straight into a counted pointer, so callers never delete it themselves.
  return {object, RefObj::Ptr::adopt(object)};
}

// A started worker loop; stopped and joined at the end.
class Worker {
 public:
  Worker() : m_processor("QRV4DTEST") {
    m_processor.start();
    // The constructor returns only after the loop reports that it has started, so a test can hand
    // it to a transfer at once.
    m_processor.waitStarted();
  }
  ~Worker() { m_processor.stop(true); }
  ASIO::EventLoop& loop() { return m_processor; }
  // Runs f on the loop and waits for it.
  void sync(const std::function<void()>& f) {
    std::mutex lock;
    std::condition_variable cond;
    bool ran = false;
    m_processor.post([&] {
      f();
      // The posted work uses this call's local variables. Setting the flag and notifying under the
      // lock keeps the waiter from returning and destroying them before the notification is done.
      std::lock_guard<std::mutex> guard(lock);
      ran = true;
      cond.notify_all();
    });
    std::unique_lock<std::mutex> wait(lock);
    // The flag covers the case where f finished before the wait began, and spurious wakeups.
    cond.wait(wait, [&] { return ran; });
  }

 private:
  ASIO::Processor m_processor;
};

// A file that cannot be opened reads as an empty string, just as an empty file does.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file can be read as soon as the call returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qrv4d_test
