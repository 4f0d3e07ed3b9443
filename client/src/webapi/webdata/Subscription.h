// The subscription record: the signed-in account as the web service
// describes it, plus four members the client fills while loading it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "webapi/webdata/RateRecords.h"

namespace web {

// One phone number of the subscription's number lists.
struct DialInNumber {
  std::string id;
  int32_t country_id = 0;
  std::string country_code;
  std::string country_name;
  std::string dial_in_number;
  std::string in_country_format;
  std::string international_format;

  bool operator==(const DialInNumber&) const = default;
};

// The service-side softphone and call settings; texts as sent.
struct Customizations {
  std::string bundle_trial_ended_message;
  std::string softphone;
  std::string softphone_enabled;
  std::string softphone_voicemail;
  std::string softphone_callforwarding;
  std::string softphone_callforwarding_number;
  std::string softphone_callforwarding_schedule;
  int32_t softphone_callforwarding_schedule_start = -1;  // -1: none sent
  int32_t softphone_callforwarding_schedule_end = -1;    // -1: none sent
  std::string suppress_softphone_change;
  std::string suppress_heart_badge;
  std::string softphone_ringing;
  std::string softphone_sms_enabled;
  std::string application_conference_leave;
};

// The account's meeting settings as held by the service.
struct AudioAttributes {
  std::string entry_and_exit_tone;
  std::string announce_caller_count;
  std::string display_al;
  std::string ask_job_code;
  std::string conference_recording;
  std::string chat;
  std::string wait_for_host;
  std::string continue_without_host;
  std::string conference_dialout_policy;
  std::string conference_lobby;
  std::string conference_subconf_policy;
  std::string conference_subconf_rooms;
  std::string conference_maxduration;
  std::string conference_ss_policy;
  std::string conference_video_policy;
  std::string conference_chat_message_host;
  std::string conference_chat_message_public;
  std::string conference_chat_message_private;
  std::string invite_show_international_numbers;
};

// The members of the subscription; see Subscription.
// ws_token, resource_password, access_code and subscriber_pin are credentials:
// never logged.
struct SubscriptionData {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string meeting_url;
  std::string access_code;
  std::string status;
  std::string email;
  std::string email_verification_state;
  std::string user_id;
  std::string subscriber_pin;
  std::string country_id;
  std::string country_code;
  std::vector<DialInNumber> screen_sharing_numbers;
  std::vector<DialInNumber> toll_numbers;
  std::vector<DialInNumber> toll_free_numbers;
  std::vector<DialInNumber> origination_numbers;
  std::vector<DialInNumber> unidials;
  std::vector<DialInNumber> premium_toll_numbers;
  std::string default_number;
  std::vector<std::string> products;
  std::string ws_token;
  bool managed = false;
  // "change" inside "audio_settings" inside "managed_settings".
  bool audio_settings_change = true;
  Customizations customizations;
  AudioAttributes audio_attrs;
  std::string current_storage_size;
  std::string max_storage_size;
  std::string resource_password;
  std::vector<std::string> resource_password_scope;
  std::string time_zone_id;

  // Client-side: never read from JSON.
  bool enable_presence = false;
  std::string caller_country_code;
  std::shared_ptr<Rates> available_rates;
  std::shared_ptr<Rates> enabled_rates;
};

// Construction (copies included) and destruction each write one EVT line with
// the record's address, so the log shows every subscription made and freed.
struct Subscription : SubscriptionData {
  Subscription();
  Subscription(const Subscription& other);
  Subscription& operator=(const Subscription&) = default;
  ~Subscription();

  // Takes the four client-side members of previous; nothing when it is empty.
  // The rate sets become shared by both records.
  void copyClientState(const std::shared_ptr<const Subscription>& previous);
};

}  // namespace web

namespace web::serialization {

void read(DialInNumber& record, const rapidjson::Value& value, const char* key = "");
void read(Customizations& record, const rapidjson::Value& value, const char* key = "");
void read(AudioAttributes& record, const rapidjson::Value& value, const char* key = "");
void read(Subscription& record, const rapidjson::Value& value, const char* key = "");

}  // namespace web::serialization
