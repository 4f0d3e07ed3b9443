// The readers of the web data records, each built from one field table
// (key, member, rule), so that the reading order and the failure texts live
// in one place.
#include "common/Logger.h"
#include "webapi/webdata/AccountRecords.h"
#include "webapi/webdata/FileRecords.h"
#include "webapi/webdata/MeetingRecords.h"
#include "webapi/webdata/RateRecords.h"
#include "webapi/webdata/Serialization.h"
#include "webapi/webdata/Subscription.h"

#include <span>

namespace web::serialization {
namespace {

using Value = rapidjson::Value;

// The rule of a member, chosen by the member's type.
void readValue(std::string& m, const Value& v, const char* k) { readString(m, v, k); }
void readValue(bool& m, const Value& v, const char* k) { readBool(m, v, k); }
void readValue(int32_t& m, const Value& v, const char* k) { readInt(m, v, k); }
void readValue(int64_t& m, const Value& v, const char* k) { readInt64(m, v, k); }
void readValue(float& m, const Value& v, const char* k) { readFloat(m, v, k); }
void readValue(std::vector<std::string>& m, const Value& v, const char* k) { readStringList(m, v, k); }
void readValue(std::vector<int32_t>& m, const Value& v, const char* k) { readIntList(m, v, k); }

// A list of records: each element, a fresh record, read by its own reader
// under the list's key (which only a non-record element reports).
template <class R>
void readValue(std::vector<R>& list, const Value& v, const char* k) {
  if (!v.IsArray()) return;
  if (list.capacity() < v.Size()) list.reserve(v.Size());
  for (const auto& element : v.GetArray()) {
    R record{};
    read(record, element, k);
    list.push_back(std::move(record));
  }
}

// A part: read by its own reader.
template <class R>
void readValue(R& part, const Value& v, const char* k) {
  read(part, v, k);
}

template <class R>
struct Field {
  const char* key;
  void (*read)(R& record, const Value& value, const char* key);
};

template <class R, auto Member>
void readMember(R& record, const Value& value, const char* key) {
  readValue(record.*Member, value, key);
}

// Reads the fields in table order from value. A record value must be an
// object; null, true and false read as one without members; a string, a
// number or an array is refused under key.
template <class R>
void readFields(R& record, const Value& value, const char* key, std::span<const Field<R>> fields) {
  if (value.IsString() || value.IsNumber() || value.IsArray()) throwWrongType(key);
  if (!value.IsObject()) return;
  for (const auto& field : fields) {
    const Value* member = findMember(value, field.key);
    if (member) field.read(record, *member, field.key);
  }
}

// A field whose key is the member's name.
#define QRV_FIELD(R, member) \
  Field<R> { #member, &readMember<R, &R::member> }

// "change" inside "audio_settings" inside "managed_settings": each step ends
// quietly where its key is absent or its value is not an object.
void readAudioSettingsChange(Subscription& record, const Value& managedSettings, const char*) {
  if (!managedSettings.IsObject()) return;
  const Value* audio = findMember(managedSettings, "audio_settings");
  if (!audio || !audio->IsObject()) return;
  if (const Value* change = findMember(*audio, "change")) readBool(record.audio_settings_change, *change, "change");
}

// "total" inside "meta"; a "meta" of another kind than an object reads as one
// without members.
void readMetaTotal(FileResourceList& record, const Value& meta, const char* key) {
  if (meta.IsString() || meta.IsNumber() || meta.IsArray()) throwWrongType(key);
  if (!meta.IsObject()) return;
  if (const Value* total = findMember(meta, "total")) readInt(record.total, *total, "total");
}

template <class R>
void readRetcodeRecord(R& record, const Value& value, const char* key) {
  static const Field<R> fields[] = {QRV_FIELD(R, retcode)};
  readFields<R>(record, value, key, fields);
}

}  // namespace

void read(tb::web::AccessTokenCache& r, const Value& v, const char* k) {
  using R = tb::web::AccessTokenCache;
  static const Field<R> fields[] = {QRV_FIELD(R, access_token), QRV_FIELD(R, refresh_token)};
  readFields<R>(r, v, k, fields);
}

void read(CreateSubscription& r, const Value& v, const char* k) {
  using R = CreateSubscription;
  static const Field<R> fields[] = {QRV_FIELD(R, access_token), QRV_FIELD(R, refresh_token),
                                    QRV_FIELD(R, subscription)};
  readFields<R>(r, v, k, fields);
}

void read(Equipment& r, const Value& v, const char* k) {
  static const Field<Equipment> fields[] = {QRV_FIELD(Equipment, sbc_url)};
  readFields<Equipment>(r, v, k, fields);
}

void read(PhoneNumberBinding& r, const Value& v, const char* k) {
  static const Field<PhoneNumberBinding> fields[] = {QRV_FIELD(PhoneNumberBinding, redirect_did)};
  readFields<PhoneNumberBinding>(r, v, k, fields);
}

void read(CountryCode& r, const Value& v, const char* k) {
  static const Field<CountryCode> fields[] = {QRV_FIELD(CountryCode, country_code)};
  readFields<CountryCode>(r, v, k, fields);
}

void read(CheckPassword& r, const Value& v, const char* k) {
  static const Field<CheckPassword> fields[] = {QRV_FIELD(CheckPassword, error)};
  readFields<CheckPassword>(r, v, k, fields);
}

void read(User& r, const Value& v, const char* k) {
  static const Field<User> fields[] = {QRV_FIELD(User, id), QRV_FIELD(User, enable_presence)};
  readFields<User>(r, v, k, fields);
}

void read(SubscriptionAvatar& r, const Value& v, const char* k) {
  using R = SubscriptionAvatar;
  static const Field<R> fields[] = {QRV_FIELD(R, id), QRV_FIELD(R, avatar), QRV_FIELD(R, show_heart_badge)};
  readFields<R>(r, v, k, fields);
}

void read(SubscriptionsAvatars& r, const Value& v, const char* k) {
  static const Field<SubscriptionsAvatars> fields[] = {QRV_FIELD(SubscriptionsAvatars, subscriptions)};
  readFields<SubscriptionsAvatars>(r, v, k, fields);
}

void read(OAuthToken& r, const Value& v, const char* k) {
  using R = OAuthToken;
  static const Field<R> fields[] = {QRV_FIELD(R, access_token), QRV_FIELD(R, refresh_token),
                                    QRV_FIELD(R, token_type), QRV_FIELD(R, expires_in), QRV_FIELD(R, scope)};
  readFields<R>(r, v, k, fields);
}

void read(SharedConfig& r, const Value& v, const char* k) {
  using R = SharedConfig;
  static const Field<R> fields[] = {
      QRV_FIELD(R, access_token),    QRV_FIELD(R, v4),     QRV_FIELD(R, meeting_url),
      QRV_FIELD(R, no_conference),   QRV_FIELD(R, subscription_id), QRV_FIELD(R, original_site),
      QRV_FIELD(R, locale),          QRV_FIELD(R, name),   QRV_FIELD(R, email),
      QRV_FIELD(R, resource_password)};
  readFields<R>(r, v, k, fields);
}

void read(DialInNumber& r, const Value& v, const char* k) {
  using R = DialInNumber;
  static const Field<R> fields[] = {QRV_FIELD(R, id),
                                    QRV_FIELD(R, country_id),
                                    QRV_FIELD(R, country_code),
                                    QRV_FIELD(R, country_name),
                                    QRV_FIELD(R, dial_in_number),
                                    QRV_FIELD(R, in_country_format),
                                    QRV_FIELD(R, international_format)};
  readFields<R>(r, v, k, fields);
}

void read(Customizations& r, const Value& v, const char* k) {
  using R = Customizations;
  static const Field<R> fields[] = {QRV_FIELD(R, bundle_trial_ended_message),
                                    QRV_FIELD(R, softphone),
                                    QRV_FIELD(R, softphone_enabled),
                                    QRV_FIELD(R, softphone_voicemail),
                                    QRV_FIELD(R, softphone_callforwarding),
                                    QRV_FIELD(R, softphone_callforwarding_number),
                                    QRV_FIELD(R, softphone_callforwarding_schedule),
                                    QRV_FIELD(R, softphone_callforwarding_schedule_start),
                                    QRV_FIELD(R, softphone_callforwarding_schedule_end),
                                    QRV_FIELD(R, suppress_softphone_change),
                                    QRV_FIELD(R, suppress_heart_badge),
                                    QRV_FIELD(R, softphone_ringing),
                                    QRV_FIELD(R, softphone_sms_enabled),
                                    QRV_FIELD(R, application_conference_leave)};
  readFields<R>(r, v, k, fields);
}

void read(AudioAttributes& r, const Value& v, const char* k) {
  using R = AudioAttributes;
  static const Field<R> fields[] = {QRV_FIELD(R, entry_and_exit_tone),
                                    QRV_FIELD(R, announce_caller_count),
                                    QRV_FIELD(R, display_al),
                                    QRV_FIELD(R, ask_job_code),
                                    QRV_FIELD(R, conference_recording),
                                    QRV_FIELD(R, chat),
                                    QRV_FIELD(R, wait_for_host),
                                    QRV_FIELD(R, continue_without_host),
                                    QRV_FIELD(R, conference_dialout_policy),
                                    QRV_FIELD(R, conference_lobby),
                                    QRV_FIELD(R, conference_subconf_policy),
                                    QRV_FIELD(R, conference_subconf_rooms),
                                    QRV_FIELD(R, conference_maxduration),
                                    QRV_FIELD(R, conference_ss_policy),
                                    QRV_FIELD(R, conference_video_policy),
                                    QRV_FIELD(R, conference_chat_message_host),
                                    QRV_FIELD(R, conference_chat_message_public),
                                    QRV_FIELD(R, conference_chat_message_private),
                                    QRV_FIELD(R, invite_show_international_numbers)};
  readFields<R>(r, v, k, fields);
}

// The reading order differs from the member order: it decides which error a
// reply with several bad members produces.
void read(Subscription& r, const Value& v, const char* k) {
  using R = Subscription;
  static const Field<R> fields[] = {QRV_FIELD(R, id),
                                    QRV_FIELD(R, first_name),
                                    QRV_FIELD(R, last_name),
                                    QRV_FIELD(R, access_code),
                                    QRV_FIELD(R, meeting_url),
                                    QRV_FIELD(R, status),
                                    QRV_FIELD(R, email),
                                    QRV_FIELD(R, email_verification_state),
                                    QRV_FIELD(R, user_id),
                                    QRV_FIELD(R, subscriber_pin),
                                    QRV_FIELD(R, country_id),
                                    QRV_FIELD(R, country_code),
                                    QRV_FIELD(R, toll_numbers),
                                    QRV_FIELD(R, screen_sharing_numbers),
                                    QRV_FIELD(R, toll_free_numbers),
                                    QRV_FIELD(R, origination_numbers),
                                    QRV_FIELD(R, unidials),
                                    QRV_FIELD(R, premium_toll_numbers),
                                    QRV_FIELD(R, default_number),
                                    QRV_FIELD(R, products),
                                    QRV_FIELD(R, ws_token),
                                    QRV_FIELD(R, managed),
                                    Field<R>{"managed_settings", &readAudioSettingsChange},
                                    QRV_FIELD(R, customizations),
                                    QRV_FIELD(R, audio_attrs),
                                    QRV_FIELD(R, current_storage_size),
                                    QRV_FIELD(R, max_storage_size),
                                    QRV_FIELD(R, resource_password),
                                    QRV_FIELD(R, resource_password_scope),
                                    QRV_FIELD(R, time_zone_id)};
  readFields<R>(r, v, k, fields);
}

void read(RateAttributes& r, const Value& v, const char* k) {
  using R = RateAttributes;
  static const Field<R> fields[] = {QRV_FIELD(R, bundle), QRV_FIELD(R, softphone), QRV_FIELD(R, max_storage_size)};
  readFields<R>(r, v, k, fields);
}

void read(Rate& r, const Value& v, const char* k) {
  using R = Rate;
  static const Field<R> fields[] = {QRV_FIELD(R, id),
                                    QRV_FIELD(R, description),
                                    QRV_FIELD(R, recurrent_fee),
                                    QRV_FIELD(R, price_per_unit),
                                    QRV_FIELD(R, product),
                                    QRV_FIELD(R, promotion),
                                    QRV_FIELD(R, promotion_days),
                                    QRV_FIELD(R, recurrent_charge_type),
                                    QRV_FIELD(R, country_id),
                                    QRV_FIELD(R, currency_code),
                                    QRV_FIELD(R, attributes),
                                    QRV_FIELD(R, rates)};
  readFields<R>(r, v, k, fields);
}

void read(Rates& r, const Value& v, const char* k) {
  static const Field<Rates> fields[] = {QRV_FIELD(Rates, rates)};
  readFields<Rates>(r, v, k, fields);
}

void read(Country& r, const Value& v, const char* k) {
  static const Field<Country> fields[] = {QRV_FIELD(Country, id), QRV_FIELD(Country, name),
                                          QRV_FIELD(Country, code)};
  readFields<Country>(r, v, k, fields);
}

void read(SoftphoneCountry& r, const Value& v, const char* k) {
  static const Field<SoftphoneCountry> fields[] = {QRV_FIELD(SoftphoneCountry, country),
                                                   QRV_FIELD(SoftphoneCountry, type)};
  readFields<SoftphoneCountry>(r, v, k, fields);
}

void read(SoftphoneCountries& r, const Value& v, const char* k) {
  static const Field<SoftphoneCountries> fields[] = {QRV_FIELD(SoftphoneCountries, domestic),
                                                     QRV_FIELD(SoftphoneCountries, international)};
  readFields<SoftphoneCountries>(r, v, k, fields);
}

void read(FileResourcePage& r, const Value& v, const char* k) {
  using R = FileResourcePage;
  static const Field<R> fields[] = {QRV_FIELD(R, idx), QRV_FIELD(R, name), QRV_FIELD(R, image_url),
                                    QRV_FIELD(R, thumbnail_url), QRV_FIELD(R, image_url_internal)};
  readFields<R>(r, v, k, fields);
}

void read(FileResourceMedia& r, const Value& v, const char* k) {
  using R = FileResourceMedia;
  static const Field<R> fields[] = {QRV_FIELD(R, audio), QRV_FIELD(R, document), QRV_FIELD(R, screen_sharing),
                                    QRV_FIELD(R, video)};
  readFields<R>(r, v, k, fields);
}

// owner and resource_password_required are not in the table: replies never
// set them.
void read(FileResource& r, const Value& v, const char* k) {
  using R = FileResource;
  static const Field<R> fields[] = {QRV_FIELD(R, id),
                                    QRV_FIELD(R, created_at),
                                    QRV_FIELD(R, description),
                                    QRV_FIELD(R, resource_type),
                                    QRV_FIELD(R, url),
                                    QRV_FIELD(R, conversion_progress),
                                    QRV_FIELD(R, icon_type),
                                    QRV_FIELD(R, size),
                                    QRV_FIELD(R, conversion_error),
                                    QRV_FIELD(R, duration),
                                    QRV_FIELD(R, password),
                                    QRV_FIELD(R, reference_number),
                                    QRV_FIELD(R, name),
                                    QRV_FIELD(R, pages),
                                    QRV_FIELD(R, thumbnail_url),
                                    QRV_FIELD(R, preview_url),
                                    QRV_FIELD(R, local_url),
                                    QRV_FIELD(R, media)};
  readFields<R>(r, v, k, fields);
}

void read(FileResourceList& r, const Value& v, const char* k) {
  using R = FileResourceList;
  static const Field<R> fields[] = {QRV_FIELD(R, files), Field<R>{"meta", &readMetaTotal}};
  readFields<R>(r, v, k, fields);
}

void read(FileResourceDelete& r, const Value& v, const char* k) { readRetcodeRecord(r, v, k); }
void read(FileResourceUpdate& r, const Value& v, const char* k) { readRetcodeRecord(r, v, k); }

void read(Recording& r, const Value& v, const char* k) {
  using R = Recording;
  static const Field<R> fields[] = {QRV_FIELD(R, id), QRV_FIELD(R, conference_number), QRV_FIELD(R, description),
                                    QRV_FIELD(R, resource_password_required), QRV_FIELD(R, recording_url)};
  readFields<R>(r, v, k, fields);
}

void read(ShortURL& r, const Value& v, const char* k) {
  static const Field<ShortURL> fields[] = {QRV_FIELD(ShortURL, short_url)};
  readFields<ShortURL>(r, v, k, fields);
}

void read(SendInvitationResult& r, const Value& v, const char* k) {
  using R = SendInvitationResult;
  static const Field<R> fields[] = {QRV_FIELD(R, sent_list), QRV_FIELD(R, rejected_list)};
  readFields<R>(r, v, k, fields);
}

void read(ConferenceInvite& r, const Value& v, const char* k) {
  using R = ConferenceInvite;
  static const Field<R> fields[] = {QRV_FIELD(R, email_template), QRV_FIELD(R, email_template_html)};
  readFields<R>(r, v, k, fields);
}

void read(AdhocReference& r, const Value& v, const char* k) {
  using R = AdhocReference;
  static const Field<R> fields[] = {QRV_FIELD(R, created_date), QRV_FIELD(R, expiration_date),
                                    QRV_FIELD(R, meeting_url), QRV_FIELD(R, subscription_id)};
  readFields<R>(r, v, k, fields);
}

void read(AdhocReferenceList& r, const Value& v, const char* k) {
  static const Field<AdhocReferenceList> fields[] = {QRV_FIELD(AdhocReferenceList, ad_hoc_references)};
  readFields<AdhocReferenceList>(r, v, k, fields);
}

}  // namespace web::serialization

namespace web {

Subscription::Subscription() { LOG_EVT("[task_ws] Created sub: %p", static_cast<void*>(this)); }

Subscription::Subscription(const Subscription& other) : SubscriptionData(other) {
  LOG_EVT("[task_ws] Created sub: %p", static_cast<void*>(this));
}

Subscription::~Subscription() { LOG_EVT("[task_ws] Deleted sub: %p", static_cast<void*>(this)); }

void Subscription::copyClientState(const std::shared_ptr<const Subscription>& previous) {
  if (!previous) return;
  enable_presence = previous->enable_presence;
  caller_country_code = previous->caller_country_code;
  available_rates = previous->available_rates;
  enabled_rates = previous->enabled_rates;
}

}  // namespace web
