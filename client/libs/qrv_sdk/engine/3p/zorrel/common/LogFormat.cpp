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

// A thread's name for its lines. Lines are also written from destructors
// that run after the thread's own objects have gone (static objects at
// exit, the main thread's included): the pointer itself has no destructor,
// so it stays readable, and the name's owner clears it when it goes.
thread_local const std::string* t_threadName = nullptr;

struct ThreadNameOwner {
  std::unique_ptr<std::string> name;
  ~ThreadNameOwner() { t_threadName = nullptr; }
};
thread_local ThreadNameOwner t_threadNameOwner;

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

// Exactly width digits of a value in 0 .. 10^width - 1.
char* digits(char* p, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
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
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  unsigned magnitude = line < 0 ? 0u - static_cast<unsigned>(line) : static_cast<unsigned>(line);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (line < 0) *--p = '-';
  const int d = static_cast<int>(end - p);
  std::memcpy(out + 15 - d, p, static_cast<size_t>(d));
  out[14 - d] = ':';
}

}  // namespace

namespace detail {
void setCurrentThreadName(const char* name) {
  t_threadNameOwner.name = std::make_unique<std::string>(name ? name : "");
  t_threadName = t_threadNameOwner.name.get();
}
}  // namespace detail

const char* currentThreadName() { return t_threadName ? t_threadName->c_str() : nullptr; }

void formatLine(std::ostream& out, const LineTime& time, const char* threadName,
                uint64_t threadId, uint32_t level, const char* file, int line,
                const char* message, size_t length) {
  // The line is assembled in one buffer and handed to the stream in one write
  // when it fits: stream calls cost more than the formatting.
  char buffer[1280];
  char* p = buffer;
  // "[%i-%02i-%02i %02i:%02i:%02i.%03i] [" written by hand: printf is the
  // costliest part of a line.
  *p++ = '[';
  if (time.year >= 1000 && time.year <= 9999) {
    p = digits(p, time.year, 4);
  } else {
    p += std::snprintf(p, 12, "%i", time.year);
  }
  *p++ = '-';
  p = digits(p, time.month, 2);
  *p++ = '-';
  p = digits(p, time.day, 2);
  *p++ = ' ';
  p = digits(p, time.hour, 2);
  *p++ = ':';
  p = digits(p, time.minute, 2);
  *p++ = ':';
  p = digits(p, time.second, 2);
  *p++ = '.';
  p = digits(p, time.millisecond, 3);
  std::memcpy(p, "] [", 3);
  p += 3;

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
  if (whoLength > 64) {
    out.write(buffer, p - buffer);
    out.write(who, static_cast<std::streamsize>(whoLength));
    p = buffer;
  } else {
    for (size_t i = whoLength; i < 8; ++i) *p++ = ' ';
    std::memcpy(p, who, whoLength);
    p += whoLength;
  }

  char scratch[24];
  const char* tag = levelText(level, scratch);
  const size_t tagLength = std::strlen(tag);
  std::memcpy(p, tag, tagLength);
  p += tagLength;
  char location[15];
  locationField(location, file, line);
  std::memcpy(p, location, sizeof location);
  p += sizeof location;
  *p++ = ']';
  *p++ = ' ';

  const size_t room = sizeof buffer - static_cast<size_t>(p - buffer);
  if (length + 1 <= room) {
    std::memcpy(p, message, length);
    p += length;
    *p++ = '\n';
    out.write(buffer, p - buffer);
    return;
  }
  out.write(buffer, p - buffer);
  out.write(message, static_cast<std::streamsize>(length));
  out.put('\n');
}

void formatLine(std::ostream& out, uint32_t level, const char* file, int line,
                const char* message, size_t length) {
  // gettid is a system call; a thread's id never changes.
  thread_local const uint64_t tid = static_cast<uint64_t>(::gettid());
  formatLine(out, localNow(), currentThreadName(), tid, level, file, line, message, length);
}

}  // namespace Log
