// Names and folders of the files that come from the network.
// Thread: any; the functions keep no state between calls.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace RemoteFile {

// The per-user data folders; an entry stays empty when its folder could not
// be made.
struct DataFolders {
  std::filesystem::path downloads;
  std::filesystem::path avatars;
  std::filesystem::path voicemail;
  std::filesystem::path unused1;
  std::filesystem::path unused2;
  std::filesystem::path attachments;
  std::filesystem::path addons;
  std::filesystem::path linkPreviewCache;
  std::filesystem::path videoEffects;
  std::filesystem::path virtualBackgrounds;
  bool ready = false;
};

// Entries older than this are removed from the caches at start.
inline constexpr std::chrono::seconds kCacheLifetime{2'592'000};

// A name from the network as one path component and as it is shown: first
// without controls and direction characters (Utils::neutralizeText); then
// backslash, slash, colon, asterisk, question mark, double quote, less-than,
// greater-than and vertical bar become "_"; ".", ".." and the empty name
// become "_".
std::string sanitizeFileName(const std::string& name);

// The cache file name of a URL: the URL without those nine characters, cut
// to at most 200 bytes on a character boundary, then "-" and 16 hexadecimal
// digits of a hash of the whole URL, so that URLs that differ only in the
// removed characters or beyond the cut keep files of their own.
std::string sanitizeUrlName(const std::string& url);

// Creates the path with its missing parents; logs the result under the
// description. False when the folder does not exist afterwards.
bool createDirectory(const std::filesystem::path& path, const std::string& description);

// Makes the folders under the data folder base, each logged; a folder that
// cannot be made stays empty in the result. ready is set.
DataFolders setUpFolders(const std::filesystem::path& base);

// Removes every entry directly in the folder whose last write lies more than
// kCacheLifetime (whole seconds) before now; a symbolic link goes as a link.
// Refuses, with a log line, a folder that is not absolute, does not exist,
// is not a directory or is the root. Returns the number of entries removed.
int removeExpiredFiles(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// Whether the path exists; a file-system error is logged and counts as not.
bool isFileReady(const std::filesystem::path& path);

}  // namespace RemoteFile
