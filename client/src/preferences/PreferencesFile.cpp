// The preferences file's document: reading with its per-kind rules, and
// writing every section and key in the file's order.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <string>

#include "common/Logger.h"
#include "preferences/DataProtection.h"
#include "preferences/Preferences.h"
#include "preferences/PreferencesDocument.h"
#include "webapi/SerializationException.h"

namespace Controllers {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

[[noreturn]] void wrongType(const char* key) {
  throw web::serialization::exception("\"" + std::string(key) + "\" is wrong type");
}

[[noreturn]] void notAString(const char* key) {
  throw web::serialization::exception("\"" + std::string(key) + "\" is not a string ");
}

// The member by that name (the first when it occurs twice), or null when it
// is missing or null.
const Value* member(const Value& object, const char* key) {
  const auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) return nullptr;
  return &it->value;
}

// A nested object or section; any other value counts as absent.
const Value* object(const Value& parent, const char* key) {
  const Value* value = member(parent, key);
  return value && value->IsObject() ? value : nullptr;
}

void readTextValue(const Value& value, const char* key, std::string& field) {
  if (value.IsString()) {
    field = value.GetString();  // up to the first zero character
  } else if (value.IsUint64()) {
    field = std::to_string(value.GetUint64());
  } else {
    notAString(key);
  }
}

void readText(const Value& object, const char* key, std::string& field) {
  if (const Value* value = member(object, key)) readTextValue(*value, key, field);
}

void readFlag(const Value& object, const char* key, bool& field) {
  const Value* value = member(object, key);
  if (!value) return;
  if (!value->IsBool()) wrongType(key);
  field = value->GetBool();
}

void readUnsigned(const Value& object, const char* key, uint32_t& field) {
  const Value* value = member(object, key);
  if (!value) return;
  if (!value->IsUint()) wrongType(key);
  field = value->GetUint();
}

void readSigned(const Value& object, const char* key, int32_t& field) {
  const Value* value = member(object, key);
  if (!value) return;
  if (!value->IsInt()) wrongType(key);
  field = value->GetInt();
}

class Reader {
 public:
  explicit Reader(DataProtection* protection) : m_protection(protection) {}

  void readProtected(const Value& object, const char* section, const char* key,
                     std::string& field) {
    readText(object, key, field);
    if (!m_protection || !DataProtection::isProtected(field)) return;
    std::optional<std::string> plain = m_protection->unprotect(field, fieldName(section, key));
    if (!plain) {
      LOG_WRN("Config protected value \"%s\" of \"%s\" cannot be decrypted; it reads as empty",
              key, section);
      plain.emplace();
    }
    field = std::move(*plain);
  }

