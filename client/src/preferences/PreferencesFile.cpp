// The preferences file's document, read and written from one field table
// per record (key, member, rule): the table's order is the file's order, and
// every key is named once.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "preferences/DataProtection.h"
#include "preferences/Preferences.h"
#include "preferences/PreferencesDocument.h"
#include "webapi/SerializationException.h"

namespace Controllers {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

std::string wrongType(const char* key) { return "\"" + std::string(key) + "\" is wrong type"; }
std::string notAString(const char* key) { return "\"" + std::string(key) + "\" is not a string "; }

std::string fieldName(const char* section, const char* key) { return std::string(section) + "." + key; }

// What a rule needs besides the value. Reading: the key that opens the
// protected values (none: they stay as stored) and where problems go (none:
// the first one throws web::serialization::exception). Writing: the key that
// protects them and the document's allocator.
struct Context {
  DataProtection* protection = nullptr;
  std::vector<std::string>* problems = nullptr;
  Allocator* allocator = nullptr;
  // The section being read or written: the protected values' names.
  const char* section = "";

  void problem(std::string text) {
    if (!problems) throw web::serialization::exception(text);
    problems->push_back(std::move(text));
  }
};

template <class R>
struct Field {
  const char* key;
  // Called for a member that is present and not null; a value it cannot
  // take is a problem and leaves the field as it was.
  void (*read)(R& record, const Value& value, const char* key, Context& context);
  Value (*write)(const R& record, const char* key, Context& context);
};

// The member by that name (the first when it occurs twice), or null when it
// is missing or null.
const Value* member(const Value& object, const char* key) {
  const auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) return nullptr;
  return &it->value;
}

// The table of a record, defined below the rules, the parts before the
// records that hold them.
template <class R>
std::span<const Field<R>> fieldsOf();

// The rules, chosen by the member's type. -----------------------------------

// A text; a number that fits 64 bits unsigned is taken as its digits.
bool readText(std::string& field, const Value& value) {
  if (value.IsString()) {
    field = value.GetString();  // up to the first zero character
    return true;
  }
  if (value.IsUint64()) {
    field = std::to_string(value.GetUint64());
    return true;
  }
  return false;
}

void readValue(std::string& field, const Value& value, const char* key, Context& context) {
  if (!readText(field, value)) context.problem(notAString(key));
}
void readValue(bool& field, const Value& value, const char* key, Context& context) {
  if (value.IsBool())
    field = value.GetBool();
  else
    context.problem(wrongType(key));
}
void readValue(uint32_t& field, const Value& value, const char* key, Context& context) {
  if (value.IsUint())
    field = value.GetUint();
  else
    context.problem(wrongType(key));
}
void readValue(int32_t& field, const Value& value, const char* key, Context& context) {
  if (value.IsInt())
    field = value.GetInt();
  else
    context.problem(wrongType(key));
}

// A list of texts: a null element reads as an empty text, an element of
// another kind is a problem and left out.
void readValue(std::vector<std::string>& list, const Value& value, const char* key, Context& context) {
  if (!value.IsArray()) {
    context.problem(wrongType(key));
    return;
  }
  std::vector<std::string> read;
  for (const Value& element : value.GetArray()) {
    std::string text;
    if (!element.IsNull() && !readText(text, element)) {
      context.problem(notAString(key));
      continue;
    }
    read.push_back(std::move(text));
  }
  list = std::move(read);
}

template <class R>
void readFields(R& record, const Value& object, Context& context) {
  for (const Field<R>& field : fieldsOf<R>())
    if (const Value* value = member(object, field.key)) field.read(record, *value, field.key, context);
}

// A record: an object read by its own table.
template <class R>
void readValue(R& record, const Value& value, const char* key, Context& context) {
  if (!value.IsObject()) {
    context.problem(wrongType(key));
    return;
  }
  readFields(record, value, context);
}

