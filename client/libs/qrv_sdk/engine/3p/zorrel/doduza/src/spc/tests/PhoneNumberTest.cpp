/*
 * Checks how destination strings and phone numbers are parsed, cleaned, formatted and matched to a
 * country, including what is logged for bad input. Most tests run a table of inputs and expected
 * results through one function, naming the input when a row fails. Where logging matters, a
 * capture is opened around the calls and its messages are compared or counted. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qrv_test/LogCapture.h"
#include "spc/Destination.h"
#include "spc/PhoneNumber.h"

namespace {

// The text splits at its first colon, so "gcconf:a:b" has the value "a:b", and "cconf:" is valid
// with an empty value. With no colon, or nothing before it, name and value are both empty. An
// unknown name gives kind 0 but is kept, and case counts: "Meeting" is not "meeting".
TEST(Destination, ParsesKindAndValue) {
  struct Case {
    const char* text;
    int32_t kind;
    const char* kindName;
    const char* value;
    const char* logLine;  // null: nothing logged
  };
  const Case cases[] = {
      {"meeting:123_45", 3, "meeting", "123_45", nullptr},
      {"cconf:", 1, "cconf", "", nullptr},
      {"gcconf:a:b", 5, "gcconf", "a:b", nullptr},
      {"vmail:1", 2, "vmail", "1", nullptr},
      {"blocked:2", 4, "blocked", "2", nullptr},
      {":123", 0, "", "", "SPC:: bad destination string [:123]"},
      {"123", 0, "", "", "SPC:: bad destination string [123]"},
      {"", 0, "", "", "SPC:: bad destination string []"},
      {"Meeting:1", 0, "Meeting", "1", "SPC:: bad destination type [Meeting]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A capture per row keeps one row's messages out of the next row's comparison.
    qrv_test::ScopedCapture log(Log::PNC);
    SPC::Destination d;
    EXPECT_EQ(d.parse(c.text), c.kind);
    EXPECT_EQ(d.kind(), c.kind);
    EXPECT_EQ(d.text(), c.text);
    EXPECT_EQ(d.kindName(), c.kindName);
    EXPECT_EQ(d.value(), c.value);
    if (c.logLine)
      EXPECT_EQ(log->messages(), std::vector<std::string>{c.logLine});
    else
      EXPECT_TRUE(log->messages().empty());
  }
}

// The original is on the heap so that it can be deleted before the copies are read. A copy whose
// parts still pointed into the original's text would then read freed memory.
TEST(Destination, CopiesReferToTheirOwnText) {
  auto* original = new SPC::Destination("meeting:987_6");
  SPC::Destination copy = *original;
  SPC::Destination assigned;
  assigned = *original;
  delete original;
  EXPECT_EQ(copy.value(), "987_6");
  EXPECT_EQ(assigned.kindName(), "meeting");
  // Comparing addresses shows that the two copies do not share storage with each other either. The
  // casts make a failure print pointers, not text.
  EXPECT_NE(static_cast<const void*>(copy.value().data()), static_cast<const void*>(assigned.value().data()));
}

TEST(Destination, KindNames) {
  qrv_test::ScopedCapture log(Log::PNC);
  EXPECT_EQ(SPC::destinationKindName(1), "cconf");
  EXPECT_EQ(SPC::destinationKindName(2), "vmail");
  EXPECT_EQ(SPC::destinationKindName(3), "meeting");
  EXPECT_EQ(SPC::destinationKindName(4), "blocked");
  EXPECT_EQ(SPC::destinationKindName(5), "gcconf");
  EXPECT_TRUE(log->messages().empty());
  // 0 and 6 lie just outside the known range of 1 to 5. Each gives a fallback name and one log
  // line.
  EXPECT_EQ(SPC::destinationKindName(0), "UNKNOWN");
  EXPECT_EQ(SPC::destinationKindName(6), "UNKNOWN");
  EXPECT_EQ(log->messages(), (std::vector<std::string>{"SPC:: Unknown call destination type: 0",
                                                       "SPC:: Unknown call destination type: 6"}));
}

TEST(PhoneNumberHelpers, NormaliseToDigits) {
  struct Case {
    const char* in;
    const char* out;
    // One line is logged for each unexpected character: "ab1" drops two letters and logs twice.
    // The plus, spaces, brackets and hyphen of the first row are dropped silently.
    size_t logLines;
  };
  const Case cases[] = {{"+1 (212) 555-1234", "12125551234", 0},
                        {"212.555", "212555", 1},
                        {"*", "", 1},
                        {"", "", 0},
                        {"ab1", "1", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    qrv_test::ScopedCapture log(Log::FLT);
    EXPECT_EQ(SPC::normalizePhoneNumber(c.in), c.out);
    EXPECT_EQ(log->messages().size(), c.logLines);
  }
  qrv_test::ScopedCapture log(Log::FLT);
  SPC::normalizePhoneNumber("55.1");
  EXPECT_EQ(log->messages(), std::vector<std::string>{"SPC:: Bad chat '.' (0x2e) in phone number [55.1]"});
}

TEST(PhoneNumberHelpers, PlusFollowedByNonDigitsAndNorthAmericanForm) {
  EXPECT_FALSE(SPC::hasNonDigitAfterPlus("+12125551234"));
  EXPECT_FALSE(SPC::hasNonDigitAfterPlus("12125551234"));
  EXPECT_FALSE(SPC::hasNonDigitAfterPlus(""));
  EXPECT_TRUE(SPC::hasNonDigitAfterPlus("+1212 555"));
  EXPECT_TRUE(SPC::hasNonDigitAfterPlus("+1-212"));
  // The marker text shows whether the output was written. It is set again after the success, so
  // the two refusals, a wrong first digit and a number one digit short, must leave it alone.
  std::string out = "keep";
  EXPECT_TRUE(SPC::formatNorthAmericanNumber("12125551234", out));
  EXPECT_EQ(out, "+1 212-555-1234");
  out = "keep";
  EXPECT_FALSE(SPC::formatNorthAmericanNumber("22125551234", out));
  EXPECT_FALSE(SPC::formatNorthAmericanNumber("1212555123", out));
  EXPECT_EQ(out, "keep");
}

// Ten digits after a calling code are grouped 3-3-4: "+44 (0) 20 7946 0958" loses its bracketed
// zero, and 2079460958 becomes (207) 946-0958. With nine, as after +49, they stay in one run. A
// tail from a comma or "#" is carried over as typed, and a number with a letter or a leading star
// comes back unchanged.
TEST(PhoneNumberFormat, DisplayForms) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"2125551234", "(212) 555-1234"},
      {"1 212 555 1234", "+1 (212) 555-1234"},
      {"+1 (212) 555-1234", "+1 (212) 555-1234"},
      {"+12125551234,,7", "+1 (212) 555-1234,,7"},
      {"+7 916 123 45 67", "+7 (916) 123-4567"},
      {"+44 20 7946 0958", "+44 (207) 946-0958"},
      {"+44 (0) 20 7946 0958", "+44 (207) 946-0958"},
      {"+49 30 1234567", "+49 301234567"},
      {"+1 242 555 1234", "+1242 5551234"},
      {"555-1234", "5551234"},
      {"123", "123"},
      {"12a4567", "12a4567"},
      {"*67 555 1234", "*67 555 1234"},
      {"+1234", "+1234"},
      {"2125551234#22", "(212) 555-1234#22"},
      {"+99912345678", "+99912345678"},  // no country: unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(formatPhoneNumber(c.in), c.out) << c.in;
  // With the second argument true, the tail from the first comma is left out.
  EXPECT_EQ(formatPhoneNumber("+12125551234,,7", true), "+1 (212) 555-1234");
}

// The class is a set of bits. A plus sets 1 at the start of a number but not at its end, and both
// rows with a space have 4.
TEST(PhoneNumberFormat, ClassifyCompactAndMask) {
  EXPECT_EQ(classifyPhoneNumber("123"), 0u);
  EXPECT_EQ(classifyPhoneNumber("12a4"), 0u);
  EXPECT_EQ(classifyPhoneNumber("+1 212"), 1u | 2u | 4u);
  EXPECT_EQ(classifyPhoneNumber("1234+"), 2u);
  EXPECT_EQ(classifyPhoneNumber("*67 5551234"), 4u | 8u);
  EXPECT_EQ(classifyPhoneNumber("5551234,N"), 2u | 8u);

  // Starting at 7 proves that the call writes -1 when there is no comma. In the third call below
  // the comma is at index 2.
  int at = 7;
  EXPECT_EQ(compactPhoneNumber("+44 ( 0 ) 20", true, true, &at), "+4420");
  EXPECT_EQ(at, -1);
  EXPECT_EQ(compactPhoneNumber("1+2(3)", true, false), "123");
  EXPECT_EQ(compactPhoneNumber("12,(0)3#", false, true, &at), "12,03#");
  EXPECT_EQ(at, 2);
  // Long input is cut at 250 characters.
  EXPECT_EQ(compactPhoneNumber(std::string(300, '5'), false, false).size(), 250u);
  EXPECT_EQ(phoneNumberDigits("+1 (212) 555-1234;5", true), "+12125551234");
  EXPECT_EQ(phoneNumberDigits("+1 (212) 555-1234;5", false), "12125551234");

  EXPECT_EQ(applyPhoneMask("123", nullptr), "123");
  EXPECT_EQ(applyPhoneMask("", "xx"), "");
  // The mask stops when the digits run out, so no hyphen is left dangling. When the mask runs out
  // first, the remaining digits follow it, as in "(1) 2345".
  EXPECT_EQ(applyPhoneMask("12", "xx-xx"), "12");
  EXPECT_EQ(applyPhoneMask("12345", "(x) x"), "(1) 2345");
  // Zero counts as having no digits, not one.
  EXPECT_EQ(decimalDigitCount(0), 0u);
  EXPECT_EQ(decimalDigitCount(6189164), 7u);
}

TEST(PhoneCountries, TableAndLookup) {
  ASSERT_EQ(kPhoneCountryCount, 233u);
  EXPECT_STREQ(kPhoneCountries[0].alpha2, "US");
  EXPECT_STREQ(kPhoneCountries[1].alpha2, "CA");
  // The loop starts by comparing entries 1 and 2, so the US and CA pair at the top is exempt. From
  // CA on, codes must rise strictly, which also rules out duplicates.
  for (size_t i = 2; i < kPhoneCountryCount; ++i)
    EXPECT_LT(kPhoneCountries[i - 1].callingCode, kPhoneCountries[i].callingCode) << i;
  for (const PhoneCountry& c : kPhoneCountries) {
    EXPECT_EQ(std::strlen(c.alpha2), 2u);
    EXPECT_EQ(std::strlen(c.alpha3), 3u);
  }
  auto code = [](const char* number) {
    const PhoneCountry* c = countryOfPhoneNumber(number);
    return c ? std::string(c->alpha2) : std::string("-");
  };
  // A Canadian number gives "US", the first entry, while a longer match wins over a bare country
  // code: "+1 787" gives "PR" and "+44 1624" gives "IM". Without a plus, or with no matching code,
  // there is no country.
  EXPECT_EQ(code("+1 416 555 0100"), "US");
  EXPECT_EQ(code("+61 8 9162 1234"), "AU");
  EXPECT_EQ(code("+378 0549 123"), "SM");
  EXPECT_EQ(code("+691 320 1234"), "FM");
  EXPECT_EQ(code("+39 066 98 12345"), "VA");
  EXPECT_EQ(code("+44 1624 123456"), "IM");
  EXPECT_EQ(code("+1 787 555 1234"), "PR");
  EXPECT_EQ(code("2125551234"), "-");
  EXPECT_EQ(code("+"), "-");
  EXPECT_EQ(code("+999"), "-");
  ASSERT_NE(findCountryForNumber("+4420", 3), nullptr);
  EXPECT_STREQ(findCallingCountry("+4420", 3)->alpha2, "GB");  // only "44" is read
}

}  // namespace