  void read(const Value& root, Preferences& p) {
    if (const Value* s = object(root, "general")) {
      readFlag(*s, "remember", p.general.remember);
      readText(*s, "email", p.general.email);
      readText(*s, "name", p.general.name);
      readFlag(*s, "first_run", p.general.first_run);
      readText(*s, "lang", p.general.lang);
      readText(*s, "log_level", p.general.log_level);
      readText(*s, "cobrand", p.general.cobrand);
    }
    if (const Value* s = object(root, "personal_number")) {
      readText(*s, "number", p.personal_number.number);
      readText(*s, "guid", p.personal_number.guid);
      readText(*s, "updated_at", p.personal_number.updated_at);
    }
    if (const Value* s = object(root, "cobrand")) {
      readText(*s, "web_site", p.cobrand.web_site);
      readText(*s, "version", p.cobrand.version);
      readText(*s, "title", p.cobrand.title);
      readFlag(*s, "sso", p.cobrand.sso);
      readFlag(*s, "login", p.cobrand.login);
      readText(*s, "id", p.cobrand.id);
    }
    if (const Value* s = object(root, "identity")) {
      readProtected(*s, "identity", "access_token", p.identity.access_token);
      readProtected(*s, "identity", "refresh_token", p.identity.refresh_token);
      readText(*s, "version", p.identity.version);
      readProtected(*s, "identity", "ws_token", p.identity.ws_token);
      readText(*s, "subscription_id", p.identity.subscription_id);
      readFlag(*s, "managed", p.identity.managed);
    }
    if (const Value* s = object(root, "hostprofile")) {
      readText(*s, "first_name", p.hostprofile.first_name);
      readText(*s, "last_name", p.hostprofile.last_name);
      readText(*s, "email", p.hostprofile.email);
    }
    if (const Value* s = object(root, "presence")) {
      readText(*s, "login", p.presence.login);
      readProtected(*s, "presence", "password", p.presence.password);
      if (const Value* o = object(*s, "recording")) Preferences::readRecording(*o, p.presence.recording);
      if (const Value* o = object(*s, "server")) Preferences::readServer(*o, p.presence.server);
      readFlag(*s, "load_config", p.presence.load_config);
      if (const Value* o = object(*s, "settings")) {
        auto& c = p.presence.settings;
        readText(*o, "save_chat_history", c.save_chat_history);
        readText(*o, "chat_notifications", c.chat_notifications);
        readFlag(*o, "show_avatars", c.show_avatars);
        readText(*o, "last_chat", c.last_chat);
        readFlag(*o, "disable_in_conference_audio_notifications",
                 c.disable_in_conference_audio_notifications);
        readText(*o, "last_view", c.last_view);
        readText(*o, "file_save_folder", c.file_save_folder);
        readFlag(*o, "show_link_previews", c.show_link_previews);
      }
    }
    if (const Value* s = object(root, "audio")) {
      readText(*s, "speakers", p.audio.speakers);
      readUnsigned(*s, "speakers_volume", p.audio.speakers_volume);
      readText(*s, "mic", p.audio.mic);
      readUnsigned(*s, "mic_volume", p.audio.mic_volume);
      readText(*s, "custom_mic", p.audio.custom_mic);
      readUnsigned(*s, "custom_mic_volume", p.audio.custom_mic_volume);
      readFlag(*s, "temp_unmute_enabled", p.audio.temp_unmute_enabled);
      readFlag(*s, "auto_adjust_level", p.audio.auto_adjust_level);
      readFlag(*s, "krisp_enabled", p.audio.krisp_enabled);
    }
    if (const Value* s = object(root, "audio_method")) {
      readText(*s, "audio_option", p.audio_method.audio_option);
      readFlag(*s, "audio_remember", p.audio_method.audio_remember);
    }
    if (const Value* s = object(root, "video")) {
      readText(*s, "device_id", p.video.device_id);
      readFlag(*s, "disabled", p.video.disabled);
      if (const Value* o = object(*s, "effect")) readText(*o, "id", p.video.effect.id);
    }
    if (const Value* s = object(root, "vb_addon")) {
      readText(*s, "installed_version", p.vb_addon.installed_version);
      readText(*s, "downloaded_version", p.vb_addon.downloaded_version);
    }
    if (const Value* s = object(root, "viewer")) readText(*s, "mode", p.viewer_mode);
    if (const Value* s = object(root, "connection")) {
      readSigned(*s, "proxy_type", p.connection.proxy_type);
      readText(*s, "host", p.connection.host);
      readSigned(*s, "port", p.connection.port);
      readText(*s, "proxy_login", p.connection.proxy_login);
      readProtected(*s, "connection", "proxy_pass", p.connection.proxy_pass);
    }
    if (const Value* s = object(root, "screen_sharing")) {
      readText(*s, "capture_method", p.screen_sharing.capture_method);
      readFlag(*s, "share_sound", p.screen_sharing.share_sound);
      readFlag(*s, "autoshare", p.screen_sharing.autoshare);
      readFlag(*s, "show_preview", p.screen_sharing.show_preview);
    }
    if (const Value* s = object(root, "meetingId")) {
      readText(*s, "last", p.meetingId.last);
      const Value* history = member(*s, "history");
      if (history && history->IsArray()) {
        for (const Value& element : history->GetArray()) {
          std::string id;
          if (!element.IsNull()) readTextValue(element, "history", id);
          p.meetingId.history.push_back(std::move(id));
        }
      }
    }
    if (const Value* s = object(root, "phone")) {
      readText(*s, "url", p.phone.url);
      readText(*s, "accept_incoming_calls", p.phone.accept_incoming_calls);
      readFlag(*s, "show_activation", p.phone.show_activation);
    }
    if (const Value* s = object(root, "shortcuts")) {
      const Value* list = member(*s, "shortcuts");
      if (list && list->IsArray()) {
        for (const Value& element : list->GetArray()) {
          if (!element.IsObject()) continue;  // not an entry: treated as absent
          Preferences::Shortcut entry;
          readUnsigned(element, "id", entry.id);
          readUnsigned(element, "keyCode", entry.keyCode);
          readUnsigned(element, "modifiers", entry.modifiers);
          p.shortcuts.shortcuts.push_back(entry);
        }
      }
      readFlag(*s, "enabled", p.shortcuts.enabled);
    }
    if (const Value* s = object(root, "permissions")) readFlag(*s, "screenRecording", p.screenRecording);
    if (const Value* s = object(root, "feedback")) readText(*s, "shown_date", p.feedback_shown_date);
    if (const Value* s = object(root, "postmeeting_popup")) {
      readUnsigned(*s, "last_unlogged_popup", p.postmeeting_popup.last_unlogged_popup);
      readUnsigned(*s, "last_survey_runs", p.postmeeting_popup.last_survey_runs);
      readUnsigned(*s, "last_low_ARPU_runs", p.postmeeting_popup.last_low_ARPU_runs);
    }
    if (const Value* s = object(root, "update")) {
      readUnsigned(*s, "check_timeout", p.update.check_timeout);
      readFlag(*s, "check_on_start", p.update.check_on_start);
    }
  }

