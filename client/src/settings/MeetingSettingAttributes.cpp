/*
 * Translates one meeting setting into the attributes of a conference by two lookups: the setting's
 * name gives a list of attribute keys, and each key has its own table from setting value to
 * attribute value. applyMeetingSetting walks that list and hands each translated pair to the
 * caller's function. The tables are constant and no state is kept between calls. A new setting
 * needs its name in the first map and a row for each of its keys in the second, or applying it
 * fails.
 */
#include "settings/MeetingSettingAttributes.h"

#include "common/Logger.h"

namespace Settings {

// A setting may need two attributes: "wait_for_host" with "5m" gives conference_start_how =
// "moderator" and then conference_start_wait = "300".
const std::map<std::string, std::vector<std::string>> meetingSettingAttributes = {
    {"entry_and_exit_tone", {"conference_entrytones", "conference_exittones"}},
    {"announce_caller_count", {"call_announceparticipantcount", "call_participantsnumber_dtmf"}},
    {"display_al", {"conference_show_attendees"}},
    {"ask_job_code", {"call_jobcodeonenter"}},
    {"conference_recording", {"conference_recording"}},
    {"wait_for_host", {"conference_start_how", "conference_start_wait"}},
    {"continue_without_host", {"conference_stop_how", "conference_stop_wait"}},
    {"chat", {"conference_chat_status"}},
    {"conference_lobby", {"conference_lobby"}},
    {"conference_video_policy", {"conference_video_policy"}},
    {"conference_ss_policy", {"conference_ss_policy"}},
    {"conference_chat_message_host", {"conference_chat_message_host"}},
    {"conference_chat_message_public", {"conference_chat_message_public"}},
    {"conference_chat_message_private", {"conference_chat_message_private"}},
    {"invite_show_international_numbers", {"invite_show_international_numbers"}},
};

namespace {
// The plain pass-through for switches; any other value, such as "auto", has no row and fails. It
// must stay above attributeValueMaps, which copies it while being initialised.
const std::map<std::string, std::string> kOnOff = {{"on", "on"}, {"off", "off"}};
}  // namespace

// Keys that belong to one setting need the same set of values, or the setting would fail after its
// first attribute had been applied. The value that means no wait differs between the pairs: "off"
// gives "first" and "-1" for the start, "on" gives "last" and "-1" for the stop.
const std::map<std::string, std::map<std::string, std::string>> attributeValueMaps = {
    {"conference_entrytones", kOnOff},
    {"conference_exittones", kOnOff},
    {"call_announceparticipantcount", {{"on", "hpl"}, {"off", "h"}}},
    {"call_participantsnumber_dtmf", {{"on", "hpl"}, {"off", "h"}}},
    {"conference_show_attendees", {{"all", "all"}, {"host", "host"}}},
    {"call_jobcodeonenter", kOnOff},
    {"conference_recording", {{"on", "on"}, {"off", "off"}, {"auto", "auto"}}},
    {"conference_start_how",
     {{"off", "first"},
      {"1m", "moderator"},
      {"5m", "moderator"},
      {"10m", "moderator"},
      {"20m", "moderator"},
      {"30m", "moderator"},
      {"45m", "moderator"}}},
    // The waits in seconds, as text; "-1" is no wait.
    {"conference_start_wait",
     {{"off", "-1"},
      {"1m", "60"},
      {"5m", "300"},
      {"10m", "600"},
      {"20m", "1200"},
      {"30m", "1800"},
      {"45m", "2700"}}},
    {"conference_stop_how",
     {{"on", "last"},
      {"1m", "moderator"},
      {"5m", "moderator"},
      {"10m", "moderator"},
      {"20m", "moderator"},
      {"30m", "moderator"},
      {"45m", "moderator"}}},
    {"conference_stop_wait",
     {{"on", "-1"},
      {"1m", "60"},
      {"5m", "300"},
      {"10m", "600"},
      {"20m", "1200"},
      {"30m", "1800"},
      {"45m", "2700"}}},
    {"conference_chat_status", {{"on", "on"}, {"text", "text"}, {"off", "off"}}},
    {"conference_lobby", {{"off", "off"}, {"wait", "wait"}, {"team", "team"}}},
    {"conference_ss_policy", {{"host", "h"}, {"all", "hp"}, {"team", "t"}}},
    {"conference_video_policy", {{"host", "h"}, {"all", "hpl"}}},
    {"conference_chat_message_host", kOnOff},
    {"conference_chat_message_public", kOnOff},
    {"conference_chat_message_private", kOnOff},
    {"invite_show_international_numbers", kOnOff},
};

bool applyMeetingSetting(
    const std::string& name, const std::string& value,
    const std::function<void(const std::string& key, const std::string& value)>& apply) {
  // Logs and answers false in one go, so each failed lookup can simply return it.
  auto fail = [&] {
    LOG_FLT("[settings] Error mapping attribute %s = %s", name.c_str(), value.c_str());
    return false;
  };
  const auto keys = meetingSettingAttributes.find(name);
  if (keys == meetingSettingAttributes.end()) return fail();
  for (const std::string& key : keys->second) {
    const auto values = attributeValueMaps.find(key);
    if (values == attributeValueMaps.end()) return fail();
    const auto translated = values->second.find(value);
    if (translated == values->second.end()) return fail();
    // Reached when both lookups for this key have succeeded, so `apply` gets translated values and
    // no raw ones. It must hold a function, since calling an empty std::function throws;
    // updateAudioAttribute checks this beforehand.
    apply(key, translated->second);
  }
  return true;
}

}  // namespace Settings
