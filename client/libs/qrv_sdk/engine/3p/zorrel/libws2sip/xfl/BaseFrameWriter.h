// Appends commands to the text of the next frame. The first 64 characters of
// the buffer are kept for the frame header, which flush writes right in
// front of the commands, so a frame is never copied to make room for it.
#pragma once

#include <cstdint>
#include <string>

namespace XFL {

class BaseSession;

class BaseFrameWriter {
 public:
  static constexpr uint32_t kHeaderZone = 64;
  // Pending commands beyond this (header zone included) go out as a frame of
  // their own before the next command is appended.
  static constexpr uint32_t kFlushLimit = 0x6000;

  explicit BaseFrameWriter(BaseSession& session);
  BaseFrameWriter(const BaseFrameWriter&) = delete;
  BaseFrameWriter& operator=(const BaseFrameWriter&) = delete;
  virtual ~BaseFrameWriter() = default;

  // A space, the name, '=' and the escaped text in double quotes.
  void addAttr(const char* name, const std::string& text);
  void addIntAttr(const char* name, int32_t value);
  void addUIntAttr(const char* name, uint32_t value);
  void addUInt64Attr(const char* name, uint64_t value);
  void endEmptyElement() { m_buffer += "/>"; }
  void append(const char* text) { m_buffer += text; }
  void append(const std::string& text) { m_buffer += text; }

  // Everything appended since the last flush becomes one numbered frame
  // (an empty body too).
  void flush();
  // The name the VoIP channel calls flush by.
  void sendData() { flush(); }
  // Called by every command writer before it appends.
  void flushIfFull();

  bool hasContent() const { return m_buffer.size() > kHeaderZone; }
  // The whole buffer, header zone included.
  const std::string& buffer() const { return m_buffer; }
  BaseSession& session() const { return m_session; }

 protected:
  BaseSession& m_session;
  std::string m_buffer;
};

}  // namespace XFL
