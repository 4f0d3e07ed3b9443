#include "common/LogFormat.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>

#include "common/Logger.h"
#include "common/LogThreadName.h"

namespace Log {

namespace {

thread_local std::unique_ptr<std::string> t_threadName;

// localtime_r is costly next to the rest of a line; a thread's lines mostly
// fall into the same second.
struct TimeCache {
  time_t second = -1;
  struct tm fields {};
};
thread_local TimeCache t_timeCache;

LineTime localNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  TimeCache& cache = t_timeCache;
  if (cache.second != ts.tv_sec) {
    localtime_r(&ts.tv_sec, &cache.fields);
    cache.second = ts.tv_sec;
  }
  const struct tm& t = cache.fields;
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
          t.tm_min,         t.tm_sec,     static_cast<int>(ts.tv_nsec / 1000000)};
}

const char* levelText(uint32_t level, char (&scratch)[24]) {
  switch (level) {
    case PNC: return "] [PNC] [";
    case FLT: return "] [FLT] [";
    case WRN: return "] [WRN] [";
    case INF: return "] [INF] [";
    case EVT: return "] [EVT] [";
    case DBG: return "] [DBG] [";
    case MA1: return "] [MA1] [";
    case IO1: return "] [IO1] [";
    case DG2: return "] [DG2] [";
    case MA2: return "] [MA2] [";
    case IO2: return "] [IO2] [";
    case DG3: return "] [DG3] [";
    case MA3: return "] [MA3] [";
    case IO3: return "] [IO3] [";
    default:
      std::snprintf(scratch, sizeof scratch, "] [%u] [", level);
      return scratch;
  }
}

// Exactly 15 columns: the file name (after the last '/' or '\'), padded or
// cut, with ":line" right-aligned over its end.
void locationField(char (&out)[15], const char* file, int line) {
  const char* name = file ? file : "";
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  size_t n = std::strlen(name);
  if (n > 15) n = 15;
  std::memcpy(out, name, n);
  std::memset(out + n, ' ', 15 - n);
  if (line == 0) {
    out[14] = ':';
    return;
  }
  char digits[16];
  int d = std::snprintf(digits, sizeof digits, "%d", line);
  std::memcpy(out + 15 - d, digits, static_cast<size_t>(d));
  out[14 - d] = ':';
}

}  // namespace

namespace detail {
void setCurrentThreadName(const char* name) {
  t_threadName = std::make_unique<std::string>(name ? name : "");
}
}  // namespace detail

const char* currentThreadName() { return t_threadName ? t_threadName->c_str() : nullptr; }

void formatLine(std::ostream& out, const LineTime& time, const char* threadName,
                uint64_t threadId, uint32_t level, const char* file, int line,
                const char* message, size_t length) {
  char head[48];
  int n = std::snprintf(head, sizeof head, "[%i-%02i-%02i %02i:%02i:%02i.%03i] [", time.year,
                        time.month, time.day, time.hour, time.minute, time.second,
                        time.millisecond);
  out.write(head, n);

  char idText[20];
  const char* who = threadName;
  if (!who) {
    if (threadId == 0) {
      who = "{Not-any-thread}";
    } else {
      std::snprintf(idText, sizeof idText, "%llx", static_cast<unsigned long long>(threadId));
      who = idText;
    }
  }
  size_t whoLength = std::strlen(who);
  if (whoLength < 8) out.write("        ", static_cast<std::streamsize>(8 - whoLength));
  out.write(who, static_cast<std::streamsize>(whoLength));

  char scratch[24];
  out << levelText(level, scratch);
  char location[15];
  locationField(location, file, line);
  out.write(location, sizeof location);
  out.write("] ", 2);
  out.write(message, static_cast<std::streamsize>(length));
  out.put('\n');
}

void formatLine(std::ostream& out, uint32_t level, const char* file, int line,
                const char* message, size_t length) {
  formatLine(out, localNow(), currentThreadName(), static_cast<uint64_t>(::gettid()), level,
             file, line, message, length);
}

}  // namespace Log
