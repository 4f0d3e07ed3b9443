/*
 * Exercises the log from the masking of one line up to the choice of its folder. The masking tests
 * call masked() on a FilteredFileHandler prepared by addMaskingFilters and need no file. The
 * rotation test drives a RotatableLogFilehandler through a clock it sets itself, and the folder
 * tests run LoggingSystem and read the results back with readAll. Each test that touches the disk
 * owns a TempFolder, declared before the sink or system that writes there, so the folder is
 * removed last. Tests with fixed timestamps pin TZ with ScopedTimeZone before any conversion to
 * local time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qrv_test/LogCapture.h"
#include "qrv_test/ProgramLog.h"
#include "common/HTTPSecrets.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "utils/FilteredFileHandler.h"
#include "utils/LoggingSystem.h"
#include "utils/RotatableLogFilehandler.h"

namespace fs = std::filesystem;

namespace log_file_test {

// Binary mode keeps the bytes as they are on disk. A missing file and an empty one both read as an
// empty string, so a test that must tell them apart asks fs::exists.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps parallel runs apart and the shared counter keeps folders of one run apart,
// even with the same label. The constructor clears the path first, since a process with a reused
// id may find an old folder there. The destructor deletes everything, so the object must outlive
// each use of its path.
class TempFolder {
 public:
  explicit TempFolder(const std::string& label)
      : path(fs::temp_directory_path() /
             ("qrv_" + label + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempFolder() { fs::remove_all(path); }
  fs::path path;

 private:
  static inline int count = 0;
};

// Sets access and modification time in whole seconds. The ASSERT only leaves this helper: the
// failure is recorded, but the calling test goes on. Call it after the last write to the file,
// because a write sets the modification time again.
void setMtime(const fs::path& path, int64_t t) {
  const timeval times[2] = {{static_cast<time_t>(t), 0}, {static_cast<time_t>(t), 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// Sets TZ for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Copies the old value into a string, because the pointer from getenv may no longer hold it
    // after setenv.
    if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // An unset TZ and an empty one mean different things to the C library, so m_had decides between
  // restoring and unsetting. tzset must follow, or the library may go on with the zone of the
  // scope.
  ~ScopedTimeZone() {
    if (m_had)
      ::setenv("TZ", m_old.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string m_old;
  bool m_had = false;
};

// Each row compares the whole line, so it pins what must survive as well as what must go. In
// "login: a, password: hunter2, port: 1" the value ends at the comma: hunter2 becomes *** while
// the login and the port stay. One sink serves all rows, so its filters must not carry anything
// over from one line to the next.
TEST(LogMasking, SecretsNeverReachTheFile) {
  FilteredFileHandler sink;
  LoggingSystem::addMaskingFilters(sink);
  struct Row {
    const char* label;
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"no marker", "[meeting] joined 123", "[meeting] joined 123"},
      {"token query", "GET /api/v3/subscriptions/get_access_token?code=abc HTTP/1.1",
       "GET /api/v3/subscriptions/get_access_token?*** HTTP/1.1"},
      {"chat send, empty end", "RT_COMMAND: CHAT-SEND hello there", "RT_COMMAND: CHAT-SEND ***"},
      {"chat body in XML", "<message>CHAT-MSG secret</message><x/>",
       "<message>CHAT-MSG ***</message><x/>"},
      {"password value, comma stays", "login: a, password: hunter2, port: 1",
       "login: a, password: ***, port: 1"},
      {"resource password", "{\"resource_password\": \"pw\", \"x\": 1}",
       "{\"resource_password\": \"***\", \"x\": 1}"},
      {"join password as a bare key", "{\"join_password\":\"pw\",\"x\":1}",
       "{\"join_password\":\"***\",\"x\":1}"},
      {"message without data: keeps up to the marker", "message: private text",
       "message: ***"},
      {"message with data:", "message: private data: 12", "message: *** data: 12"},
      {"sms history", "<sms id=1>body<chat-history-end/>", "<sms id=***<chat-history-end/>"},
      {"text up to live=", "text=hello live=1", "text=*** live=1"},
      // Every marker applies, not only the first one found.
      {"password and Authorization", "password: pw, Authorization: Basic dXNlcjpwdw==\r\nHost: h",
       "password: ***, Authorization: ***\r\nHost: h"},
      // Every occurrence of a marker applies.
      {"two passwords", "password: one, password: two,", "password: ***, password: ***,"},
      {"bearer header without line end", "Authorization: Bearer abc.def.ghi", "Authorization: ***"},
      {"lower-case header", "authorization: Bearer abc\r\n", "authorization: ***\r\n"},
      {"an empty value stays empty", "password:, port: 1", "password:, port: 1"},
      // JSON stays JSON: each secret member's value becomes the string "***",
      // wherever the member stands and whatever its value is.
      {"tokens in JSON", "{\"access_token\":\"AT1\",\"refresh_token\":\"RT1\",\"expires\":3}",
       "{\"access_token\":\"***\",\"refresh_token\":\"***\",\"expires\":3}"},
      {"the last member", "{\"expires\":3,\"access_token\": \"AT1\"}", "{\"expires\":3,\"access_token\": \"***\"}"},
      {"escaped quotes and commas in the value", "{\"password\":\"a\\\",b,\",\"k\":1}",
       "{\"password\":\"***\",\"k\":1}"},
      {"a number, null and an object", "{\"ws_token\":123,\"password\":null,\"proxy_pass\":{\"a\":[1,\"}\"]},\"k\":1}",
       "{\"ws_token\":\"***\",\"password\":\"***\",\"proxy_pass\":\"***\",\"k\":1}"},
      {"already masked", "{\"access_token\":\"***\",\"password\":\"***\"}",
       "{\"access_token\":\"***\",\"password\":\"***\"}"},
      {"cut short", "{\"access_token\":\"AT1", "{\"access_token\":\"***\""},
      {"tokens in a query", "/api/v4/token?access_token=AT1&refresh_token=RT1&x=1",
       "/api/v4/token?access_token=***&refresh_token=***&x=1"},
      {"password in a form body", "user=a&password=pw&x=1", "user=a&password=***&x=1"},
      {"json password and proxy password", "{\"password\":\"pw\",\"proxy_pass\":\"pp\",\"k\":1}",
       "{\"password\":\"***\",\"proxy_pass\":\"***\",\"k\":1}"},
      // A command line arrives masked; its readable parts stay.
      {"masked command line", "[command line] execute: qrv --host -s ann@x.test *** --pwd=*** -i *** ***",
       "[command line] execute: qrv --host -s ann@x.test *** --pwd=*** -i *** ***"},
  };
  for (const Row& row : rows) EXPECT_EQ(sink.masked(row.in), row.out) << row.label;
}

// The token reply as the web requests log it, whether or not they masked it
// first: the masked line still carries a JSON document, with "***" for each
// secret and every other member as it was.
TEST(LogMasking, AMaskedTokenReplyStaysJson) {
  FilteredFileHandler sink;
  LoggingSystem::addMaskingFilters(sink);
  const std::string reply =
      R"({"access_token":"at-1","token_type":"bearer","expires_in":3600,"refresh_token":"rt-1",)"
      R"("password":"pw-1","user":{"email":"ann@x.test"}})";
  // The second body has already been through maskSecrets, so the filters meet values that are
  // "***" already. Both bodies must meet the same expectations, which means that masking twice
  // does no harm to the document.
  for (const std::string& body : {reply, Protocols::HTTP::maskSecrets(reply)}) {
    SCOPED_TRACE(body);
    const std::string prefix = "Loaded data: ";
    const std::string line = sink.masked(prefix + body);
    // The JSON is cut off by the length of the prefix, so the checks below make sense only if the
    // prefix came through unchanged.
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    JSON::Object parsed;
    ASSERT_NO_THROW(parsed.parse(line.substr(prefix.size()))) << line;
    EXPECT_EQ(parsed.getString("access_token"), "***");
    EXPECT_EQ(parsed.getString("refresh_token"), "***");
    EXPECT_EQ(parsed.getString("password"), "***");
    EXPECT_EQ(parsed.getString("token_type"), "bearer");
    EXPECT_EQ(parsed.getInt("expires_in"), 3600);
    EXPECT_EQ(parsed.getObject("user").getString("email"), "ann@x.test");
    // Searches the raw line too, since a secret could remain in the text outside the members
    // looked up above.
    for (const char* secret : {"at-1", "rt-1", "pw-1"}) EXPECT_EQ(line.find(secret), std::string::npos) << secret;
  }
}

// Upper and lower case count the same: "error" and "ERROR" both give 0x7, the three lowest bits.
// "Normal" gives 0x1F, which contains those bits and adds two more, so a higher level never loses
// what a lower one shows. The empty string and "extended" give all 32 bits, so such a preference
// logs more rather than nothing.
TEST(LogLevel, MaskFromThePreference) {
  struct Row {
    const char* level;
    uint32_t mask;
  };
  const Row rows[] = {
      {"none", 0},         {"error", 0x7},           {"ERROR", 0x7},
      {"Normal", 0x1F},    {"debug", 0xFFFFFFFFu},   {"", 0xFFFFFFFFu},
      {"extended", 0xFFFFFFFFu},
  };
  for (const Row& row : rows) EXPECT_EQ(LoggingSystem::maskForLevel(row.level), row.mask) << row.level;
}

// The result is strictly later than the time given: midnight itself, 1772755200, yields the
// midnight 86400 seconds on. The clock change rows show why a fixed day length will not do. From
// 1774738800, the start of 29 March, to 1774821600, the start of the 30th, are 82800 seconds, or
// 23 hours; adding 86400 would land at 01:00.
TEST(LogRotation, NextLocalMidnight) {
  struct Row {
    const char* tz;
    const char* label;
    int64_t t;
    int64_t next;
  };
  const Row rows[] = {
      {"UTC0", "noon UTC", 1772712000 /* 2026-03-05 12:00Z */, 1772755200},
      {"UTC0", "exactly midnight starts a day", 1772755200, 1772841600},
      {"EST5", "evening in New York", 1772755200 /* 2026-03-05 19:00 local */,
       1772773200 /* 2026-03-06 05:00Z */},
      // Spring forward on 29 March 2026: that day has 23 hours.
      {"CET-1CEST,M3.5.0,M10.5.0/3", "day of the clock change", 1774778400 /* 29th 12:00 CEST */,
       1774821600 /* 30th 00:00 CEST = 29th 22:00Z */},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "day before", 1774692000 /* 28th 11:00 CET */,
       1774738800 /* 29th 00:00 CET = 28th 23:00Z */},
  };
  for (const Row& row : rows) {
    // Made anew for each row, so the zone is set before the conversion and put back before the
    // next row. The POSIX strings carry their own offsets and change dates, with a positive number
    // meaning west of Greenwich.
    ScopedTimeZone tz(row.tz);
    EXPECT_EQ(RotatableLogFilehandler::nextRotationTime(row.t), row.next) << row.label;
  }
}

