/*
 * Checks the login, join and schedule forms with tables of inputs and expected field errors, then
 * the rewriting of meeting ids and the launch arguments. Validation yields a flag and a list of
 * field and message pairs, and both are compared, so the order of the errors is part of what is
 * fixed here. Join forms are trimmed before they are validated. Schedule forms are given a fixed
 * current time, which keeps the results independent of the day of the run.
 */
#include "utils/FormModels.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace form_models_test {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Adds one two-byte letter per round, so the text is 2 * count bytes long: 32 gives 64 bytes and
// 33 gives 66.
std::string accented(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "\xc3\xa9";
  return s;
}

TEST(FormModels, LoginFormChecks) {
  struct Row {
    const char* what;
    Utils::LoginForm form;
    Fields fields;
  };
  // The password limit lies between these two lengths: 64 bytes pass, 65 do not.
  const std::string letters64(64, 'a');
  const std::string letters65(65, 'a');
  // The sixth value decides whether the checks run: with 3 an empty login and password pass, with
  // 0 either one is an error. A password of nothing but ASCII white space is reported as invalid
  // rather than as missing, so the two messages must stay apart.
  const std::vector<Row> rows = {
      {"sign-on provider skips every check", {"", "", "", "", "", 3, false}, {}},
      {"good", {"user@example.com", "secret", "", "", "", 0, false}, {}},
      {"empty login, long password: two errors, login first",
       {"", letters65, "", "", "", 0, false},
       {{"login", "Please enter an email."}, {"password", "Invalid password."}}},
      {"bad address, empty password",
       {"user@", "", "", "", "", 0, false},
       {{"login", "This email address looks invalid. Please review and try again."},
        {"password", "Please enter a password."}}},
      {"three blanks", {"user@example.com", "   ", "", "", "", 0, false}, {{"password", "Invalid password."}}},
      {"tabs and line ends", {"user@example.com", "\t\r\n\v\f", "", "", "", 0, false},
       {{"password", "Invalid password."}}},
      {"64 letters", {"user@example.com", letters64, "", "", "", 0, false}, {}},
      // Lengths are bytes: 32 two-byte letters pass, 33 do not.
      {"64 bytes of UTF-8", {"user@example.com", accented(32), "", "", "", 0, false}, {}},
      {"66 bytes of UTF-8", {"user@example.com", accented(33), "", "", "", 0, false},
       {{"password", "Invalid password."}}},
      {"non-ASCII byte is not space", {"user@example.com", "\xc2\xa0", "", "", "", 0, false}, {}},
  };
  for (const Row& row : rows) {
    const Utils::ValidationResult r = row.form.validate();
    // The flag has to agree with the list: a row without expected errors must be valid and a row
    // with some must not.
    EXPECT_EQ(r.valid, row.fields.empty()) << row.what;
    EXPECT_EQ(r.fields, row.fields) << row.what;
  }
}

TEST(FormModels, JoinFormTrimAndChecks) {
  struct Row {
    const char* what;
    Utils::JoinForm form;
    Fields fields;
  };
  // An empty e-mail is accepted here, unlike in the login form, but a malformed one is not. The id
  // is limited by length alone: 31 digits and an "x" make 32 bytes and pass, 33 digits fail. The
  // address of 20,001 bytes must end in an ordinary field error.
  const std::vector<Row> rows = {
      {"good", {"Ann Lee", "ann@example.com", "123456", "", false, {}}, {}},
      {"name of blanks once trimmed", {"   ", "", "12", "", false, {}}, {{"name", "Missing participant name"}}},
      {"bad name", {"Ann<script>", "", "12", "", false, {}}, {{"name", "Invalid participant name"}}},
      {"bad e-mail", {"Ann", "ann@", "12", "", false, {}}, {{"email", "Incorrect email"}}},
      {"no meeting id", {"Ann", "", "", "", false, {}}, {{"meeting_id", "Missing online meeting ID or Unidial"}}},
      {"32-byte id with letters", {"Ann", "", std::string(31, '1') + "x", "", false, {}}, {}},
      {"33-byte id", {"Ann", "", std::string(33, '1'), "", false, {}},
       {{"meeting_id", "Invalid online meeting ID or Unidial"}}},
      {"everything wrong, in check order",
       {"", "x", "", "", false, {}},
       {{"name", "Missing participant name"},
        {"email", "Incorrect email"},
        {"meeting_id", "Missing online meeting ID or Unidial"}}},
      {"very long e-mail never throws", {"Ann", std::string(20000, 'a') + "@", "1", "", false, {}},
       {{"email", "Incorrect email"}}},
  };
  // Copied per row because trim changes the form in place. Trimming comes first, which is why
  // three blanks count as a missing name and not as an invalid one.
  for (Row row : rows) {
    row.form.trim();
    const Utils::ValidationResult r = row.form.validate();
    EXPECT_EQ(r.valid, row.fields.empty()) << row.what;
    EXPECT_EQ(r.fields, row.fields) << row.what;
  }

  // All four texts are trimmed, of tabs and line ends as well as blanks; the blank inside the name
  // stays.
  Utils::JoinForm form{" \tAnn Lee\n", " ann@example.com ", " 12 ", " pw ", false, {}};
  form.trim();
  EXPECT_EQ(form.name, "Ann Lee");
  EXPECT_EQ(form.email, "ann@example.com");
  EXPECT_EQ(form.meetingId, "12");
  EXPECT_EQ(form.password, "pw");
}