  static std::string fieldName(const char* section, const char* key) {
    return std::string(section) + "." + key;
  }

 private:
  DataProtection* m_protection;
};

// Builds one object with keys in insertion order.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(Allocator& allocator) : m_value(rapidjson::kObjectType), m_alloc(allocator) {}

  ObjectBuilder& text(const char* key, const std::string& value) {
    m_value.AddMember(rapidjson::StringRef(key),
                      Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), m_alloc),
                      m_alloc);
    return *this;
  }
  ObjectBuilder& flag(const char* key, bool value) {
    m_value.AddMember(rapidjson::StringRef(key), Value(value), m_alloc);
    return *this;
  }
  ObjectBuilder& unsignedValue(const char* key, uint32_t value) {
    m_value.AddMember(rapidjson::StringRef(key), Value(value), m_alloc);
    return *this;
  }
  ObjectBuilder& signedValue(const char* key, int32_t value) {
    m_value.AddMember(rapidjson::StringRef(key), Value(value), m_alloc);
    return *this;
  }
  ObjectBuilder& value(const char* key, Value&& value) {
    m_value.AddMember(rapidjson::StringRef(key), value, m_alloc);
    return *this;
  }
  Value take() { return std::move(m_value); }

 private:
  Value m_value;
  Allocator& m_alloc;
};

}  // namespace

DocumentStatus readDocument(const std::string& content, Preferences& out,
                            DataProtection* protection, std::string& error) {
  rapidjson::Document document;
  // The iterative parser gives the recursive one's results without using
  // the stack for nesting, so a deeply nested file cannot overflow it.
  document.Parse<rapidjson::kParseIterativeFlag>(content.c_str());
  if (document.HasParseError()) {
    error = std::string(rapidjson::GetParseError_En(document.GetParseError())) +
            " at position: " + std::to_string(document.GetErrorOffset());
    return DocumentStatus::parseError;
  }
  if (!document.IsObject()) {
    error = "the document root is not an object";
    return DocumentStatus::convertError;
  }
  try {
    Reader(protection).read(document, out);
  } catch (const web::serialization::exception& e) {
    error = e.what();
    return DocumentStatus::convertError;
  }
  return DocumentStatus::ok;
}

