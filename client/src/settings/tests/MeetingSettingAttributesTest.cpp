/*
 * Checks the tables that turn a meeting-room setting into conference attributes, and the function
 * that applies them. The first test passes setting and value pairs to the function and records
 * what its callback receives. The second holds the two tables against each other, so that an entry
 * added to one without its partner in the other fails. The last fixes the order of the resource
 * names. No controller, service or conference takes part, and the tests share no state.
 */
#include "settings/MeetingSettingAttributes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/ResourcePasswordScope.h"

namespace {

using Applied = std::vector<std::pair<std::string, std::string>>;

TEST(MeetingSettingAttributes, SettingsMapToAttributes) {
  struct Row {
    const char* name;
    const char* value;
    bool ok;
    // In the order the callback must deliver them, as the vectors are compared element by element;
    // empty where ok is false.
    Applied applied;
  };
  const Row rows[] = {
      {"wait_for_host", "10m", true,
       {{"conference_start_how", "moderator"}, {"conference_start_wait", "600"}}},
      {"wait_for_host", "off", true,
       {{"conference_start_how", "first"}, {"conference_start_wait", "-1"}}},
      {"continue_without_host", "on", true,
       {{"conference_stop_how", "last"}, {"conference_stop_wait", "-1"}}},
      {"continue_without_host", "45m", true,
       {{"conference_stop_how", "moderator"}, {"conference_stop_wait", "2700"}}},
      // The stop maps have no "off" row: nothing is applied.
      {"continue_without_host", "off", false, {}},
      {"wait_for_host", "on", false, {}},
      {"announce_caller_count", "off", true,
       {{"call_announceparticipantcount", "h"}, {"call_participantsnumber_dtmf", "h"}}},
      {"entry_and_exit_tone", "on", true,
       {{"conference_entrytones", "on"}, {"conference_exittones", "on"}}},
      {"conference_ss_policy", "team", true, {{"conference_ss_policy", "t"}}},
      {"conference_video_policy", "team", false, {}},
      {"conference_video_policy", "all", true, {{"conference_video_policy", "hpl"}}},
      {"chat", "text", true, {{"conference_chat_status", "text"}}},
      {"display_al", "host", true, {{"conference_show_attendees", "host"}}},
      {"conference_recording", "auto", true, {{"conference_recording", "auto"}}},
      {"conference_lobby", "wait", true, {{"conference_lobby", "wait"}}},
      // Exact comparison only.
      {"chat", "On", false, {}},
      {"Chat", "on", false, {}},
      {"no_such_setting", "on", false, {}},
      {"", "", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " = " + row.value);
    Applied applied;
    const bool ok = Settings::applyMeetingSetting(
        row.name, row.value,
        [&](const std::string& key, const std::string& value) { applied.emplace_back(key, value); });
    EXPECT_EQ(ok, row.ok);
    // Compared for refused rows too: a pair such as wait_for_host = on must not apply one of its
    // two attributes and then report failure.
    EXPECT_EQ(applied, row.applied);
  }
}

TEST(MeetingSettingAttributes, TablesAreComplete) {
  EXPECT_EQ(Settings::meetingSettingAttributes.size(), 15u);
  EXPECT_EQ(Settings::attributeValueMaps.size(), 19u);
  // A set, so that a key named by several settings counts once in the size comparison below.
  std::set<std::string> named;
  for (const auto& [setting, keys] : Settings::meetingSettingAttributes)
    for (const std::string& key : keys) named.insert(key);
  for (const std::string& key : named)
    EXPECT_TRUE(Settings::attributeValueMaps.count(key)) << key << " has no value map";
  // The loop above showed that each named key has a map, so equal sizes leave no map without a
  // setting.
  EXPECT_EQ(named.size(), Settings::attributeValueMaps.size()) << "a value map nobody uses";

  // Each minute choice of the two waits is that many minutes in seconds.
  for (const char* key : {"conference_start_wait", "conference_stop_wait"}) {
    for (const auto& [choice, seconds] : Settings::attributeValueMaps.at(key)) {
      // Passes over choices that are not minutes, such as "off". For "10m", stoi stops at the
      // letter and reads 10, so the seconds must be 600.
      if (choice.back() != 'm') continue;
      EXPECT_EQ(std::stoi(seconds), 60 * std::stoi(choice)) << key << " " << choice;
    }
  }
}

TEST(ResourcePasswordScope, NamesInPanelOrder) {
  const std::vector<std::string_view> names(Settings::resourcePasswordScopeNames.begin(),
                                            Settings::resourcePasswordScopeNames.end());
  EXPECT_EQ(names, (std::vector<std::string_view>{"meeting", "meeting_wall", "meeting_resources",
                                                  "meeting_schedule", "radio"}));
}

}  // namespace