// A list of records: each object element a fresh record; an element of
// another kind is a problem and left out.
template <class R>
void readValue(std::vector<R>& list, const Value& value, const char* key, Context& context) {
  if (!value.IsArray()) {
    context.problem(wrongType(key));
    return;
  }
  std::vector<R> read;
  for (const Value& element : value.GetArray()) {
    if (!element.IsObject()) {
      context.problem(wrongType(key));
      continue;
    }
    R record;
    readFields(record, element, context);
    read.push_back(std::move(record));
  }
  list = std::move(read);
}

Value writeValue(const std::string& field, Context& context) {
  return Value(field.data(), static_cast<rapidjson::SizeType>(field.size()), *context.allocator);
}
Value writeValue(bool field, Context&) { return Value(field); }
Value writeValue(uint32_t field, Context&) { return Value(field); }
Value writeValue(int32_t field, Context&) { return Value(field); }

Value writeValue(const std::vector<std::string>& list, Context& context) {
  Value array(rapidjson::kArrayType);
  for (const std::string& text : list) array.PushBack(writeValue(text, context), *context.allocator);
  return array;
}

template <class R>
Value writeValue(const R& record, Context& context) {
  Value object(rapidjson::kObjectType);
  for (const Field<R>& field : fieldsOf<R>())
    object.AddMember(rapidjson::StringRef(field.key), field.write(record, field.key, context), *context.allocator);
  return object;
}

template <class R>
Value writeValue(const std::vector<R>& list, Context& context) {
  Value array(rapidjson::kArrayType);
  for (const R& record : list) array.PushBack(writeValue(record, context), *context.allocator);
  return array;
}

// The field kinds. ----------------------------------------------------------

template <class R, auto Member>
void readMember(R& record, const Value& value, const char* key, Context& context) {
  readValue(record.*Member, value, key, context);
}
template <class R, auto Member>
Value writeMember(const R& record, const char*, Context& context) {
  return writeValue(record.*Member, context);
}

// A text stored in its protected form. One that cannot be opened reads as
// empty, with a warning; an empty one holds no secret and is stored as is.
template <class R, auto Member>
void readSecret(R& record, const Value& value, const char* key, Context& context) {
  std::string& field = record.*Member;
  readValue(field, value, key, context);
  if (!context.protection || !DataProtection::isProtected(field)) return;
  std::optional<std::string> plain = context.protection->unprotect(field, fieldName(context.section, key));
  if (!plain) {
    LOG_WRN("Config protected value \"%s\" of \"%s\" cannot be decrypted; it reads as empty", key,
            context.section);
    plain.emplace();
  }
  field = std::move(*plain);
}
template <class R, auto Member>
Value writeSecret(const R& record, const char* key, Context& context) {
  const std::string& plain = record.*Member;
  if (plain.empty()) return writeValue(plain, context);
  return writeValue(context.protection->protect(plain, fieldName(context.section, key)), context);
}

// A section of the file: a record whose name the protected values carry.
template <auto Member>
void readSection(Preferences& record, const Value& value, const char* key, Context& context) {
  context.section = key;
  readValue(record.*Member, value, key, context);
}
template <auto Member>
Value writeSection(const Preferences& record, const char* key, Context& context) {
  context.section = key;
  return writeValue(record.*Member, context);
}

// A section of one key whose value the record keeps directly.
template <auto Member, const char* Inner>
void readOneKeySection(Preferences& record, const Value& value, const char* key, Context& context) {
  if (!value.IsObject()) {
    context.problem(wrongType(key));
    return;
  }
  if (const Value* inner = member(value, Inner)) readValue(record.*Member, *inner, Inner, context);
}
template <auto Member, const char* Inner>
Value writeOneKeySection(const Preferences& record, const char*, Context& context) {
  Value object(rapidjson::kObjectType);
  object.AddMember(rapidjson::StringRef(Inner), writeValue(record.*Member, context), *context.allocator);
  return object;
}

// A table, each key the member's name (a field of `Record`).
#define QRV_TABLE(Type, ...)                        \
  template <>                                       \
  std::span<const Field<Type>> fieldsOf<Type>() {   \
    using Record = Type;                            \
    static const Field<Record> fields[] = {__VA_ARGS__}; \
    return fields;                                  \
  }
