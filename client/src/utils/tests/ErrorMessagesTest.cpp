/*
 * Pins the texts shown to users for result codes, web errors, reasons of a session's end and join
 * results. Strings are compared whole, so a changed wording has to be changed here as well.
 * JoinResults installs its own sources for the login address and the support number; that setting
 * outlives the call, so the test resets it at its end.
 */
#include "utils/ErrorMessages.h"

#include <gtest/gtest.h>

#include <string>

namespace error_messages_test {

TEST(ErrorMessages, ResultCodes) {
  struct Row {
    int code;
    const char* text;
  };
  const Row rows[] = {
      {0, "Everything is OK !"},
      {1, "We cannot find requested record"},
      {2, "The password on your account has changed.Please log in to continue."},
      {3, "Server error. Please try again later"},
      {4, "Application error. Please try again later"},
      {-1,
       "Unable to reach the server, please check your Internet connection and Proxy setting in Preferences dialog "
       "and try again"},
      {-2, "Application error. Query incomplete"},
      {-3, "Operation cancelled"},
      {5, ""},
      {-4, ""},
  };
  // An empty second argument asks for the built-in text, and codes without one, here 5 and -4,
  // give the empty text. The code is printed because all rows fail on the same line.
  for (const Row& row : rows) EXPECT_EQ(Utils::errorCodeMessage(row.code, ""), row.text) << row.code;
  // A text passed by the caller wins over the built-in one.
  EXPECT_EQ(Utils::errorCodeMessage(1, "custom"), "custom");
  // The same number reads differently here: 1 is a failed sign-in, not a missing record, while 3
  // keeps its text.
  EXPECT_EQ(Utils::webErrorMessage(1), "Invalid email or password.");
  EXPECT_EQ(Utils::webErrorMessage(3), "Server error. Please try again later");
  EXPECT_EQ(Utils::notFoundMessage(false), "Invalid online meeting ID or Unidial");
}

TEST(ErrorMessages, SessionEndReasons) {
  // Letter case does not matter: JoinResults gets the same text from the lower-case reason.
  EXPECT_EQ(Utils::sessionEndMessage("Keepalive TIMEOUT"),
            "Connection to the server timed out. Please check your Internet connection");
  EXPECT_EQ(Utils::sessionEndMessage("moderator left the conference"),
            "The host is no longer present. The meeting has ended.\nPlease contact the meeting organizer for assistance");
  EXPECT_EQ(Utils::sessionEndMessage("lobby reject"), "The host denied your request.");
  // The reason of a host's end for all, as the bridge writes it.
  EXPECT_EQ(Utils::sessionEndMessage("Conference dropped by moderator"), "The meeting has ended");
  EXPECT_EQ(Utils::sessionEndMessage("dropped by moderator"), "The meeting has ended");
  // Shares "conference dropped by" with a reason above and still has no text, so a match on those
  // words alone would be too wide.
  EXPECT_EQ(Utils::sessionEndMessage("conference dropped by time limit"), "");
  EXPECT_EQ(Utils::sessionEndMessage(""), "");
  EXPECT_EQ(Utils::sessionEndMessage("No Connection"),
            "Unable to reach the server, please check your Internet connection and Proxy setting in Quorvane "
            "Preferences dialog and try again");
}

TEST(ErrorMessages, JoinResults) {
  // Fixed sources make the texts with a link or a telephone number predictable.
  Utils::setErrorTextSources({[] { return std::string("https://example.test/login"); },
                              [] { return std::string("+1 555 0199"); }});
  struct Row {
    Utils::JoinResult result;
    const char* text;
  };
  // The leading flag can change the text for the same numbers: 1 with true is a suspended account
  // with a link, with false an inactive one. Under 6 the reason is matched as for a session's end,
  // and an unknown reason falls back to the server error with the support number.
  const Row rows[] = {
      {{true, 0, 0, ""}, "Everything is OK"},
      {{true, 1, 0, ""},
       "Your account has been suspended by the service provider. Click [here](https://example.test/login) for more "
       "information"},
      {{false, 1, 0, ""}, "This account is no longer active. Contact the host for more information."},
      {{true, 2, 0, ""}, "Must update"},
      {{true, 3, 0, ""}, "Alert"},
      {{true, 4, 0, ""}, "Security code required"},
      {{false, 5, 1, ""}, "Invalid online meeting ID or Unidial"},
      {{true, 5, 1, ""}, "Invalid email or password."},
      {{true, 5, -3, ""}, "Operation cancelled"},
      {{true, 6, 0, "keepalive timeout"},
       "Connection to the server timed out. Please check your Internet connection"},
      {{true, 6, 0, "something new"},
       "Our server has experienced an internal server error. Please try again later or contact Customer Support at "
       "+1 555 0199"},
      {{true, -1, 0, ""}, "Applicatin error. Incomplete"},
      {{true, 7, 0, ""}, "Unspecified error message"},
  };
  for (const Row& row : rows) EXPECT_EQ(Utils::joinResultMessage(row.result), row.text) << row.result.kind;

  Utils::setErrorTextSources({});
  // With no source installed the number comes from the built-in default.
  EXPECT_EQ(Utils::joinResultMessage({true, 6, 0, "?"}),
            std::string("Our server has experienced an internal server error. Please try again later or contact "
                        "Customer Support at ") + Utils::kDefaultSupportTelephone);
}

}  // namespace error_messages_test
