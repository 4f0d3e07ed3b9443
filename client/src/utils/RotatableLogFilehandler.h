// The log file sink that starts a fresh file at the first write after local
// midnight, keeping the day's file under its dated name.
//
// Threads: the logger calls write() under its lock, so the rotation fields
// are only touched inside a write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "utils/FilteredFileHandler.h"

class RotatableLogFilehandler : public FilteredFileHandler {
 public:
  // Calendar time in seconds since 1970; tests fake midnight with it.
  using Clock = std::function<int64_t()>;

  explicit RotatableLogFilehandler(Clock clock = {});

  // Opens the file for appending and starts the day at the clock's now.
  // Throws as FileHandler::openFile does.
  void start(const std::string& path, uint32_t mask);

  void write(uint32_t level, const char* file, int line, const char* message,
             size_t length) override;

  // Renames the file and reopens a fresh one once the clock is past the
  // next local midnight; a rename failure is noted in the file, which then
  // goes on.
  void rotateIfDue();

  // The start (00:00:00) of the local day after t, as calendar time.
  static int64_t nextRotationTime(int64_t t);

  int64_t openedAt() const { return m_openedAt; }
  int64_t nextRotationAt() const { return m_nextRotationAt; }

 private:
  int64_t now() const;

  Clock m_clock;
  int64_t m_openedAt = 0;
  int64_t m_nextRotationAt = 0;
};
