/*
 * Pins which parts of a command line are replaced by *** and what commandLineForLog makes of the
 * result. maskSecrets is checked row by row on whole lines, so the untouched parts count as much
 * as the masked ones. commandLineForLog is then checked for masking, for the repair of bytes that
 * are not UTF-8, and for the length limit.
 */
#include <gtest/gtest.h>

#include "commandline/SecretMask.h"

namespace {

TEST(SecretMask, SecretValuesAreMaskedAndOptionsStay) {
  struct Row {
    const char* name;
    const char* in;
    const char* out;
  };
  // How much is masked depends on the option: --pwd takes the next word even if it starts with a
  // dash, -s skips its first value, and --identity goes on until the next option. A quoted value
  // becomes one *** without its quotes. In a link's query the key must match as a whole, so pwdx
  // stays, and a value ends at & or #, which keeps #t.
  const Row rows[] = {
      {"no secrets", "/bin/Q --join 1-2-3 -n Ann", "/bin/Q --join 1-2-3 -n Ann"},
      {"each one-value option", "/bin/Q --pwd a --st b --shared_token c -t d --s1 e",
       "/bin/Q --pwd *** --st *** --shared_token *** -t *** --s1 ***"},
      {"-s keeps the login", "/bin/Q -s ann@x.test hunter2 --host", "/bin/Q -s ann@x.test *** --host"},
      {"--identity takes several values", "/bin/Q --identity r1 a1 -n Ann",
       "/bin/Q --identity *** *** -n Ann"},
      {"-i attached", "/bin/Q -ir1 a1", "/bin/Q -i*** ***"},
      {"--option=value", "/bin/Q --pwd=a --join=5", "/bin/Q --pwd=*** --join=5"},
      {"attached short value", "/bin/Q -tTOKEN", "/bin/Q -t***"},
      {"a value that looks like an option", "/bin/Q --pwd -x", "/bin/Q --pwd ***"},
      {"link carries a command line", "quorvane://--join%201%20--pwd%20s3cret",
       "quorvane://--join 1 --pwd ***"},
      {"option at the end, no value", "/bin/Q --pwd", "/bin/Q --pwd"},
      {"the e-mail of -s stays readable", "/work/b/Q -s ann@x.test hunter2 --host",
       "/work/b/Q -s ann@x.test *** --host"},
      {"a quoted value stays quoted", "/bin/Q -n \"Ann Lee\" --pwd \"a b\"", "/bin/Q -n \"Ann Lee\" --pwd ***"},
      {"a link's query secrets", "quorvane://join/123456?pwd=secret&x=1", "quorvane://join/123456?pwd=***&x=1"},
      {"token and password keys", "/bin/Q https://h.test/j/1?access_token=a&Password=b&token=c#t",
       "/bin/Q https://h.test/j/1?access_token=***&Password=***&token=***#t"},
      {"other keys stay", "quorvane://join/1?tk=1&pwdx=2", "quorvane://join/1?tk=1&pwdx=2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CMD::maskSecrets(row.in), row.out);
  }
}

// What goes into a log line is UTF-8 and at most about 4 KB, whatever the
// command line held.
TEST(SecretMask, LoggedCommandLinesAreValidAndCut) {
  // The single byte FF is no valid UTF-8 and becomes the three bytes EF BF BD, the replacement
  // character. In the link below the same byte appears only after %FF is decoded, so the repair
  // has to follow the decoding.
  EXPECT_EQ(CMD::commandLineForLog("/bin/Q -n bad\xFF --pwd x"), "/bin/Q -n bad\xEF\xBF\xBD --pwd ***");
  // Also what a link's escapes spell.
  EXPECT_EQ(CMD::commandLineForLog("quorvane://--join%201%20-n%20A%FF"), "quorvane://--join 1 -n A\xEF\xBF\xBD");

  // The line has 5007 bytes, 7 of prefix and 5000 of filler. The suffix must name the bytes left
  // out, so the logged text is longer than the limit by that suffix.
  const std::string longLine = "/bin/Q " + std::string(5000, 'y');
  const std::string logged = CMD::commandLineForLog(longLine);
  EXPECT_EQ(logged, longLine.substr(0, CMD::kLoggedCommandLineBytes) + "... (" +
                        std::to_string(longLine.size() - CMD::kLoggedCommandLineBytes) + " more bytes not logged)");

  // The cut never splits a character.
  std::string wide = "/bin/Q -n ";
  while (wide.size() < CMD::kLoggedCommandLineBytes + 10) wide += "\xE2\x82\xAC";
  const std::string cut = CMD::commandLineForLog(wide);
  const size_t kept = cut.find("... (");
  ASSERT_NE(kept, std::string::npos);
  EXPECT_LE(kept, CMD::kLoggedCommandLineBytes);
  // The prefix takes 10 bytes and each character after it 3, so a cut between characters leaves a
  // multiple of 3 once the prefix is subtracted.
  EXPECT_EQ((kept - 10) % 3, 0u);
}

}  // namespace
