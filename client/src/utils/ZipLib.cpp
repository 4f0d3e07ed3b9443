/*
 * Unpacks and builds zip packages through the archive library and writes gzip files through zlib.
 * For unpacking, extract opens the archive, extractAll walks its entries and extractEntry writes
 * one file; the two inner functions close the archive themselves when they fail, so extract closes
 * it only after success. For packing, createPackage lists the folder, adds the items through
 * addEntry to a temporary file and renames that file at the end. Both paths open their archive
 * through openFile, by way of the function table.
 */
#include "utils/ZipLib.h"

#include <fcntl.h>
#include <ioapi.h>
#include <stdlib.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/Logger.h"

namespace fs = std::filesystem;

namespace ZipLib {

namespace {

// Includes the terminating zero, so names of up to 511 bytes fit; extractAll refuses a name of 512
// because no room would be left for the zero.
constexpr size_t kNameBufferSize = 512;
// An entry is read and written in blocks of this size: most files of a
// package in one.
constexpr size_t kEntryChunk = 64 * 1024;
constexpr size_t kGzipChunk = 16384;

// Starts from the library's own stdio functions and replaces only the open step. The others keep
// working because openFile hands out a C stream too.
zlib_filefunc_def fileFunctions() {
  zlib_filefunc_def functions;
  fill_fopen_filefunc(&functions);
  functions.zopen_file = openFile;
  functions.opaque = nullptr;
  return functions;
}

// Uses & as the escape character: a"b is written as "a&"b", and an & in the path is doubled.
std::string quoted(const fs::path& path) {
  std::ostringstream out;
  out << std::quoted(path.string(), '"', '&');
  return out.str();
}

// An entry stays inside the destination when its name is relative and has
// no ".." component.
bool staysInside(const fs::path& name) {
  if (name.empty() || name.is_absolute() || name.has_root_directory()) return false;
  // Components are compared whole and nothing is resolved: "a..b/c" passes, while "a/../b" is
  // refused although it would end up inside.
  for (const auto& component : name)
    if (component == "..") return false;
  return true;
}

// Works on the archive's current entry. After false the archive is already closed and the caller
// must not use the handle again; after true the entry is still open and the caller has to close
// it.
bool extractEntry(unzFile archive, const fs::path& target, std::vector<char>& buffer) {
  if (unzOpenCurrentFile(archive) != UNZ_OK) {
    LOG_WRN("[ZipLib] could not open file in the archive: %s", quoted(target).c_str());
    unzClose(archive);
    return false;
  }
  // Written straight to the file: the entry comes in blocks as large as a
  // stream's buffer would gather.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    LOG_FLT("[ZipLib] could not open destination file: %s", target.c_str());
    unzCloseCurrentFile(archive);
    unzClose(archive);
    return false;
  }
  for (;;) {
    // A positive result is the size of the block, 0 the end of the entry, a negative value an
    // error. An empty entry gives 0 at once and leaves an empty file.
    const int n = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (n < 0) {
      LOG_FLT("[ZipLib] error unzReadCurrentFile: %d", n);
      ::close(out);
      unzCloseCurrentFile(archive);
      unzClose(archive);
      return false;
    }
    // A failed close is a failed entry too.
    const bool written = n > 0 ? Utils::writeAll(out, buffer.data(), static_cast<size_t>(n)) : ::close(out) == 0;
    if (!written) {
      LOG_FLT("[ZipLib] error writing output file.");
      // With n at 0 the step that failed was the close itself, and the descriptor must not be
      // closed a second time.
      if (n > 0) ::close(out);
      unzCloseCurrentFile(archive);
      unzClose(archive);
      return false;
    }
    if (n == 0) return true;
  }
}

// Closes the archive itself on failure; on success it stays open for the
// caller.
bool extractAll(unzFile archive, const fs::path& destination) {
  unz_global_info global;
  if (unzGetGlobalInfo(archive, &global) != UNZ_OK) {
    LOG_FLT("[ZipLib] could not read file info");
    unzClose(archive);
    return false;
  }
  // Without entries there is no current one to ask about, so the loop below must not be reached
  // through an error.
  if (global.number_entry == 0) return true;
  // One block for every entry.
  std::vector<char> buffer(kEntryChunk);
  // The folder the last file went into: a package lists the files of a
  // folder together, which need it made only once.
  fs::path madeFolder;
  for (uLong i = 0; i < global.number_entry; ++i) {
    char name[kNameBufferSize];
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
      LOG_FLT("[ZipLib] could not read file info");
      unzClose(archive);
      return false;
    }
    // A cut name would unpack under another name than the package holds.
    if (info.size_filename >= kNameBufferSize) {
      LOG_FLT("[ZipLib] entry name too long: %lu bytes", info.size_filename);
      unzClose(archive);
      return false;
    }
    const std::string entryName(name);
    const fs::path relative(entryName);
    if (!staysInside(relative)) {
      LOG_FLT("[ZipLib] entry outside the destination refused: %s", entryName.c_str());
      unzClose(archive);
      return false;
    }
    const fs::path target = destination / relative;
    if (!entryName.empty() && entryName.back() == '/') {
      createDirectory(target);
    } else {
      // Packages need not list folders before the files inside them.
      if (target.has_parent_path() && target.parent_path() != madeFolder) {
        madeFolder = target.parent_path();
        createDirectory(madeFolder);
      }
      if (!extractEntry(archive, target, buffer)) return false;
    }
    // Ends the read that extractEntry left open; a folder entry never opened one.
    unzCloseCurrentFile(archive);
    // The last entry has no successor, and stepping past it would be reported as an error. With
    // three entries the step runs after i = 0 and i = 1 only.
    if (i + 1 < global.number_entry && unzGoToNextFile(archive) != UNZ_OK) {
      LOG_FLT("[ZipLib] cound not read next file");
      unzClose(archive);
      return false;
    }
  }
  return true;
}

