#include "bgsep/common/Segment.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/Logger.h"

namespace ipc {

namespace {

constexpr char kMagic[8] = {'Q', 'R', 'V', 'S', 'E', 'G', '1', '\0'};
constexpr size_t kMaxObjects = 4;
constexpr size_t kNameSize = 32;
constexpr size_t kDataStart = 256;

#pragma pack(push, 1)
struct Entry {
  char name[kNameSize];
  uint64_t offset;
  uint64_t size;
};
struct Header {
  char magic[8];
  uint32_t count;
  uint32_t reserved;
  Entry entries[kMaxObjects];
};
#pragma pack(pop)
static_assert(sizeof(Header) <= kDataStart);

std::string objectPath(const std::string& name) { return "/" + name; }

std::string errnoText(const std::string& what, const std::string& name) {
  return what + " " + name + ": " + std::strerror(errno);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// glibc's shm_open keeps its objects in this tmpfs mount.
constexpr const char* kSharedMemoryFolder = "/dev/shm";

}  // namespace

const std::string& sharedDir() {
  static const std::string folder = [] {
    std::error_code error;
    // A mount point is the system's to make, not this process's.
    if (!std::filesystem::is_directory(kSharedMemoryFolder, error)) {
      LOG_FLT("[ipc] can't access ipc shared folder");
      return std::string();
    }
    LOG_EVT("[ipc] use shared_dir %s", kSharedMemoryFolder);
    return std::string(kSharedMemoryFolder);
  }();
  return folder;
}

std::shared_ptr<SharedSegment> SharedSegment::open(const std::string& name, bool writable) {
  sharedDir();
  if (name.empty() || name.find('/') != std::string::npos) throw SegmentError("invalid segment name " + name);
  Fd fd(::shm_open(objectPath(name).c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC, 0));
  if (fd.get() < 0) throw SegmentError(errnoText("cannot open", name));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw SegmentError(errnoText("cannot stat", name));
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw SegmentError("segment " + name + " is not private to this user");
  if (static_cast<uint64_t>(st.st_size) < kDataStart) throw SegmentError("segment " + name + " is too small");
  size_t size = static_cast<size_t>(st.st_size);
  void* base = ::mmap(nullptr, size, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd.get(), 0);
  if (base == MAP_FAILED) throw SegmentError(errnoText("cannot map", name));
  std::shared_ptr<SharedSegment> segment(new SharedSegment(name, base, size));
  if (std::memcmp(static_cast<const Header*>(base)->magic, kMagic, sizeof(kMagic)) != 0)
    throw SegmentError("segment " + name + " has no object directory");
  return segment;
}

std::shared_ptr<SharedSegment> SharedSegment::create(const std::string& name, const std::vector<ObjectEntry>& objects) {
  if (name.empty() || name.find('/') != std::string::npos) throw SegmentError("invalid segment name " + name);
  if (objects.size() > kMaxObjects) throw SegmentError("too many objects for " + name);
  size_t total = kDataStart;
  for (auto& o : objects) {
    if (o.name.size() >= kNameSize) throw SegmentError("object name too long: " + o.name);
    total += (o.size + 63) / 64 * 64;
  }
  sharedDir();
  ::shm_unlink(objectPath(name).c_str());
  Fd fd(::shm_open(objectPath(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw SegmentError(errnoText("cannot create", name));
  // The mode given to shm_open passes through the umask: set it outright.
  if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), static_cast<off_t>(total)) != 0) {
    std::string text = errnoText("cannot size", name);
    ::shm_unlink(objectPath(name).c_str());
    throw SegmentError(text);
  }
  void* base = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (base == MAP_FAILED) {
    std::string text = errnoText("cannot map", name);
    ::shm_unlink(objectPath(name).c_str());
    throw SegmentError(text);
  }
  auto* header = static_cast<Header*>(base);
  size_t offset = kDataStart;
  header->count = static_cast<uint32_t>(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    std::memcpy(header->entries[i].name, objects[i].name.c_str(), objects[i].name.size() + 1);
    header->entries[i].offset = offset;
    header->entries[i].size = objects[i].size;
    offset += (objects[i].size + 63) / 64 * 64;
  }
  std::memcpy(header->magic, kMagic, sizeof(kMagic));
  return std::shared_ptr<SharedSegment>(new SharedSegment(name, base, total));
}

void SharedSegment::remove(const std::string& name) { ::shm_unlink(objectPath(name).c_str()); }

SharedSegment::~SharedSegment() { ::munmap(base_, size_); }

void* findObject(void* base, size_t size, const std::string& name, size_t objectSize) {
  if (!base || size < kDataStart) return nullptr;
  const auto* header = static_cast<const Header*>(base);
  if (std::memcmp(header->magic, kMagic, sizeof(kMagic)) != 0) return nullptr;
  uint32_t count = header->count < kMaxObjects ? header->count : kMaxObjects;
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& e = header->entries[i];
    if (::strnlen(e.name, kNameSize) == kNameSize || name != e.name) continue;
    if (e.size < objectSize || e.offset < kDataStart || e.offset > size || objectSize > size - e.offset) return nullptr;
    return static_cast<char*>(base) + e.offset;
  }
  return nullptr;
}

void* SharedSegment::find(const std::string& object, size_t size) const { return findObject(base_, size_, object, size); }

}  // namespace ipc