// The suffix is day, month and two-digit year without leading zeros, taken in local time. It goes
// before the last extension only, so a.b.log becomes a.b_5-3-26.log, and at the end of a name that
// has none. Time 0 asks for the plain name.
TEST(LogRotation, DatedNames) {
  ScopedTimeZone tz("UTC0");
  const int64_t march5 = 1772712000;
  EXPECT_EQ(LoggingSystem::datedLogPath("/x", "QRV.log", 0), fs::path("/x/QRV.log"));
  EXPECT_EQ(LoggingSystem::datedLogPath("/x", "QRV.log", march5), fs::path("/x/QRV_5-3-26.log"));
  EXPECT_EQ(LoggingSystem::datedLogPath("/x", "a.b.log", march5), fs::path("/x/a.b_5-3-26.log"));
  EXPECT_EQ(LoggingSystem::datedLogPath("/x", "QRV", march5), fs::path("/x/QRV_5-3-26"));
}

// Moves the clock over three writes: ten seconds before midnight, exactly at midnight and five
// seconds after. Only the third is later than the rotation time 1772755200, so the first two share
// the old file and the third opens the new one.
TEST(LogRotation, FirstWriteAfterMidnightStartsAFreshFile) {
  ScopedTimeZone tz("UTC0");
  TempFolder dir("rotate");
  const fs::path log = dir.path / "QRV.log";
  const int64_t lateEvening = 1772755200 - 10;  // 2026-03-05 23:59:50Z
  int64_t now = lateEvening;
  // A log of that name from an earlier run must survive the rotation.
  std::ofstream(dir.path / "QRV_5-3-26.log") << "earlier run\n";

  // The sink asks this function for the time and the lambda holds now by reference, so assigning
  // to now moves the sink's clock. now is declared first and therefore outlives the sink.
  RotatableLogFilehandler sink([&] { return now; });
  LoggingSystem::addMaskingFilters(sink);
  sink.start(log.string(), 0xFFFFFFFFu);
  // The last argument is the length of the text in bytes and must be kept in step with the
  // literal: 15 here, 11 for the next write.
  sink.write(Log::INF, "a.cpp", 1, "before midnight", 15);
  now = 1772755200;  // midnight itself is not after it
  sink.write(Log::INF, "a.cpp", 2, "at midnight", 11);
  // Reads the file while the sink still has it open, so a write must have reached the file by the
  // time it returns.
  EXPECT_TRUE(readAll(log).ends_with("] at midnight\n"));

  now = 1772755200 + 5;
  // The line that triggers the rotation carries a secret, which shows that the filters still apply
  // to the file opened in the middle of that write.
  const std::string planted = "Authorization: Bearer SECRET-TOKEN-42";
  sink.write(Log::INF, "a.cpp", 3, planted.data(), planted.size());

  // The old log gets the date of the day it covers, 5 March, although the rotation happens on the
  // 6th. The plain dated name is taken by the earlier run, hence _2.
  const fs::path rotated = dir.path / "QRV_5-3-26_2.log";
  const std::string old = readAll(rotated);
  EXPECT_NE(old.find("] before midnight\n"), std::string::npos);
  EXPECT_NE(old.find("] at midnight\n"), std::string::npos);
  // The notice is the old file's last line.
  EXPECT_TRUE(old.ends_with("] Rotate log to: " + std::string("\"") + rotated.string() + "\"\n"))
      << old;
  // The tag is compared literally, number included, so a change to either part of it shows up
  // here.
  EXPECT_NE(old.find("[EVT] [loggingsyst:244] Rotate log to"), std::string::npos) << old;
  EXPECT_EQ(readAll(dir.path / "QRV_5-3-26.log"), "earlier run\n");

  // The write that caused the rotation must land in the new file, not behind the notice in the old
  // one.
  const std::string fresh = readAll(log);
  EXPECT_TRUE(fresh.ends_with("] Authorization: ***\n")) << fresh;
  EXPECT_EQ(fresh.find("before midnight"), std::string::npos);
  EXPECT_EQ(fresh.find("SECRET-TOKEN-42"), std::string::npos);
  EXPECT_EQ(sink.openedAt(), now);
  // The next rotation is the following midnight and not a day after the opening: the file was
  // opened at 1772755205, and a day later would be 1772841605.
  EXPECT_EQ(sink.nextRotationAt(), 1772841600);
  // The fresh file is owner-only like the first.
  EXPECT_EQ(fs::status(log).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // What the tests of whole programs read of a run that crossed midnight:
  // every part of the folder's log, the oldest first.
  const std::string whole = qrv_test::programLog(dir.path);
  EXPECT_LT(whole.find("earlier run"), whole.find("] before midnight"));
  EXPECT_LT(whole.find("] at midnight"), whole.find("] Authorization: ***"));
  // find gives npos, the largest size_t, for a text that is absent, so the comparison before this
  // one would also hold without the line. This check rules that out.
  EXPECT_NE(whole.find("] Authorization: ***"), std::string::npos) << whole;
}

TEST(LogCleanUp, MovesYesterdaysLogAndDeletesObsoleteOnes) {
  TempFolder dir("cleanup");
  // cleanUpFolder takes no time argument, so the file ages are set relative to the real clock.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  const int64_t yesterday = now - 86400;
  // The test brackets the age limit without fixing it: a log one day old stays and one 31 days old
  // goes.
  const int64_t days31 = now - 31 * 86400;
  // Each file holds its own name, so after the clean-up the content tells which file ended up
  // where. The temporary stream is closed at the end of its statement, before setMtime runs.
  const auto plant = [&](const char* name, int64_t mtime) {
    std::ofstream(dir.path / name) << name;
    setMtime(dir.path / name, mtime);
  };
  plant("QRV.log", yesterday);
  plant("old.log", days31);
  plant("old.txt", days31);
  plant("recent.log", yesterday);
  LoggingSystem system(dir.path, "QRV.log");
  const fs::path dated = system.logFilePath(yesterday);
  // Dated now, so that it does not count as obsolete; the move must then pick another name instead
  // of overwriting it.
  plant(dated.filename().c_str(), now);  // its dated name is already taken

  testing::internal::CaptureStdout();
  system.cleanUpFolder();
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_FALSE(fs::exists(dir.path / "QRV.log"));
  EXPECT_EQ(readAll(dated), dated.filename().string());
  const fs::path moved = dir.path / (dated.stem().string() + "_2.log");
  EXPECT_EQ(readAll(moved), "QRV.log");
  EXPECT_FALSE(fs::exists(dir.path / "old.log"));
  // Just as old as old.log, but without the .log extension, so it is left alone.
  EXPECT_TRUE(fs::exists(dir.path / "old.txt"));
  EXPECT_TRUE(fs::exists(dir.path / "recent.log"));
  // The whole output is compared: the one deletion is reported, and the move of QRV.log prints
  // nothing here.
  EXPECT_EQ(out, "Deleting obsolete file: \"" + (dir.path / "old.log").string() + "\"\n");
}

TEST(LogSetUp, ConfigureInstallsTheMaskedSink) {
  TempFolder dir("configure");
  const fs::path folder = dir.path / "profile" / ".qrv";

  // Neither profile nor .qrv exists yet, so configure has to make both levels.
  LoggingSystem system;
  ASSERT_TRUE(system.configure(folder, "QRV.log", "NORMAL"));
  LOG_INF("[account] signed in with password: pw1, next");
  LOG_DBG("not at this level");
  // A second system is configured while the first is alive. The warning below must still reach the
  // first log, so configure adds a sink and does not replace the one in place.
  LoggingSystem quiet;
  ASSERT_TRUE(quiet.configure(dir.path / "quiet", "QRV.log", "none"));
  LOG_WRN("a warning");

  const std::string text = readAll(folder / "QRV.log");
  EXPECT_NE(text.find("] [account] signed in with password: ***, next\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("pw1"), std::string::npos);
  EXPECT_EQ(text.find("not at this level"), std::string::npos);
  EXPECT_NE(text.find("] a warning\n"), std::string::npos);
  // The thread name is padded on the left to eight characters, four blanks before MAIN.
  EXPECT_NE(text.find("[    MAIN] [INF]"), std::string::npos) << text;
  EXPECT_EQ(readAll(dir.path / "quiet" / "QRV.log"), "");
}

// The log holds names, e-mail addresses and meeting ids: the folder and the
// file are owner-only, also when an earlier run left them open to others.
TEST(LogSetUp, FolderAndFileAreOwnerOnly) {
  TempFolder dir("private");
  // Under this mask a plainly created folder gets 0755 and a file 0644, so the owner-only results
  // below cannot come from the environment.
  const mode_t oldMask = ::umask(022);
  for (const bool leftOpen : {false, true}) {
    SCOPED_TRACE(leftOpen ? "left open" : "fresh");
    const fs::path folder = dir.path / (leftOpen ? "open" : "fresh") / ".qrv";
    if (leftOpen) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
      // With level "none" nothing is added to this text, so the comparison at the end shows that
      // opening an existing log neither truncates nor replaces it.
      std::ofstream(folder / "QRV.log") << "earlier\n";
      fs::permissions(folder / "QRV.log", fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    }
    LoggingSystem system;
    ASSERT_TRUE(system.configure(folder, "QRV.log", "none"));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "QRV.log").permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }
  ::umask(oldMask);
  if (!dir.path.empty()) {
    EXPECT_EQ(readAll(dir.path / "open" / ".qrv" / "QRV.log"), "earlier\n");
  }
}

TEST(LogSetUp, FolderThatCannotBeMade) {
  TempFolder dir("nofolder");
  // A path below a regular file cannot be created by anyone, so the failure does not depend on the
  // user's rights; removing permissions would not stop root.
  std::ofstream(dir.path / "file") << "x";
  LoggingSystem system;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(system.configure(dir.path / "file" / ".qrv", "QRV.log", "debug"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create log directory !\n");
}

// A log folder that cannot be used gives way to the fallback: the log is
// written there, its first line says why and where, and the same words go
// to the standard error stream. A usable folder keeps the log, silently.
TEST(LogSetUp, AFolderThatCannotBeWrittenFallsBackToTheCacheFolderWithOneLine) {
  TempFolder dir("fallback");
  std::ofstream(dir.path / "file") << "x";
  // Here the folder itself is usable and only opening the log fails, so the fallback must cover
  // that later step too.
  fs::create_directories(dir.path / "taken" / ".qrv" / "QRV.log");  // the file's name is a folder's
  struct Case {
    const char* name;
    fs::path folder;
    bool fallsBack;
  };
  const Case cases[] = {
      {"cannot be made", dir.path / "file" / ".qrv", true},
      {"log file cannot be opened", dir.path / "taken" / ".qrv", true},
      {"usable", dir.path / "home" / ".qrv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own cache folder, so the check that a usable folder leaves the cache
    // unmade is not disturbed by the cases before it.
    const fs::path cache = dir.path / (std::string("cache-") + c.name) / "QRV";
    LoggingSystem system;
    // The capture starts before configure, which reports the fallback, and ends after the warning.
    // An empty capture in the usable case thus also shows that the warning stays off the error
    // stream.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(system.configure(c.folder, "QRV.log", "NORMAL", cache));
    // Each case's own words: a line like the last one is folded.
    LOG_WRN("after the set-up: %s", c.name);
    const std::string said = testing::internal::GetCapturedStderr();
    const fs::path used = c.fallsBack ? cache : c.folder;
    EXPECT_EQ(system.folder(), used);
    EXPECT_EQ(system.logFilePath(), used / "QRV.log");
    const std::string text = readAll(used / "QRV.log");
    EXPECT_NE(text.find(std::string("] after the set-up: ") + c.name + "\n"), std::string::npos) << text;
    // Stops at the opening parenthesis, because the reason inside it is not compared.
    const std::string line = "[logging] The log folder " + c.folder.string() + " cannot be written (";
    if (c.fallsBack) {
      // The 2 skips "] ", so the first entry tagged [logging] must be this very line. If neither
      // text is found the check still fails, since npos + 2 wraps round to 1.
      EXPECT_EQ(text.find(line), text.find("] [logging] ") + 2) << text;
      const size_t at = text.find(line);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_NE(text.find("): the log is written to " + cache.string() + " instead\n", at), std::string::npos) << text;
      EXPECT_EQ(text.find("[logging]", at + 1), std::string::npos) << "one line: " << text;
      // rfind with position 0 can match only at the start, so this is a prefix test. On the error
      // stream the words come without the [logging] tag.
      EXPECT_EQ(said.rfind("The log folder " + c.folder.string() + " cannot be written (", 0), 0u) << said;
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
    } else {
      EXPECT_EQ(text.find("[logging]"), std::string::npos) << text;
      EXPECT_EQ(said, "");
      EXPECT_FALSE(fs::exists(cache));
    }
  }
  // Neither folder usable: as without a fallback.
  LoggingSystem none;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(none.configure(dir.path / "file" / ".qrv", "QRV.log", "debug", dir.path / "file" / "cache"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot create log directory !\n");
}

}  // namespace log_file_test