// The archive library cannot open a package that holds nothing but its end
// record (it takes a record found at offset 0 for none found), so that one
// shape is recognised here: signature, zero entries, and a comment that
// reaches the end of the file.
bool isEmptyPackage(const fs::path& package) {
  std::ifstream in;
  Utils::openInFile(in, package.string(), std::ios::binary);
  unsigned char record[22];
  if (!in.read(reinterpret_cast<char*>(record), sizeof record)) return false;
  // Reads a little-endian 16-bit field: the bytes 05 01 give 261.
  const auto le16 = [&](int at) { return record[at] | (record[at + 1] << 8); };
  std::error_code ec;
  const auto size = fs::file_size(package, ec);
  // Offsets 8 and 10 hold the entry counts, offset 20 the comment length. A file of 30 bytes
  // passes only when that length reads 8, since 22 + 8 = 30.
  return !ec && record[0] == 'P' && record[1] == 'K' && record[2] == 5 && record[3] == 6 &&
         le16(8) == 0 && le16(10) == 0 && size == sizeof record + static_cast<unsigned>(le16(20));
}

// Answers the result of gzclose, which is 0 on success, or -1. The source stays open and belongs
// to the caller.
int gzipStream(FILE* source, const std::string& target) {
  gzFile out = gzopen(target.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "Unable to open %s for writing\n", target.c_str());
    return -1;
  }
  std::vector<char> buffer(kGzipChunk);
  for (;;) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), source);
    // Closing flushes the last compressed data, so its result counts as much as those of the
    // writes before it.
    if (n == 0) return gzclose(out);
    if (gzwrite(out, buffer.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      int code = 0;
      // The message has to be fetched before gzclose, which frees the handle it belongs to.
      std::fprintf(stderr, "Error during compression: %s", gzerror(out, &code));
      gzclose(out);
      return -1;
    }
  }
}

// Gives the local modification time, or all zeros when the time cannot be read, so that an
// unreadable time alone does not stop the packing.
tm_zip zipTime(const fs::path& path) {
  tm_zip out{};
  std::error_code ec;
  const auto ft = fs::last_write_time(path, ec);
  if (ec) return out;
  const auto sys = std::chrono::file_clock::to_sys(ft);
  const time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(sys));
  std::tm local{};
  localtime_r(&t, &local);
  out.tm_sec = local.tm_sec;
  out.tm_min = local.tm_min;
  out.tm_hour = local.tm_hour;
  out.tm_mday = local.tm_mday;
  out.tm_mon = local.tm_mon;
  // The C structure counts years from 1900 and the archive takes the full year, so 125 becomes
  // 2025. Months count from 0 in both and need no shift.
  out.tm_year = local.tm_year + 1900;
  return out;
}

// A folder becomes an entry without data, stored uncompressed. False means that the package as a
// whole must be given up.
bool addEntry(zipFile zip, const fs::path& source, const std::string& name, bool folder) {
  zip_fileinfo info{};
  info.tmz_date = zipTime(source);
  if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                          folder ? 0 : Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK)
    return false;
  bool ok = true;
  if (!folder) {
    std::ifstream in;
    Utils::openInFile(in, source.string(), std::ios::binary);
    ok = in.is_open();
    std::vector<char> buffer(kEntryChunk);
    while (ok && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last block is usually short and sets the end and fail bits, so its bytes are counted
      // before the loop tests the stream. A file of 100,000 bytes comes as 65,536 and 34,464.
      const auto n = static_cast<unsigned>(in.gcount());
      if (n > 0 && zipWriteInFileInZip(zip, buffer.data(), n) != ZIP_OK) ok = false;
    }
    // The fail bit is normal at the end of a file; only the bad bit tells of a read error.
    if (ok && in.bad()) ok = false;
  }
  // The close stands first so that it also runs when ok is already false.
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

}  // namespace

