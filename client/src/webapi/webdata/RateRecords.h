// The rate and softphone-country records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace web {

struct RateAttributes {
  std::string bundle;
  std::string softphone;
  std::string max_storage_size;
};

// One offer of the service.
struct Rate {
  int32_t id = 0;
  std::string description;
  float recurrent_fee = 0;
  float price_per_unit = 0;
  std::string product;
  bool promotion = false;
  int32_t promotion_days = 0;
  std::string recurrent_charge_type;
  std::string country_id;
  std::string currency_code;
  RateAttributes attributes;
  std::vector<int32_t> rates;
};

struct Rates {
  std::vector<Rate> rates;
};

struct Country {
  int32_t id = 0;
  std::string name;
  std::string code;
};

struct SoftphoneCountry {
  Country country;
  std::string type;
};

struct SoftphoneCountries {
  std::vector<SoftphoneCountry> domestic;
  std::vector<SoftphoneCountry> international;
};

}  // namespace web

namespace web::serialization {

void read(RateAttributes& record, const rapidjson::Value& value, const char* key = "");
void read(Rate& record, const rapidjson::Value& value, const char* key = "");
void read(Rates& record, const rapidjson::Value& value, const char* key = "");
void read(Country& record, const rapidjson::Value& value, const char* key = "");
void read(SoftphoneCountry& record, const rapidjson::Value& value, const char* key = "");
void read(SoftphoneCountries& record, const rapidjson::Value& value, const char* key = "");

}  // namespace web::serialization