Preferences Preferences::fromJson(const std::string& content) {
  Preferences result;
  DataProtection protection;
  std::string error;
  switch (readDocument(content, result, &protection, error)) {
    case DocumentStatus::ok:
      return result;
    case DocumentStatus::parseError:
      LOG_WRN("Config JSON parse error: %s", error.c_str());
      break;
    case DocumentStatus::convertError:
      LOG_WRN("Config converting error: %s", error.c_str());
      break;
  }
  // Values read before the error are discarded as well.
  return Preferences();
}

void Preferences::readRecording(const rapidjson::Value& object, Presence::Recording& recording) {
  readText(object, "base_url", recording.base_url);
  readText(object, "player_url", recording.player_url);
}

void Preferences::readServer(const rapidjson::Value& object, Presence::Server& server) {
  readText(object, "host", server.host);
  readUnsigned(object, "port", server.port);
  readText(object, "ssl_domain", server.ssl_domain);
  readText(object, "url", server.url);
}

void Preferences::toValue(rapidjson::Document& document, const Preferences& p) {
  document.SetObject();
  Allocator& a = document.GetAllocator();
  DataProtection protection;
  const auto secret = [&](const char* section, const char* key, const std::string& plain) {
    // An empty value holds no secret and needs no key.
    return plain.empty() ? plain : protection.protect(plain, Reader::fieldName(section, key));
  };
  const auto section = [&](const char* name, Value&& value) {
    document.AddMember(rapidjson::StringRef(name), value, a);
  };

  section("general", ObjectBuilder(a)
                         .flag("remember", p.general.remember)
                         .text("email", p.general.email)
                         .text("name", p.general.name)
                         .flag("first_run", p.general.first_run)
                         .text("lang", p.general.lang)
                         .text("log_level", p.general.log_level)
                         .text("cobrand", p.general.cobrand)
                         .take());
  section("personal_number", ObjectBuilder(a)
                                 .text("number", p.personal_number.number)
                                 .text("guid", p.personal_number.guid)
                                 .text("updated_at", p.personal_number.updated_at)
                                 .take());
  section("cobrand", ObjectBuilder(a)
                         .text("web_site", p.cobrand.web_site)
                         .text("version", p.cobrand.version)
                         .text("title", p.cobrand.title)
                         .flag("sso", p.cobrand.sso)
                         .flag("login", p.cobrand.login)
                         .text("id", p.cobrand.id)
                         .take());
  section("identity",
          ObjectBuilder(a)
              .text("access_token", secret("identity", "access_token", p.identity.access_token))
              .text("refresh_token", secret("identity", "refresh_token", p.identity.refresh_token))
              .text("version", p.identity.version)
              .text("ws_token", secret("identity", "ws_token", p.identity.ws_token))
              .text("subscription_id", p.identity.subscription_id)
              .flag("managed", p.identity.managed)
              .take());
  section("hostprofile", ObjectBuilder(a)
                             .text("first_name", p.hostprofile.first_name)
                             .text("last_name", p.hostprofile.last_name)
                             .text("email", p.hostprofile.email)
                             .take());
  const auto& chat = p.presence.settings;
  section("presence",
          ObjectBuilder(a)
              .text("login", p.presence.login)
              .text("password", secret("presence", "password", p.presence.password))
              .value("recording", ObjectBuilder(a)
                                      .text("base_url", p.presence.recording.base_url)
                                      .text("player_url", p.presence.recording.player_url)
                                      .take())
              .value("server", ObjectBuilder(a)
                                   .text("host", p.presence.server.host)
                                   .unsignedValue("port", p.presence.server.port)
                                   .text("ssl_domain", p.presence.server.ssl_domain)
                                   .text("url", p.presence.server.url)
                                   .take())
              .flag("load_config", p.presence.load_config)
              .value("settings",
                     ObjectBuilder(a)
                         .text("save_chat_history", chat.save_chat_history)
                         .text("chat_notifications", chat.chat_notifications)
                         .flag("show_avatars", chat.show_avatars)
                         .text("last_chat", chat.last_chat)
                         .flag("disable_in_conference_audio_notifications",
                               chat.disable_in_conference_audio_notifications)
                         .text("last_view", chat.last_view)
                         .text("file_save_folder", chat.file_save_folder)
                         .flag("show_link_previews", chat.show_link_previews)
                         .take())
              .take());
  section("audio", ObjectBuilder(a)
                       .text("speakers", p.audio.speakers)
                       .unsignedValue("speakers_volume", p.audio.speakers_volume)
                       .text("mic", p.audio.mic)
                       .unsignedValue("mic_volume", p.audio.mic_volume)
                       .text("custom_mic", p.audio.custom_mic)
                       .unsignedValue("custom_mic_volume", p.audio.custom_mic_volume)
                       .flag("temp_unmute_enabled", p.audio.temp_unmute_enabled)
                       .flag("auto_adjust_level", p.audio.auto_adjust_level)
                       .flag("krisp_enabled", p.audio.krisp_enabled)
                       .take());
  section("audio_method", ObjectBuilder(a)
                              .text("audio_option", p.audio_method.audio_option)
                              .flag("audio_remember", p.audio_method.audio_remember)
                              .take());
  section("video", ObjectBuilder(a)
                       .text("device_id", p.video.device_id)
                       .flag("disabled", p.video.disabled)
                       .value("effect", ObjectBuilder(a).text("id", p.video.effect.id).take())
                       .take());
  section("vb_addon", ObjectBuilder(a)
                          .text("installed_version", p.vb_addon.installed_version)
                          .text("downloaded_version", p.vb_addon.downloaded_version)
                          .take());
  section("viewer", ObjectBuilder(a).text("mode", p.viewer_mode).take());
  section("connection",
          ObjectBuilder(a)
              .signedValue("proxy_type", p.connection.proxy_type)
              .text("host", p.connection.host)
              .signedValue("port", p.connection.port)
              .text("proxy_login", p.connection.proxy_login)
              .text("proxy_pass", secret("connection", "proxy_pass", p.connection.proxy_pass))
              .take());
  section("screen_sharing", ObjectBuilder(a)
                                .text("capture_method", p.screen_sharing.capture_method)
                                .flag("share_sound", p.screen_sharing.share_sound)
                                .flag("autoshare", p.screen_sharing.autoshare)
                                .flag("show_preview", p.screen_sharing.show_preview)
                                .take());
  Value history(rapidjson::kArrayType);
  for (const std::string& id : p.meetingId.history)
    history.PushBack(Value(id.data(), static_cast<rapidjson::SizeType>(id.size()), a), a);
  section("meetingId", ObjectBuilder(a)
                           .text("last", p.meetingId.last)
                           .value("history", std::move(history))
                           .take());
  section("phone", ObjectBuilder(a)
                       .text("url", p.phone.url)
                       .text("accept_incoming_calls", p.phone.accept_incoming_calls)
                       .flag("show_activation", p.phone.show_activation)
                       .take());
  Value shortcuts(rapidjson::kArrayType);
  for (const Shortcut& entry : p.shortcuts.shortcuts)
    shortcuts.PushBack(ObjectBuilder(a)
                           .unsignedValue("id", entry.id)
                           .unsignedValue("keyCode", entry.keyCode)
                           .unsignedValue("modifiers", entry.modifiers)
                           .take(),
                       a);
  section("shortcuts", ObjectBuilder(a)
                           .value("shortcuts", std::move(shortcuts))
                           .flag("enabled", p.shortcuts.enabled)
                           .take());
  section("permissions", ObjectBuilder(a).flag("screenRecording", p.screenRecording).take());
  section("feedback", ObjectBuilder(a).text("shown_date", p.feedback_shown_date).take());
  section("postmeeting_popup",
          ObjectBuilder(a)
              .unsignedValue("last_unlogged_popup", p.postmeeting_popup.last_unlogged_popup)
              .unsignedValue("last_survey_runs", p.postmeeting_popup.last_survey_runs)
              .unsignedValue("last_low_ARPU_runs", p.postmeeting_popup.last_low_ARPU_runs)
              .take());
  section("update", ObjectBuilder(a)
                        .unsignedValue("check_timeout", p.update.check_timeout)
                        .flag("check_on_start", p.update.check_on_start)
                        .take());
}

}  // namespace Controllers