// Every way an invitation writes the meeting reaches the same lookup; what
// is neither a link nor grouped digits stays as it is.
TEST(FormModels, MeetingIdOfTheInvitationsForms) {
  // A link loses its scheme in either case, its query, its fragment and a closing slash. Grouped
  // digits lose blanks and hyphens, so 447-1290 becomes 4471290. A leading plus, or hyphens
  // without digits, keep the text from being taken for grouped digits. Ids already in their final
  // form map to themselves.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"https://meet.quorvane.test/dana.demo", "meet.quorvane.test/dana.demo"},
      {"HTTPS://meet.quorvane.test/dana.demo/", "meet.quorvane.test/dana.demo"},
      {"http://meet.quorvane.test/dana.demo?from=mail#top", "meet.quorvane.test/dana.demo"},
      {"  meet.quorvane.test/dana.demo/ ", "meet.quorvane.test/dana.demo"},
      {"meet.quorvane.test/dana.demo", "meet.quorvane.test/dana.demo"},
      {"4471290", "4471290"},
      {"447-1290", "4471290"},
      {"447 1290", "4471290"},
      {" 2-811-111 ", "2811111"},
      {"+1 212 555 0143", "+1 212 555 0143"},
      {"dana.demo", "dana.demo"},
      {"--", "--"},
      {"", ""},
  };
  for (const auto& [written, id] : rows) EXPECT_EQ(Utils::meetingIdOf(written), id) << written;

  // The link is longer than a meeting id may be; the form takes it.
  Utils::JoinForm form{"Ann", "", " https://meet.quorvane.test/dana.demo ", "", false, {}};
  // Trimming also rewrites the id, so it has to run before validate. The link is 36 bytes long as
  // written; the rewritten id has 28 and keeps within the 32 allowed.
  form.trim();
  EXPECT_EQ(form.meetingId, "meet.quorvane.test/dana.demo");
  EXPECT_TRUE(form.validate().valid);
}

TEST(FormModels, ScheduleFormChecks) {
  // Small enough for int32_t, whose largest value is 2,147,483,647, so the casts of now + 60 below
  // keep the number.
  const uint32_t now = 1'800'000'000;
  struct Row {
    const char* what;
    Utils::ScheduleForm form;
    Fields fields;
  };
  // The time must be strictly later than now: now fails and now + 1 passes, as does -1, which
  // reads as 4,294,967,295. Invitees are split at commas, and each bad piece is appended to the
  // message after a blank of its own. "," holds two empty pieces and so ends the message in three
  // blanks, where one empty piece ends it in two. A duration of 0 adds no error.
  const std::vector<Row> rows = {
      {"good", {int32_t(now + 60), 30, "a@example.com,b@example.org", "", "Plan"}, {}},
      {"now is not the future", {int32_t(now), 30, "a@example.com", "", "Plan"},
       {{"date_time_utc", "Date and time must be in the future"}}},
      // A negative script integer is a time after 2038 when read unsigned.
      {"compared unsigned", {-1, 30, "a@example.com", "", "Plan"}, {}},
      {"no subject, no invitees", {int32_t(now + 1), 30, "", "", ""},
       {{"subject", "Subject is empty"}, {"emails", "Please enter invitees"}}},
      {"trailing comma: the empty piece", {int32_t(now + 1), 30, "a@example.com,", "", "Plan"},
       {{"emails", "Incorrect email:  "}}},
      {"a piece with a leading blank is still an address", {int32_t(now + 1), 30, "a@example.com, b@example.com,bad", "", "Plan"},
       {{"emails", "Incorrect email:  bad"}}},
      {"a %s in the input is kept as text", {int32_t(now + 1), 30, "%s%n", "", "Plan"},
       {{"emails", "Incorrect email:  %s%n"}}},
      {"all three, in order", {0, 0, ",", "", ""},
       {{"date_time_utc", "Date and time must be in the future"},
        {"subject", "Subject is empty"},
        {"emails", "Incorrect email:   "}}},
  };
  for (const Row& row : rows) {
    const Utils::ValidationResult r = row.form.validate(now);
    EXPECT_EQ(r.valid, row.fields.empty()) << row.what;
    EXPECT_EQ(r.fields, row.fields) << row.what;
  }
}

TEST(FormModels, LaunchArguments) {
  using Args = std::vector<std::string>;
  // Empty fields leave out their option, so only the id and the name appear.
  EXPECT_EQ((Utils::JoinForm{"Ann Lee", "", "123", "", false, {}}.launchArguments()),
            (Args{"--join", "123", "-n", "Ann%20Lee"}));
  // Each blank becomes its own %20, with no merging of neighbours, and the tab is passed through
  // unchanged.
  EXPECT_EQ((Utils::JoinForm{"A  B\tC", "a@example.com", "9", "pw", true, {}}.launchArguments()),
            (Args{"--join", "9", "-n", "A%20%20B\tC", "-e", "a@example.com", "-pwd", "pw", "-p"}));

  struct Row {
    Utils::HostForm form;
    Args args;
  };
  // The refresh and access values together win over e-mail and password, even when all four are
  // present. Without the refresh value the e-mail and password are used. A refresh value with
  // neither password nor access value is not enough and leaves the bare --host, the same as an
  // empty form.
  const std::vector<Row> rows = {
      {{"u@example.com", "pw", "access", "refresh"}, {"--host", "-i", "refresh", "access"}},
      {{"u@example.com", "pw", "access", ""}, {"--host", "-s", "u@example.com", "pw"}},
      {{"u@example.com", "", "", "refresh"}, {"--host"}},
      {{}, {"--host"}},
  };
  for (const Row& row : rows) EXPECT_EQ(row.form.launchArguments(), row.args);
}

}  // namespace form_models_test
