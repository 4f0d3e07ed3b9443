// Zip packages and gzip files: unpacking a package into a folder, packing a
// folder into a package, gzip of one file, and making folders.
//
// Threads: any; nothing outlives a call. Packages are limited to 2 GiB.
#pragma once

#include <filesystem>

namespace ZipLib {

// True when every entry was unpacked. Entries whose names are absolute or
// climb out of the destination ("..") are refused and end the extraction;
// files unpacked before a failure stay.
bool extract(const std::filesystem::path& package, const std::filesystem::path& destination);
// Every folder and regular file below `folder` as entries of a new package
// (folder entries end in "/"). The package is written beside its final name
// and renamed into place, so a failure leaves no partial package there.
bool createPackage(const std::filesystem::path& folder, const std::filesystem::path& package);
// True when the target holds the gzip stream of the whole source.
bool compress(const std::filesystem::path& source, const std::filesystem::path& target);
// True when the folder exists afterwards, or something by that name existed.
bool createDirectory(const std::filesystem::path& path);
// The open function of the archive library's file-function table: mode bits
// 1 read, 3 read/write, 4 existing, 8 create. Answers a C stream or null.
void* openFile(void* opaque, const char* name, int mode);

}  // namespace ZipLib
