/*
 * Compares a default-constructed preferences record with expected values spelled out here, without
 * touching any file. Text and flag defaults go through tables whose rows carry the key, so a
 * failure names the setting; numbers and empty members are checked directly. A deliberate change
 * of a default has to be made here as well.
 */
#include "preferences/Preferences.h"

#include <gtest/gtest.h>

#include <string>

#include "video/AutoCameraName.h"

namespace {

using Controllers::Preferences;

// What a first run sees: every default that is not empty, zero or false.
TEST(Preferences, FreshRecordHoldsTheDefaults) {
  // No JSON is parsed, so the values come from the record's own initialisers.
  const Preferences p;
  // The row refers to the string inside the record instead of copying it, so the record must
  // outlive the table.
  struct TextRow {
    const char* key;
    const std::string& value;
    const char* expected;
  };
  const TextRow texts[] = {
      {"general.log_level", p.general.log_level, "debug"},
      {"identity.version", p.identity.version, "4"},
      {"presence.settings.save_chat_history", p.presence.settings.save_chat_history, "Forever"},
      {"presence.settings.chat_notifications", p.presence.settings.chat_notifications, "All"},
      {"presence.settings.last_view", p.presence.settings.last_view, "home"},
      {"video.device_id", p.video.device_id, "auto"},
      {"screen_sharing.capture_method", p.screen_sharing.capture_method, "default"},
      {"phone.accept_incoming_calls", p.phone.accept_incoming_calls, "auto"},
  };
  // EXPECT rather than ASSERT lets the loop go on, so one run reports all wrong defaults.
  for (const TextRow& row : texts) EXPECT_EQ(row.value, row.expected) << row.key;

  struct FlagRow {
    const char* key;
    bool value;
  };
  // Only flags that start out true belong here, since the loop below expects true of each row.
  const FlagRow setFlags[] = {
      {"presence.load_config", p.presence.load_config},
      {"presence.settings.show_avatars", p.presence.settings.show_avatars},
      {"presence.settings.disable_in_conference_audio_notifications",
       p.presence.settings.disable_in_conference_audio_notifications},
      {"presence.settings.show_link_previews", p.presence.settings.show_link_previews},
      {"audio.temp_unmute_enabled", p.audio.temp_unmute_enabled},
      {"audio.krisp_enabled", p.audio.krisp_enabled},
      {"screen_sharing.autoshare", p.screen_sharing.autoshare},
      {"screen_sharing.sound_sharing", p.screen_sharing.sound_sharing},
      {"update.check_on_start", p.update.check_on_start},
  };
  for (const FlagRow& row : setFlags) EXPECT_TRUE(row.value) << row.key;

  EXPECT_EQ(p.audio.speakers_volume, 100u);
  EXPECT_EQ(p.audio.mic_volume, 100u);
  EXPECT_EQ(p.audio.custom_mic_volume, 0u);
  EXPECT_EQ(p.update.check_timeout, 3600000u);
  EXPECT_EQ(p.presence.server.port, 0u);
  // The camera controller reads the default as its automatic choice.
  EXPECT_EQ(p.video.device_id, Video::autoCameraName);
  EXPECT_TRUE(p.personal_number.guid.empty());
  EXPECT_TRUE(p.meetingId.history.empty());
  EXPECT_TRUE(p.shortcuts.shortcuts.empty());
}

}  // namespace
