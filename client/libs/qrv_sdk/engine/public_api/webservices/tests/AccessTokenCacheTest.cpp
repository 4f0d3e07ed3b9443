/*
 * Checks how request records and the token store exchange tokens: read completes a record from the
 * store, and write puts a record's tokens into it. Further tests pin the store's own update and
 * clear rules, and the defaults, copies and time-out choice of the parameter records. Each test
 * builds its own store, so no tokens pass from one test to another.
 */
#include "webservices/AccessTokenCache.h"

#include <gtest/gtest.h>

#include "webservices/RequestParameters.h"
#include "webservices/TokenStore.h"

namespace tb::web {
namespace {

// Leaves exactly these values in the store. An empty map makes no update call, because an update
// would mark the store updated.
void fill(TokenStore& store, const TokenStore::Values& values) {
  store.clear();
  if (!values.empty()) store.update(values);
}

TEST(AccessTokenCacheTest, ReadCompletesOnlyAnEmptyRecordFromAStoreWithAnAccessToken) {
  struct Case {
    const char* label;
    bool useStore;
    std::string ownAccess, ownRefresh;
    TokenStore::Values stored;
    std::string wantAccess, wantRefresh;
  };
  // The stored access token decides whether read takes anything. With only an access token stored,
  // the record's "old" refresh token becomes empty, since the pair is taken as a whole; with only
  // a refresh token stored, the record keeps "old".
  const Case cases[] = {
      {"both stored", true, "", "", {{"access_token", "a"}, {"refresh_token", "b"}}, "a", "b"},
      {"only access stored", true, "", "old", {{"access_token", "a"}}, "a", ""},
      {"only refresh stored", true, "", "old", {{"refresh_token", "b"}}, "", "old"},
      {"own access token", true, "mine", "r", {{"access_token", "a"}, {"refresh_token", "b"}}, "mine", "r"},
      {"store switched off", false, "", "", {{"access_token", "a"}, {"refresh_token", "b"}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TokenStore store;
    fill(store, c.stored);
    ConferenceParameters record;
    record.useTokenStore = c.useStore;
    record.access_token = c.ownAccess;
    record.refresh_token = c.ownRefresh;
    record.read(store);
    EXPECT_EQ(record.access_token, c.wantAccess);
    EXPECT_EQ(record.refresh_token, c.wantRefresh);
  }
}

TEST(AccessTokenCacheTest, WriteReplacesTokensAndResetsAStaleRefreshToken) {
  TokenStore store;
  store.update({{"access_token", "old"}, {"refresh_token", "old-r"}});

  // Writing an access token replaces both keys, so "old-r" cannot stay beside a token it does not
  // belong to. A refresh token written alone, as further down, leaves the stored access token in
  // place.
  AccessTokenCache accessOnly("x", "");
  accessOnly.write(store);
  EXPECT_EQ(store.get("access_token"), "x");
  EXPECT_EQ(store.get("refresh_token"), "");

  AccessTokenCache both("x2", "y");
  both.write(store);
  EXPECT_EQ(store.get("access_token"), "x2");
  EXPECT_EQ(store.get("refresh_token"), "y");

  AccessTokenCache refreshOnly("", "z");
  refreshOnly.write(store);
  EXPECT_EQ(store.get("access_token"), "x2");
  EXPECT_EQ(store.get("refresh_token"), "z");
}

TEST(AccessTokenCacheTest, WriteOfEmptyTokensLeavesStoreAndFlagUntouched) {
  TokenStore store;
  AccessTokenCache empty;
  empty.useTokenStore = false;  // write does not depend on the flag
  empty.write(store);
  EXPECT_FALSE(store.updated());
  EXPECT_EQ(store.get("access_token"), "");

  AccessTokenCache token("t", "");
  token.useTokenStore = false;
  token.write(store);
  EXPECT_TRUE(store.updated());
  EXPECT_EQ(store.get("access_token"), "t");
}

TEST(TokenStoreTest, GetUpdateAndClear) {
  TokenStore store;
  EXPECT_EQ(store.get("access_token"), "");
  EXPECT_FALSE(store.updated());
  store.update({{"access_token", "a"}, {"other", "o"}});
  // This update does not name "other", so finding "o" afterwards shows that update merges pairs
  // and does not replace the whole map.
  store.update({{"access_token", "b"}});
  EXPECT_EQ(store.get("access_token"), "b");
  EXPECT_EQ(store.get("other"), "o");
  store.clear();
  EXPECT_EQ(store.get("access_token"), "");
  EXPECT_EQ(store.get("other"), "");
  EXPECT_TRUE(store.updated());  // never cleared
}

TEST(RequestParametersTest, DefaultsAndCopies) {
  BlockContactParameters block;
  EXPECT_TRUE(block.useTokenStore);
  EXPECT_TRUE(block.blocked);
  ContactPhoneNumberParameters phone;
  EXPECT_EQ(phone.phoneNumber.id, -1);
  EXPECT_FALSE(phone.phoneNumber.primary);
  AuthorizationParameters auth;
  EXPECT_TRUE(auth.useTokenStore);
  EXPECT_TRUE(auth.access_token.empty() && auth.password.empty());

  InvitationParameters invitation;
  invitation.access_token = "t";
  invitation.meetingUrl = "m";
  invitation.timeout.value = 30;
  InvitationParameters copy = invitation;
  EXPECT_EQ(copy.access_token, "t");
  EXPECT_EQ(copy.meetingUrl, "m");
  EXPECT_EQ(copy.timeout.value, 30);
}

TEST(RequestParametersTest, OptionalIntAndRequestTimeout) {
  OptionalInt absent;
  EXPECT_FALSE(absent.present());
  // The first number is the initial value and the second the current one. They differ, so the
  // current 0 counts as present.
  OptionalInt zeroAgainstFive{5, 0};
  EXPECT_TRUE(zeroAgainstFive.present());

  InvitationParameters p;
  EXPECT_EQ(p.ioTimeout(80), 80);
  p.timeout.value = 30;
  EXPECT_EQ(p.ioTimeout(80), 30);
  p.timeout = {5, 0};  // present, but 0 keeps the default
  EXPECT_EQ(p.ioTimeout(80), 80);
}

}  // namespace
}  // namespace tb::web
