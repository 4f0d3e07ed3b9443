// Splits a text into lines for a subclass. A line ends at CR or LF; CR LF and
// LF CR are one line end each, CR CR and LF LF are two.
#pragma once

#include "common/StrRef.h"

namespace Utils {

class LbLParser {
 public:
  virtual ~LbLParser() = default;
  // Calls onLine for every line, empty ones included, without its end; text
  // after the last line end is a last line.
  void parse(StrRef text);
  // Length of the line end starting at p (0, 1 or 2 bytes) before end.
  static uint32_t lineEndLength(const char* p, const char* end);

 protected:
  virtual void onLine(StrRef line) = 0;
};

}  // namespace Utils