#define QRV_FIELD(m) \
  Field<Record> { #m, &readMember<Record, &Record::m>, &writeMember<Record, &Record::m> }
#define QRV_SECRET(m) \
  Field<Record> { #m, &readSecret<Record, &Record::m>, &writeSecret<Record, &Record::m> }
#define QRV_SECTION(m) \
  Field<Preferences> { #m, &readSection<&Preferences::m>, &writeSection<&Preferences::m> }
#define QRV_ONE_KEY_SECTION(name, inner, m)                                                      \
  Field<Preferences> {                                                                           \
    name, &readOneKeySection<&Preferences::m, inner>, &writeOneKeySection<&Preferences::m, inner> \
  }

constexpr char kViewerMode[] = "mode";
constexpr char kScreenRecording[] = "screenRecording";
constexpr char kShownDate[] = "shown_date";

// The tables. ---------------------------------------------------------------

using P = Preferences;

QRV_TABLE(P::General, QRV_FIELD(remember), QRV_FIELD(email), QRV_FIELD(name), QRV_FIELD(first_run), QRV_FIELD(lang),
          QRV_FIELD(log_level), QRV_FIELD(cobrand))
QRV_TABLE(P::PersonalNumber, QRV_FIELD(number), QRV_FIELD(guid), QRV_FIELD(updated_at))
QRV_TABLE(P::Cobrand, QRV_FIELD(web_site), QRV_FIELD(version), QRV_FIELD(title), QRV_FIELD(sso), QRV_FIELD(login),
          QRV_FIELD(id))
QRV_TABLE(P::Identity, QRV_SECRET(access_token), QRV_SECRET(refresh_token), QRV_FIELD(version), QRV_SECRET(ws_token),
          QRV_FIELD(subscription_id), QRV_FIELD(managed))
QRV_TABLE(P::HostProfile, QRV_FIELD(first_name), QRV_FIELD(last_name), QRV_FIELD(email))
QRV_TABLE(P::Presence::Recording, QRV_FIELD(base_url), QRV_FIELD(player_url))
QRV_TABLE(P::Presence::Server, QRV_FIELD(host), QRV_FIELD(port), QRV_FIELD(ssl_domain), QRV_FIELD(url))
QRV_TABLE(P::Presence::ChatSettings, QRV_FIELD(save_chat_history), QRV_FIELD(chat_notifications),
          QRV_FIELD(show_avatars), QRV_FIELD(last_chat), QRV_FIELD(disable_in_conference_audio_notifications),
          QRV_FIELD(last_view), QRV_FIELD(file_save_folder), QRV_FIELD(show_link_previews))
QRV_TABLE(P::Presence, QRV_FIELD(login), QRV_SECRET(password), QRV_FIELD(recording), QRV_FIELD(server),
          QRV_FIELD(load_config), QRV_FIELD(settings))
QRV_TABLE(P::Audio, QRV_FIELD(speakers), QRV_FIELD(speakers_volume), QRV_FIELD(mic), QRV_FIELD(mic_volume),
          QRV_FIELD(custom_mic), QRV_FIELD(custom_mic_volume), QRV_FIELD(temp_unmute_enabled),
          QRV_FIELD(auto_adjust_level), QRV_FIELD(krisp_enabled))
QRV_TABLE(P::AudioMethod, QRV_FIELD(audio_option), QRV_FIELD(audio_remember))
QRV_TABLE(P::Video::Effect, QRV_FIELD(id))
QRV_TABLE(P::Video, QRV_FIELD(device_id), QRV_FIELD(disabled), QRV_FIELD(effect))
QRV_TABLE(P::VbAddon, QRV_FIELD(installed_version), QRV_FIELD(downloaded_version))
QRV_TABLE(P::Connection, QRV_FIELD(proxy_type), QRV_FIELD(host), QRV_FIELD(port), QRV_FIELD(proxy_login),
          QRV_SECRET(proxy_pass))
QRV_TABLE(P::ScreenSharing, QRV_FIELD(capture_method), QRV_FIELD(share_sound), QRV_FIELD(autoshare),
          QRV_FIELD(show_preview), QRV_FIELD(sound_sharing))
QRV_TABLE(P::MeetingIds, QRV_FIELD(last), QRV_FIELD(history))
QRV_TABLE(P::Phone, QRV_FIELD(url), QRV_FIELD(accept_incoming_calls), QRV_FIELD(show_activation))
QRV_TABLE(P::Shortcut, QRV_FIELD(id), QRV_FIELD(keyCode), QRV_FIELD(modifiers))
QRV_TABLE(P::Shortcuts, QRV_FIELD(shortcuts), QRV_FIELD(enabled))
QRV_TABLE(P::PostMeetingPopup, QRV_FIELD(last_unlogged_popup), QRV_FIELD(last_survey_runs),
          QRV_FIELD(last_low_ARPU_runs))
QRV_TABLE(P::UpdateCheck, QRV_FIELD(check_timeout), QRV_FIELD(check_on_start))
// The sections in the file's order.
QRV_TABLE(Preferences, QRV_SECTION(general), QRV_SECTION(personal_number), QRV_SECTION(cobrand),
          QRV_SECTION(identity), QRV_SECTION(hostprofile), QRV_SECTION(presence), QRV_SECTION(audio),
          QRV_SECTION(audio_method), QRV_SECTION(video), QRV_SECTION(vb_addon),
          QRV_ONE_KEY_SECTION("viewer", kViewerMode, viewer_mode), QRV_SECTION(connection),
          QRV_SECTION(screen_sharing), QRV_SECTION(meetingId), QRV_SECTION(phone), QRV_SECTION(shortcuts),
          QRV_ONE_KEY_SECTION("permissions", kScreenRecording, screenRecording),
          QRV_ONE_KEY_SECTION("feedback", kShownDate, feedback_shown_date), QRV_SECTION(postmeeting_popup),
          QRV_SECTION(update))

#undef QRV_TABLE
#undef QRV_FIELD
#undef QRV_SECRET
#undef QRV_SECTION
#undef QRV_ONE_KEY_SECTION

}  // namespace

DocumentStatus readDocument(const std::string& content, Preferences& out, DataProtection* protection,
                            std::vector<std::string>& problems) {
  problems.clear();
  rapidjson::Document document;
  // The iterative parser gives the recursive one's results without using
  // the stack for nesting, so a deeply nested file cannot overflow it.
  document.Parse<rapidjson::kParseIterativeFlag>(content.c_str());
  if (document.HasParseError()) {
    problems.push_back(std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                       " at position: " + std::to_string(document.GetErrorOffset()));
    return DocumentStatus::parseError;
  }
  if (!document.IsObject()) {
    problems.push_back("the document root is not an object");
    return DocumentStatus::convertError;
  }
  Context context;
  context.protection = protection;
  context.problems = &problems;
  readFields(out, document, context);
  return problems.empty() ? DocumentStatus::ok : DocumentStatus::convertError;
}

Preferences Preferences::fromJson(const std::string& content) {
  Preferences result;
  DataProtection protection;
  std::vector<std::string> problems;
  switch (readDocument(content, result, &protection, problems)) {
    case DocumentStatus::ok:
      break;
    case DocumentStatus::parseError:
      LOG_WRN("Config JSON parse error: %s", problems.front().c_str());
      break;
    case DocumentStatus::convertError:
      for (const std::string& problem : problems) LOG_WRN("Config converting error: %s", problem.c_str());
      break;
  }
  return result;
}

void Preferences::readRecording(const rapidjson::Value& object, Presence::Recording& recording) {
  Context context;
  readFields(recording, object, context);
}

void Preferences::readServer(const rapidjson::Value& object, Presence::Server& server) {
  Context context;
  readFields(server, object, context);
}

void Preferences::toValue(rapidjson::Document& document, const Preferences& p) {
  DataProtection protection;
  Context context;
  context.protection = &protection;
  context.allocator = &document.GetAllocator();
  Value root = writeValue(p, context);
  static_cast<Value&>(document) = root;  // takes root's members over
}

}  // namespace Controllers
