// Set-up of the log file: the folder, the start-up clean-up, the level mask
// from the preference log_level, and the masked, daily rotated file sink.
//
// Threads: configure() runs once on the UI thread at start; the record is
// only read afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

class FilteredFileHandler;

class LoggingSystem {
 public:
  static LoggingSystem& instance();

  LoggingSystem() = default;
  // A record for a folder without installing anything (the clean-up alone).
  LoggingSystem(std::filesystem::path folder, std::string fileName)
      : m_folder(std::move(folder)), m_fileName(std::move(fileName)) {}

  // Creates the folder, cleans it up, and hands a RotatableLogFilehandler
  // for folder/fileName to the process logger with the mask of logLevel.
  // False only when the folder cannot be made; a sink that cannot be opened
  // is reported on the standard error stream and the program runs on.
  // With a fallback folder, a folder that cannot be made or written (its log
  // file cannot be opened) gives way to the fallback, which the log's first
  // line (and the standard error stream) names with the reason.
  bool configure(const std::filesystem::path& folder, const std::string& fileName,
                 const std::string& logLevel, const std::filesystem::path& fallback = {});
  // The folder the log is written to (the fallback when it was taken).
  const std::filesystem::path& folder() const { return m_folder; }

  // With t = 0 the log file itself, otherwise its dated name for the local
  // day of t ("QRV_5-3-26.log").
  std::filesystem::path logFilePath(int64_t t = 0) const;
  static std::filesystem::path datedLogPath(const std::filesystem::path& folder,
                                            const std::string& fileName, int64_t t);

  // Moves a log file left from an earlier day to its dated name and deletes
  // ".log" files 30 days old or older, reporting each on standard output.
  void cleanUpFolder() const;

  // Renames without replacing anything: when `to` exists, the next free
  // name ("QRV_5-3-26_2.log", "_3", ...) is taken and left in `to`.
  static bool renameToFreeName(const std::filesystem::path& from, std::filesystem::path& to,
                               std::error_code& error);
  // `wanted`, or the first free name of the same series.
  static std::filesystem::path freeName(const std::filesystem::path& wanted);

  // "none" 0, "error" PNC..WRN, "normal" PNC..EVT, anything else every bit;
  // compared without regard to case.
  static uint32_t maskForLevel(const std::string& logLevel);
  // The secret-masking filters of the log file, in order.
  static void addMaskingFilters(FilteredFileHandler& sink);

 private:
  std::filesystem::path m_folder;
  std::string m_fileName;
};
