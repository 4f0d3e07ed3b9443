// A buffer that owns one text.
#pragma once

#include <string>

#include "common/Buffer.h"

namespace Utils {

// Exposes the string without copying: data() points into m_text, so printf or a change through
// text() may move the bytes, and a pointer taken earlier must then be fetched again.
class StrBuffer : public IBuffer {
 public:
  StrBuffer() = default;
  explicit StrBuffer(std::string text) : m_text(std::move(text)) {}

  const uint8_t* data() const override {
    return reinterpret_cast<const uint8_t*>(m_text.data());
  }
  uint32_t size() const override { return static_cast<uint32_t>(m_text.size()); }

  // Appends formatted text.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::string& text() { return m_text; }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

}  // namespace Utils
