// A named shared-memory segment holding named objects: a POSIX shared-memory
// object "/<name>" that starts with a small directory of (name, offset,
// size) entries, the objects following it.
//
// The helper creates the segments (owner-only, 0600); the client only opens
// them, and refuses a segment that another user owns or that others may
// open, since whoever made it would receive the camera's frames.
//
// Threads: a segment is used by one owner at a time; the mapping stays valid
// for the object's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ipc {

// The object of that name in a segment image of `size` bytes at `base`:
// null unless the directory names it with at least `objectSize` bytes that
// lie wholly inside the image. The image is the other process's word.
void* findObject(void* base, size_t size, const std::string& name, size_t objectSize);

// The folder that holds this process's shared-memory objects, resolved once
// per process and logged: where the system keeps POSIX shared memory
// (/dev/shm), the same for the helper. Empty, logged as a fault, when the
// system has none: no segment can then be opened or made.
const std::string& sharedDir();

class SegmentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedSegment {
 public:
  struct ObjectEntry {
    std::string name;
    size_t size;
  };

  // Opens an existing segment; throws SegmentError naming what failed.
  static std::shared_ptr<SharedSegment> open(const std::string& name, bool writable);
  // Creates the segment afresh (a stale one of the name is removed first),
  // owner-only, with zeroed objects in the given order.
  static std::shared_ptr<SharedSegment> create(const std::string& name, const std::vector<ObjectEntry>& objects);
  // Removes the name; a mapped segment stays usable by its holders.
  static void remove(const std::string& name);

  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // The object of that name when it exists with at least `size` bytes
  // inside the segment; null otherwise.
  void* find(const std::string& object, size_t size) const;
  template <class T>
  T* find(const std::string& object) const {
    return static_cast<T*>(find(object, sizeof(T)));
  }
  size_t size() const { return size_; }
  const std::string& name() const { return name_; }

 private:
  SharedSegment(std::string name, void* base, size_t size) : name_(std::move(name)), base_(base), size_(size) {}

  std::string name_;
  void* base_;
  size_t size_;
};

}  // namespace ipc
