// The pages' one persistent state file: a JSON text in the user's data
// folder that page scripts read and write whole. The path is fixed by the
// native side; pages never name a file.
//
// Threading: any thread, one caller at a time per object.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace uie::bridge {

class PageStateFile {
 public:
  // A state larger than this is refused on write and ignored on read.
  static constexpr size_t kMaxBytes = 8u * 1024 * 1024;

  explicit PageStateFile(std::string path) : path_(std::move(path)) {}

  // "$XDG_DATA_HOME/QRV/<appName> state.json" ($HOME/.local/share when
  // XDG_DATA_HOME is unset or relative).
  static std::string defaultPath(const std::string& appName);

  // The file's text; empty when there is none yet; nothing when it cannot be
  // read or is too large.
  std::optional<std::string> read() const;
  // Replaces the file atomically (temporary file, fsync, rename), creating
  // the folder when needed. The text must be JSON; false with *error set
  // otherwise or when the file cannot be written, and the old file stays.
  bool write(const std::string& text, std::string* error = nullptr) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace uie::bridge
