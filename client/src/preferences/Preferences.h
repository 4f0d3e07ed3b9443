// The in-memory form of the per-user preferences file.
#pragma once

#include <rapidjson/fwd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Controllers {

// One member record per section of the file and one field per key, in the
// file's order; a fresh record holds every default, which is also what a first
// run, a missing file or a damaged one yields. The fields noted "protected"
// are stored encrypted in the file and are plain only here.
//
// Thread: UI thread only; no lock. A plain value type.
struct Preferences {
  struct General {
    bool remember = false;
    std::string email;
    std::string name;
    bool first_run = false;
    std::string lang;
    // The log file's level; "extended" also turns on the SDK's extended logging.
    std::string log_level = "debug";
    std::string cobrand;
    bool operator==(const General&) const = default;
  };

  struct PersonalNumber {
    std::string number;
    std::string guid;  // the installation id, made at start-up when empty
    std::string updated_at;
    bool operator==(const PersonalNumber&) const = default;
  };

  struct Cobrand {
    std::string web_site;
    std::string version;
    std::string title;
    bool sso = false;
    bool login = false;
    std::string id;
    bool operator==(const Cobrand&) const = default;
  };

  struct Identity {
    std::string access_token;   // protected
    std::string refresh_token;  // protected
    std::string version = "4";  // web API version of the stored tokens
    std::string ws_token;       // protected
    std::string subscription_id;
    bool managed = false;
    bool operator==(const Identity&) const = default;
  };

  struct HostProfile {
    std::string first_name;
    std::string last_name;
    std::string email;
    bool operator==(const HostProfile&) const = default;
  };

  struct Presence {
    struct Recording {
      std::string base_url;
      std::string player_url;
      bool operator==(const Recording&) const = default;
    };
    struct Server {
      std::string host;
      uint32_t port = 0;
      std::string ssl_domain;
      std::string url;
      bool operator==(const Server&) const = default;
    };
    struct ChatSettings {
      std::string save_chat_history = "Forever";
      std::string chat_notifications = "All";
      bool show_avatars = true;
      std::string last_chat;
      bool disable_in_conference_audio_notifications = true;
      std::string last_view = "home";
      std::string file_save_folder;
      bool show_link_previews = true;
      bool operator==(const ChatSettings&) const = default;
    };

    std::string login;
    std::string password;  // protected
    Recording recording;
    Server server;
    bool load_config = true;
    ChatSettings settings;
    bool operator==(const Presence&) const = default;
  };

  struct Audio {
    std::string speakers;
    uint32_t speakers_volume = 100;
    std::string mic;
    uint32_t mic_volume = 100;
    std::string custom_mic;
    uint32_t custom_mic_volume = 0;
    bool temp_unmute_enabled = true;
    bool auto_adjust_level = false;
    bool krisp_enabled = true;
    bool operator==(const Audio&) const = default;
  };

  struct AudioMethod {
    std::string audio_option;
    bool audio_remember = false;
    bool operator==(const AudioMethod&) const = default;
  };

  struct Video {
    // The virtual-background setting: "none", "blur" or a background's id.
    struct Effect {
      std::string id;
      bool operator==(const Effect&) const = default;
    };
    std::string device_id = "auto";
    bool disabled = false;
    Effect effect;
    bool operator==(const Video&) const = default;
  };

  struct VbAddon {
    std::string installed_version;
    std::string downloaded_version;
    bool operator==(const VbAddon&) const = default;
  };

  struct Connection {
    int32_t proxy_type = 0;
    std::string host;
    int32_t port = 0;
    std::string proxy_login;
    std::string proxy_pass;  // protected
    bool operator==(const Connection&) const = default;
  };

  struct ScreenSharing {
    std::string capture_method = "default";
    bool share_sound = false;
    bool autoshare = true;
    bool show_preview = false;
    // The computer's sound may be offered for sharing at all.
    bool sound_sharing = true;
    bool operator==(const ScreenSharing&) const = default;
  };

  struct MeetingIds {
    std::string last;
    std::vector<std::string> history;
    bool operator==(const MeetingIds&) const = default;
  };

  struct Phone {
    std::string url;
    std::string accept_incoming_calls = "auto";
    bool show_activation = false;
    bool operator==(const Phone&) const = default;
  };

  struct Shortcut {
    uint32_t id = 0;
    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    bool operator==(const Shortcut&) const = default;
  };

  struct Shortcuts {
    std::vector<Shortcut> shortcuts;
    bool enabled = false;
    bool operator==(const Shortcuts&) const = default;
  };

  struct PostMeetingPopup {
    uint32_t last_unlogged_popup = 0;
    uint32_t last_survey_runs = 0;
    uint32_t last_low_ARPU_runs = 0;
    bool operator==(const PostMeetingPopup&) const = default;
  };

  struct UpdateCheck {
    uint32_t check_timeout = 3600000;  // ms between update checks: one hour
    bool check_on_start = true;
    bool operator==(const UpdateCheck&) const = default;
  };

  General general;
  PersonalNumber personal_number;
  Cobrand cobrand;
  Identity identity;
  HostProfile hostprofile;
  Presence presence;
  Audio audio;
  AudioMethod audio_method;
  Video video;
  VbAddon vb_addon;
  std::string viewer_mode;  // "mode" of the section "viewer"
  Connection connection;
  ScreenSharing screen_sharing;
  MeetingIds meetingId;
  Phone phone;
  Shortcuts shortcuts;
  bool screenRecording = false;     // "screenRecording" of the section "permissions"
  std::string feedback_shown_date;  // "shown_date" of the section "feedback"
  PostMeetingPopup postmeeting_popup;
  UpdateCheck update;
  // The meeting's "Disable All Video" mode, carried from one meeting to the
  // next within one run: kept in memory only, never read from or written to
  // the file.
  bool disable_all_video = false;

  bool operator==(const Preferences&) const = default;

  // The whole file content to a complete record. Never throws for bad
  // content: a parse error is logged and gives every default; each value of
  // the wrong type (a section, a list or a key) is logged and keeps its
  // default, and every other value is read. The text ends at its first zero
  // byte.
  static Preferences fromJson(const std::string& content);
  // Fills `document` (made an object) with every section and key in the
  // file's order; the secrets in their protected form. Throws Exception when
  // they cannot be protected.
  static void toValue(rapidjson::Document& document, const Preferences& preferences);
  // The objects "recording" and "server" of the section "presence", which the
  // remote configuration carries as well. A missing or null key leaves its
  // field as it is; a value of the wrong type throws
  // web::serialization::exception.
  static void readRecording(const rapidjson::Value& object, Presence::Recording& recording);
  static void readServer(const rapidjson::Value& object, Presence::Server& server);
};

}  // namespace Controllers
