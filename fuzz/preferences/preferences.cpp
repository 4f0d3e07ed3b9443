// The preferences file as the client reads it at start: any content gives a
// complete record, and the record written back (as a save writes it) reads
// back to the same record.
//
// The per-user key that protects the file's secrets is made in a scratch
// data folder (HOME and XDG_DATA_HOME point there), removed at exit.
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "preferences/Preferences.h"
#include "support/QuietLog.h"

namespace fuzz_preferences {

namespace fs = std::filesystem;

fs::path g_root;

void removeRoot() {
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "qrv-fuzz-prefs-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_root = pattern;
  fs::create_directories(g_root / "home");
  ::setenv("HOME", (g_root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
  std::atexit(removeRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string content(reinterpret_cast<const char*>(data), size);
  const Controllers::Preferences read = Controllers::Preferences::fromJson(content);

  std::string written;
  try {
    rapidjson::Document document;
    Controllers::Preferences::toValue(document, read);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    written.assign(buffer.GetString(), buffer.GetSize());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "a record read from a file cannot be saved: %s\n", e.what());
    std::abort();
  }
  if (!(Controllers::Preferences::fromJson(written) == read)) {
    std::fprintf(stderr, "the saved record reads back differently:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}

}  // namespace fuzz_preferences
