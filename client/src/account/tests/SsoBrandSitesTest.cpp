/*
 * Checks how an email address maps to a single sign-on brand and which dial-in number the client
 * starts from. Brand tables are built from test settings, from the defaults, or by hand, then
 * searched by `ssoBrandByEmail`, where 0 means no match. The last test reads the constant
 * `defaultDialInNumber`.
 */
#include "account/SsoBrandSites.h"

#include <gtest/gtest.h>

#include "account/DefaultDialInNumber.h"

namespace {

using Controllers::ssoBrandByEmail;

TEST(SsoBrandSites, BrandOfAnEmailAddress) {
  const auto sites = Controllers::makeSsoBrandSites({"https://www.corp.test", "corp.test"});
  struct Row {
    const char* email;
    int32_t brand;
  };
  const Row rows[] = {
      {"jane@corp.test", 4},
      {"Jane.Doe@CORP.TEST", 4},
      {"jane@Corp.Test", 4},
      {"jane@corp.test.evil.example", 0},  // a longer domain that begins with it
      {"jane@notcorp.test", 0},            // ends with the name but not with "@"
      {"jane@mail.corp.test", 0},
      {"jane@gmail.com", 0},
      {"", 0},
      {"corp.test", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(ssoBrandByEmail(sites, row.email), row.brand) << row.email;
}

TEST(SsoBrandSites, RowsShareTheWebsiteSetting) {
  const auto sites = Controllers::makeSsoBrandSites({"https://www.corp.test", "corp.test"});
  ASSERT_EQ(sites.size(), 5u);
  EXPECT_EQ(sites.at(0).site, "");
  EXPECT_TRUE(sites.at(0).domains.empty());
  for (int32_t brand : {1, 2, 3, 4}) EXPECT_EQ(sites.at(brand).site, "https://www.corp.test");
  EXPECT_EQ(sites.at(4).domains, (std::vector<std::string>{"@corp.test"}));
  EXPECT_FALSE(sites.count(5));

  // The built-in table is made from the default settings.
  const Controllers::SsoSiteSettings defaults;
  EXPECT_EQ(Controllers::ssoBrandSites.at(4).domains.at(0), "@" + defaults.ownEmailDomain);
  EXPECT_EQ(ssoBrandByEmail(Controllers::ssoBrandSites, "a@" + defaults.ownEmailDomain), 4);
}

TEST(SsoBrandSites, LastMatchingBrandWins) {
  Controllers::SsoBrandSites sites = {
      {1, {{"@corp.test"}, "a"}}, {2, {{"@other.test"}, "b"}}, {3, {{".test"}, "c"}}};
  EXPECT_EQ(ssoBrandByEmail(sites, "x@corp.test"), 3);
  EXPECT_EQ(ssoBrandByEmail(sites, "x@corp.org"), 0);
}

// The country is filled in while the id and both numbers stay empty.
TEST(DefaultDialInNumber, OffersNoNumberForTheUnitedStates) {
  const web::DialInNumber offered = Controllers::defaultDialInNumber;
  EXPECT_EQ(offered.country_id, 1);
  EXPECT_EQ(offered.country_code, "us");
  EXPECT_EQ(offered.country_name, "United States");
  EXPECT_EQ(offered.in_country_format, "(N/A)");
  EXPECT_TRUE(offered.id.empty());
  EXPECT_TRUE(offered.dial_in_number.empty());
  EXPECT_TRUE(offered.international_format.empty());
}

}  // namespace
