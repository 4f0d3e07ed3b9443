/*
 * Turns names and URLs from the network into file names, prepares the folders for those files and
 * clears old entries out of a folder. setUpFolders makes its folders through createDirectory and
 * leaves the path of a failed one empty, a value that removeExpiredFiles refuses. The folder
 * functions and isFileReady answer file-system errors with a result instead of an exception.
 */
#include "remotefile/FileNames.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "common/Logger.h"
#include "common/UTF8.h"

namespace fs = std::filesystem;

namespace RemoteFile {

namespace {

// The null character is not listed here; both callers test for it themselves, since a path passed
// on as a C string would end there.
bool isReserved(char c) {
  switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// FNV-1a: the same name in every run, so a cached file is found again.
uint64_t stableHash(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  // The bytes are taken as unsigned: a negative char would spread its sign over the upper bits and
  // change the hash. The product wraps modulo 2^64.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

constexpr size_t kUrlNameBytes = 200;

}  // namespace

std::string sanitizeFileName(const std::string& name) {
  std::string out = Utils::neutralizeText(name);
  // Replacing never makes a dot, so these are checked before it.
  if (out.empty() || out == "." || out == "..") return std::string(1, '_');
  // The replaced characters are all ASCII, so multi-byte UTF-8 sequences stay whole: "a/b:c"
  // becomes "a_b_c".
  for (char& c : out)
    if (isReserved(c) || c == '\0') c = '_';
  return out;
}

std::string sanitizeUrlName(const std::string& url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url)
    if (!isReserved(c) && c != '\0') out.push_back(c);
  if (out.size() > kUrlNameBytes) {
    // out[cut] is the first byte dropped. If a three-byte character fills bytes 199 to 201,
    // out[200] is a continuation byte, so cut moves to 199 and the whole character goes.
    size_t cut = kUrlNameBytes;
    // Back off to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  // The tail is 17 characters and a terminator, so a name has at most 217 bytes.
  char tail[24];
  std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(stableHash(url)));
  return out + tail;
}

bool createDirectory(const fs::path& path, const std::string& description) {
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    fs::create_directories(path, ec);
    // A second error code keeps the one from the creation intact for the log.
    std::error_code check;
    if (ec || !fs::is_directory(path, check)) {
      if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
      LOG_WRN("Failed to create directory \"%s\": %s", description.c_str(), ec.message().c_str());
      return false;
    }
  }
  LOG_INF("Directory \"%s\" has been created", description.c_str());
  return true;
}

DataFolders setUpFolders(const fs::path& base) {
  DataFolders folders;
  auto make = [](const fs::path& path, const char* description) {
    return createDirectory(path, description) ? path : fs::path();
  };
  folders.avatars = make(base / "avatars", "avatars directory");
  folders.addons = make(base / "addons", "addons directory");
  folders.videoEffects = make(base / "addons" / "video_effects", "video_effects directory");
  folders.virtualBackgrounds = make(base / "virtual_backgrounds", "virtual_backgrounds directory");
  make(base / "virtual_backgrounds" / "default", "virtual_backgrounds/default directory");
  folders.downloads = make(base / "downloaded", "downloads directory");
  folders.attachments = make(base / "downloaded" / "attachments", "attachments directory");
  folders.voicemail = make(base / "downloaded" / "voicemail", "voicemails directory");
  folders.linkPreviewCache = make(base / "downloaded" / "link_preview_cache", "link_preview_cache directory");
  // Says that the pass has run, not that each folder exists; a caller has to test the single
  // paths.
  folders.ready = true;
  return folders;
}

int removeExpiredFiles(const fs::path& folder, fs::file_time_type now) {
  std::error_code ec;
  // symlink_status does not follow links, so a folder that is itself a link is refused too.
  if (folder.empty() || !folder.is_absolute() || folder == folder.root_path() ||
      !fs::is_directory(fs::symlink_status(folder, ec)) || ec) {
    LOG_WRN("[rfm] Expired files are not removed from \"%s\"", folder.string().c_str());
    return 0;
  }
  const auto systemNow = fs::file_time_type::clock::to_sys(now);
  int removed = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path entry = it->path();
    // The entry's own time: a link is judged, and removed, as a link.
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) continue;
    const auto written = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                        std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // The age is cut to whole seconds: 2,592,000.9 seconds still stays, 2,592,001 goes. A time in
    // the future gives a negative age and stays.
    if (std::chrono::duration_cast<std::chrono::seconds>(systemNow - written) <= kCacheLifetime) continue;
    std::error_code removeError;
    if (S_ISLNK(st.st_mode))
      fs::remove(entry, removeError);
    else
      fs::remove_all(entry, removeError);
    if (removeError)
      LOG_WRN("[rfm] Cannot remove \"%s\": %s", entry.string().c_str(), removeError.message().c_str());
    else
      ++removed;
  }
  return removed;
}

bool isFileReady(const fs::path& path) {
  try {
    // A missing file is a plain false; only a failed query, such as a parent folder without
    // access, throws.
    return fs::exists(path);
  } catch (const fs::filesystem_error& e) {
    LOG_FLT("[attachment] isFileReady exception: %s code: %s:%d", e.what(), e.code().category().name(),
            e.code().value());
    return false;
  }
}

}  // namespace RemoteFile