void* openFile(void* /*opaque*/, const char* name, int mode) {
  const char* cmode = nullptr;
  // The two access bits are compared alone, so 1 and 5 both read. Mode 7 updates an existing file
  // and 11 creates or empties one; 2 alone matches no case and gives null.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    cmode = "rb";
  else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    cmode = "r+b";
  else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
    cmode = "wb";
  if (!name || !cmode) return nullptr;
  return Utils::fopen(name, cmode);
}

bool createDirectory(const fs::path& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) return true;
  fs::create_directories(path, ec);
  // The error code is judged rather than the returned flag, which is also false when there was
  // nothing to create.
  if (ec) {
    LOG_FLT("[ZipLib] Cannot create directory: %s error=%s", path.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

bool extract(const fs::path& package, const fs::path& destination) {
  LOG_EVT("[ZipLib] Starting to extract package: %s to: %s", package.c_str(),
          destination.c_str());
  if (!createDirectory(destination)) return false;
  zlib_filefunc_def functions = fileFunctions();
  unzFile archive = unzOpen2(package.c_str(), &functions);
  if (!archive) {
    // A null archive may also stand for a package with no entries. The destination has been made
    // by now, so such a package succeeds and adds nothing to it.
    if (isEmptyPackage(package)) return true;
    LOG_FLT("[ZipLib] package not found: %s", package.c_str());
    return false;
  }
  if (!extractAll(archive, destination)) return false;
  unzClose(archive);
  return true;
}

bool createPackage(const fs::path& folder, const fs::path& package) {
  std::error_code ec;
  std::vector<fs::path> items;
  // Stepping with increment(ec) reports an error through ec, where ++ would throw. The list is
  // complete before the temporary file exists, so that file is not packed even if it lies inside
  // the folder.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_directory() || it->is_regular_file()) items.push_back(it->path());
  if (ec || !fs::is_directory(folder)) {
    LOG_FLT("[ZipLib] Cannot read folder: %s", folder.c_str());
    return false;
  }
  // Sorted, so a folder comes before what it holds and packages of the same
  // tree are alike.
  std::sort(items.begin(), items.end());

  // Placed beside the final name so that the rename stays within one file system.
  std::string temp = package.string() + ".XXXXXX";
  // Fills in the six X and creates the file, which reserves the name. The archive library opens it
  // again by name, so the descriptor is not needed.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    LOG_FLT("[ZipLib] Cannot create package: %s error=%s", package.c_str(), std::strerror(errno));
    return false;
  }
  ::close(fd);
  zlib_filefunc_def functions = fileFunctions();
  zipFile zip = zipOpen2(temp.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
  bool ok = zip != nullptr;
  for (const fs::path& item : items) {
    if (!ok) break;
    const bool isFolder = fs::is_directory(item);
    // For the folder /data/skin the item /data/skin/img/a.png is named img/a.png. The slash added
    // to folders is what extractAll recognises them by.
    std::string name = item.lexically_relative(folder).generic_string();
    if (isFolder) name += '/';
    ok = addEntry(zip, item, name, isFolder);
    if (!ok) LOG_FLT("[ZipLib] Cannot add to package: %s", item.c_str());
  }
  // Closing writes the central directory, without which the package cannot be read. It runs after
  // a failed entry too, to release the handle.
  if (zip && zipClose(zip, nullptr) != ZIP_OK) ok = false;
  if (ok) {
    fs::rename(temp, package, ec);
    ok = !ec;
  }
  if (!ok) {
    LOG_FLT("[ZipLib] Cannot create package: %s", package.c_str());
    ::unlink(temp.c_str());
  }
  return ok;
}

bool compress(const fs::path& source, const fs::path& target) {
  FILE* in = Utils::fopen(source.string(), "rb");
  if (!in) {
    // Saved at once, because the logging call may change errno.
    const int err = errno;
    LOG_WRN("[ZipLib] Failed to open file for reading: %s, erro: %ddesc: %s", source.c_str(), err,
            std::strerror(err));
    return false;
  }
  // Cleared so that a failure without a system error is not logged with a stale code.
  errno = 0;
  const int result = gzipStream(in, target.string());
  // Taken before fclose can overwrite it.
  const int err = errno;
  std::fclose(in);
  if (result == 0) return true;
  LOG_WRN("[ZipLib] Failed to compress to file: %s, erro: %ddesc: %s", source.c_str(), err,
          std::strerror(err));
  return false;
}

}  // namespace ZipLib
