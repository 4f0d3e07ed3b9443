// The small account-side web data records. Members bear the names of their
// JSON keys; every record starts empty (texts and lists empty, numbers 0,
// flags false) and is filled once by its reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "webapi/webdata/Subscription.h"
#include "webservices/AccessTokenCache.h"

namespace web {

// Reply of the sign-up call: the new account's tokens and subscription.
struct CreateSubscription {
  std::string access_token;
  std::string refresh_token;
  Subscription subscription;
};

struct Equipment {
  std::string sbc_url;
};

struct PhoneNumberBinding {
  std::string redirect_did;
};

struct CountryCode {
  std::string country_code;
};

struct CheckPassword {
  std::string error;
};

struct User {
  std::string id;
  bool enable_presence = false;
};

struct SubscriptionAvatar {
  std::string id;
  std::string avatar;
  bool show_heart_badge = false;
};

struct SubscriptionsAvatars {
  std::vector<SubscriptionAvatar> subscriptions;
};

// The token set under "v4" of a shared configuration.
struct OAuthToken {
  std::string access_token;
  std::string refresh_token;
  std::string token_type;
  int32_t expires_in = 0;
  std::string scope;
};

// A configuration handed to the application from outside (the command
// line's shared-configuration link). no_conference holds a word: "true" is yes.
struct SharedConfig {
  std::string access_token;
  OAuthToken v4;
  std::string meeting_url;
  std::string no_conference;
  std::string subscription_id;
  std::string original_site;
  std::string locale;
  std::string name;
  std::string email;
  std::string resource_password;
};

}  // namespace web

namespace web::serialization {

// Each reader fills the record from value, member by member in the record's
// reading order, and throws web::serialization::exception at the first member
// of the wrong kind (members read before it keep their new values). value may
// be an object, or null, true or false (read as an object without members);
// a string, a number or an array throws the "is wrong type" text for key.
void read(tb::web::AccessTokenCache& record, const rapidjson::Value& value, const char* key = "");
void read(CreateSubscription& record, const rapidjson::Value& value, const char* key = "");
void read(Equipment& record, const rapidjson::Value& value, const char* key = "");
void read(PhoneNumberBinding& record, const rapidjson::Value& value, const char* key = "");
void read(CountryCode& record, const rapidjson::Value& value, const char* key = "");
void read(CheckPassword& record, const rapidjson::Value& value, const char* key = "");
void read(User& record, const rapidjson::Value& value, const char* key = "");
void read(SubscriptionAvatar& record, const rapidjson::Value& value, const char* key = "");
void read(SubscriptionsAvatars& record, const rapidjson::Value& value, const char* key = "");
void read(OAuthToken& record, const rapidjson::Value& value, const char* key = "");
void read(SharedConfig& record, const rapidjson::Value& value, const char* key = "");

}  // namespace web::serialization
