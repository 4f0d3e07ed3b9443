// Log sinks: the base every sink derives from, and the file sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <string>

namespace Log {

// A sink. The logger owns it and calls write() under the logger lock, only
// for messages that share a bit with mask().
class Handler {
 public:
  explicit Handler(std::string name);
  // One line in the program's format; a subclass may change the format.
  virtual void formatLine(std::ostream& out, uint32_t level, const char* file, int line,
                          const char* message, size_t length);
  virtual ~Handler() = default;
  virtual void write(uint32_t level, const char* file, int line, const char* message,
                     size_t length) = 0;
  // (Re)opens the sink.
  virtual void open() {}
  virtual void release() { delete this; }

  uint32_t id() const { return m_id; }
  const std::string& name() const { return m_name; }
  uint32_t mask() const { return m_mask; }
  void setMask(uint32_t mask) { m_mask = mask; }

 private:
  const uint32_t m_id;
  std::string m_name;
  uint32_t m_mask = 0;
};

class FileHandler : public Handler {
 public:
  // Named "FILE: " followed by the label.
  explicit FileHandler(const std::string& label = "", bool flushAfterWrite = false);
  // Stores the path and mask and opens the file, truncated or appending.
  // Throws Exception "Can't open log file '%s'" when it cannot be opened.
  void openFile(const std::string& path, uint32_t mask, bool truncate);
  // Closes and reopens the stored path for appending.
  void open() override;
  void write(uint32_t level, const char* file, int line, const char* message,
             size_t length) override;
  const std::string& path() const { return m_path; }

 protected:
  std::string m_path;
  std::ofstream m_stream;
  bool m_flushAfterWrite;
};

}  // namespace Log
