#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "PreferencesFixture.h"
#include "ncrypt/Base64.h"
#include "platform/PlatformLinux.h"
#include "preferences/DataProtection.h"
#include "preferences/Preferences.h"
#include "preferences/PreferencesController.h"

namespace fs = std::filesystem;

namespace {

using Controllers::DataProtection;
using Controllers::Preferences;
using Controllers::PreferencesController;

const char* const kSecrets[] = {"AT-secret-access-0001", "RT-secret-refresh-0002",
                                "WS-secret-ws-0003", "PW-secret-chat-0004",
                                "PP-secret-proxy-0005"};

class PreferencesSave : public qrv_test::PreferencesFixture {
 protected:
  // The value of section.key in the file as stored.
  std::string stored(const char* section, const char* key) {
    rapidjson::Document d;
    d.Parse(readFile(file()).c_str());
    EXPECT_FALSE(d.HasParseError());
    return d[section][key].GetString();
  }
};

TEST_F(PreferencesSave, EverySectionRoundTripsWithSecretsProtected) {
  PreferencesController controller;
  controller.preferences = qrv_test::everyFieldSet();
  controller.save();

  const std::string bytes = readFile(file());
  for (const char* secret : kSecrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  // The first saves create the owner-only key in the data folder.
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // Twenty sections in the file's order, every key present.
  rapidjson::Document d;
  d.Parse(bytes.c_str());
  ASSERT_TRUE(d.IsObject());
  std::vector<std::string> sections;
  for (const auto& m : d.GetObject()) sections.push_back(m.name.GetString());
  EXPECT_EQ(sections, (std::vector<std::string>{
                          "general", "personal_number", "cobrand", "identity", "hostprofile",
                          "presence", "audio", "audio_method", "video", "vb_addon", "viewer",
                          "connection", "screen_sharing", "meetingId", "phone", "shortcuts",
                          "permissions", "feedback", "postmeeting_popup", "update"}));
  std::vector<std::string> presence;
  for (const auto& m : d["presence"].GetObject()) presence.push_back(m.name.GetString());
  EXPECT_EQ(presence, (std::vector<std::string>{"login", "password", "recording", "server",
                                                "load_config", "settings"}));
  EXPECT_EQ(d["audio"].MemberCount(), 9u);
  EXPECT_EQ(d["presence"]["settings"].MemberCount(), 8u);
  EXPECT_EQ(d["update"]["check_timeout"].GetUint(), 3000000000u);
  EXPECT_EQ(d["connection"]["port"].GetInt(), -1);

  // Protected form: the marker, then Base64 of a 12-byte nonce, the
  // ciphertext (as long as the value) and a 16-byte tag.
  const std::string access = stored("identity", "access_token");
  ASSERT_TRUE(DataProtection::isProtected(access));
  const std::string b64 = access.substr(DataProtection::kMarker.size());
  std::vector<uint8_t> raw(NCrypt::Base64::decodedSize(b64.size()));
  raw.resize(NCrypt::Base64::decode(b64.data(), b64.size(), raw.data()));
  EXPECT_EQ(raw.size(), 12 + std::string(kSecrets[0]).size() + 16);

  EXPECT_EQ(Preferences::fromJson(bytes), qrv_test::everyFieldSet());

  // Empty secrets hold nothing to protect.
  Preferences cleared = qrv_test::everyFieldSet();
  cleared.identity.access_token.clear();
  controller.preferences = cleared;
  controller.save();
  EXPECT_EQ(stored("identity", "access_token"), "");
  EXPECT_EQ(Preferences::fromJson(readFile(file())), cleared);
}

// Every key of the table on its own: the file of a full record with that one
// value changed reads into a record that differs, whose save holds the
// changed value at the same place (a protected one opens to it), and reads
// back the same.
TEST_F(PreferencesSave, EveryKeyIsReadAndWrittenBack) {
  const Preferences base = qrv_test::everyFieldSet();
  rapidjson::Document file;
  Preferences::toValue(file, base);
  // The leaves of the file: every key's value, and each element of a list.
  std::vector<std::string> leaves;
  const std::function<void(const rapidjson::Value&, const std::string&)> walk = [&](const rapidjson::Value& v,
                                                                                    const std::string& at) {
    if (v.IsObject()) {
      for (const auto& m : v.GetObject()) walk(m.value, at + "/" + m.name.GetString());
    } else if (v.IsArray()) {
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) walk(v[i], at + "/" + std::to_string(i));
    } else {
      leaves.push_back(at);
    }
  };
  walk(file, "");
  ASSERT_FALSE(leaves.empty());
  const auto text = [](const rapidjson::Value& v) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    v.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
  };
  for (const std::string& at : leaves) {
    SCOPED_TRACE(at);
    rapidjson::Document changed;
    changed.CopyFrom(file, changed.GetAllocator());
    rapidjson::Value& leaf = *rapidjson::Pointer(at.c_str()).Get(changed);
    // Another value of the same kind; a protected text becomes a plain one,
    // as older files hold them.
    if (leaf.IsString()) {
      const std::string value = DataProtection::isProtected(leaf.GetString()) ? "plain" : leaf.GetString() + std::string("+");
      leaf.SetString(value.data(), static_cast<rapidjson::SizeType>(value.size()), changed.GetAllocator());
    }
    else if (leaf.IsBool())
      leaf.SetBool(!leaf.GetBool());
    else if (leaf.IsUint())
      leaf.SetUint(leaf.GetUint() == 4294967295u ? 1 : leaf.GetUint() + 1);
    else
      leaf.SetInt(leaf.GetInt() + 1);
    qrv_test::ScopedCapture log(Log::WRN);
    const Preferences read = Preferences::fromJson(text(changed));
    EXPECT_EQ(log->messages(), std::vector<std::string>{});
    EXPECT_NE(read, base) << "the key is not read";
    rapidjson::Document saved;
    Preferences::toValue(saved, read);
    const rapidjson::Value& again = *rapidjson::Pointer(at.c_str()).Get(saved);
    if (again.IsString() && DataProtection::isProtected(again.GetString()))
      EXPECT_STREQ(leaf.GetString(), "plain");
    else
      EXPECT_EQ(again, leaf) << "the key is not written back: " << text(again);
    EXPECT_EQ(Preferences::fromJson(text(saved)), read);
  }
}

// A key left beside the data folder by an earlier version moves into it on
// first use, and what it protected still opens.
TEST_F(PreferencesSave, AKeyAtTheOldPlaceMovesIntoTheDataFolder) {
  {
    PreferencesController controller;
    controller.preferences = qrv_test::everyFieldSet();
    controller.save();
  }
  fs::rename(keyFile(), oldKeyFile());

  EXPECT_EQ(Preferences::fromJson(readFile(file())), qrv_test::everyFieldSet());
  EXPECT_TRUE(fs::exists(keyFile()));
  EXPECT_FALSE(fs::exists(oldKeyFile()));

  // A key already in place wins; the old file is left alone.
  writeFile(oldKeyFile(), std::string(32, 'o'));
  EXPECT_EQ(Preferences::fromJson(readFile(file())), qrv_test::everyFieldSet());
  EXPECT_TRUE(fs::exists(oldKeyFile()));
}

TEST_F(PreferencesSave, FirstStartAndUnknownKeys) {
  PreferencesController controller;
  controller.preferences = Preferences::fromJson("");  // no file yet
  controller.save();
  EXPECT_EQ(Preferences::fromJson(readFile(file())), Preferences());
  EXPECT_FALSE(fs::exists(keyFile()));  // nothing secret to protect yet

  writeFile(file(), R"({"general":{"name":"n","shoe_size":44},"viewer":{"mode":"AS"},
                        "viewer":{"mode":"GV"},"future_section":{}})");
  controller.preferences = Preferences::fromJson(readFile(file()));
  controller.save();
  const std::string bytes = readFile(file());
  EXPECT_EQ(bytes.find("shoe_size"), std::string::npos);
  EXPECT_EQ(bytes.find("future_section"), std::string::npos);
  EXPECT_EQ(bytes.find("\"viewer\""), bytes.rfind("\"viewer\""));
  EXPECT_EQ(stored("viewer", "mode"), "AS");
  EXPECT_FALSE(fs::exists(file().string() + ".rejected"));  // that file was not rejected
}

TEST_F(PreferencesSave, PlainValuesOfOlderFilesAreReadAndThenProtected) {
  writeFile(file(), R"({"identity":{"access_token":"AT-secret-access-0001",
                         "refresh_token":"RT-secret-refresh-0002","ws_token":"WS-secret-ws-0003"},
                        "presence":{"password":"PW-secret-chat-0004"},
                        "connection":{"proxy_pass":"PP-secret-proxy-0005"}})");
  PreferencesController controller;
  controller.preferences = Preferences::fromJson(readFile(file()));
  EXPECT_EQ(controller.preferences.identity.access_token, kSecrets[0]);
  EXPECT_EQ(controller.preferences.connection.proxy_pass, kSecrets[4]);
  const Preferences before = controller.preferences;

  controller.save();
  const std::string bytes = readFile(file());
  for (const char* secret : kSecrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  EXPECT_EQ(Preferences::fromJson(bytes), before);
  // Two saves without a change read back alike (the nonces differ).
  controller.save();
  EXPECT_NE(readFile(file()), bytes);
  EXPECT_EQ(Preferences::fromJson(readFile(file())), before);
}

TEST_F(PreferencesSave, ValuesThatCannotBeDecryptedReadAsEmpty) {
  PreferencesController controller;
  controller.preferences = qrv_test::everyFieldSet();
  controller.save();
  const std::string bytes = readFile(file());

  struct Row {
    const char* label;
    std::function<void()> damage;
  };
  const Row rows[] = {
      {"key of another account", [&] { writeFile(keyFile(), std::string(32, 'k')); }},
      {"no key", [&] { fs::remove(keyFile()); }},
      {"ciphertext moved to another field",
       [&] {
         // Only the Base64 texts: the marker's control character is escaped
         // in the file.
         const size_t marker = DataProtection::kMarker.size();
         const std::string refresh = stored("identity", "refresh_token").substr(marker);
         const std::string access = stored("identity", "access_token").substr(marker);
         std::string swapped = readFile(file());
         swapped.replace(swapped.find(access), access.size(), refresh);
         writeFile(file(), swapped);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    controller.preferences = qrv_test::everyFieldSet();
    controller.save();
    row.damage();
    qrv_test::ScopedCapture log(Log::WRN);
    const Preferences read = Preferences::fromJson(readFile(file()));
    EXPECT_EQ(read.identity.access_token, "");
    EXPECT_EQ(read.identity.subscription_id, "sub-9");  // the rest is read as usual
    EXPECT_EQ(read.general, qrv_test::everyFieldSet().general);
    EXPECT_TRUE(log->contains(
        "Config protected value \"access_token\" of \"identity\" cannot be decrypted; it reads "
        "as empty"));
  }

  // A damaged key file is replaced at the next save, which protects again.
  writeFile(keyFile(), "short");
  controller.preferences = qrv_test::everyFieldSet();
  controller.save();
  EXPECT_EQ(fs::file_size(keyFile()), 32u);
  EXPECT_EQ(Preferences::fromJson(readFile(file())), qrv_test::everyFieldSet());
}

TEST_F(PreferencesSave, FailuresKeepTheRecordAndTheOldFile) {
  qrv_test::ScopedCapture log(Log::WRN);
  PreferencesController controller;
  controller.preferences.general.name = "first";
  controller.save();
  const std::string first = readFile(file());

  // A file the user made read-only.
  ::chmod(file().c_str(), 0444);
  controller.preferences.general.name = "second";
  controller.save();
  EXPECT_TRUE(log->contains("Failed to save preferences !"));
  EXPECT_EQ(readFile(file()), first);
  EXPECT_EQ(controller.preferences.general.name, "second");
  ::chmod(file().c_str(), 0644);
  controller.save();
  EXPECT_EQ(Preferences::fromJson(readFile(file())).general.name, "second");

  // A data folder that cannot be made.
  writeFile(root / "blocker", "x");
  ::setenv("XDG_DATA_HOME", (root / "blocker" / "data").c_str(), 1);
  const size_t before = log->messages().size();
  controller.save();
  const std::vector<std::string> lines = log->messages();
  ASSERT_EQ(lines.size(), before + 2);
  EXPECT_EQ(lines[before], "Error creating folder " + (root / "blocker/data/QRV").string());
  EXPECT_EQ(lines[before + 1], "Failed to save preferences !");

  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(folder()))
    EXPECT_EQ(entry.path().filename(), "QRV.json");
}

TEST_F(PreferencesSave, RejectedFilesAreKeptBesideIt) {
  const std::string damaged = "{\"general\":{\"name\":\"half a fi";
  writeFile(file(), damaged);
  PreferencesController controller;
  controller.preferences = Preferences::fromJson(readFile(file()));
  EXPECT_EQ(controller.preferences, Preferences());
  controller.save();
  EXPECT_EQ(readFile(file().string() + ".rejected"), damaged);
  EXPECT_EQ(Preferences::fromJson(readFile(file())), Preferences());

  // A second rejected file does not replace the first one kept.
  const std::string wrongType = R"({"audio":{"speakers_volume":-5}})";
  writeFile(file(), wrongType);
  controller.save();
  EXPECT_EQ(readFile(file().string() + ".rejected"), damaged);
  EXPECT_EQ(readFile(folder() / "QRV.json_2.rejected"), wrongType);
}

// What the reader could not take whole is kept beside the new file with the
// reason, and what it could read is saved: a section of the wrong type, a
// folder or a FIFO where the file belongs.
TEST_F(PreferencesSave, FilesReadInPartOrNotAtAllAreKeptWithTheReason) {
  const std::string partly = R"({"audio":[1,2],"general":{"name":"kept"}})";
  struct Row {
    const char* label;
    std::function<void()> make;
    std::string reason;
    std::string name;  // the name read before the save
  };
  const Row rows[] = {
      {"a section of the wrong type", [&] { writeFile(file(), partly); }, "\"audio\" is wrong type", "kept"},
      {"a folder", [&] { fs::create_directories(file() / "inside"); }, "a folder, not a file", ""},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, "a FIFO, not a regular file", ""},
  };
  const fs::path kept = file().string() + ".rejected";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs::create_directories(folder());
    fs::remove_all(file());
    fs::remove_all(kept);
    row.make();
    qrv_test::ScopedCapture log(Log::WRN);
    PreferencesController controller;
    controller.preferences = Preferences::fromJson(PlatformLinux::readPreferences());
    EXPECT_EQ(controller.preferences.general.name, row.name);
    controller.save();
    EXPECT_TRUE(log->contains("[preferences] the rejected preferences file is kept as " + kept.string() + " (" +
                              row.reason + ")"))
        << ::testing::PrintToString(log->messages());
    EXPECT_TRUE(fs::is_regular_file(file()));
    EXPECT_EQ(Preferences::fromJson(readFile(file())).general.name, row.name);
  }
  EXPECT_EQ(::access(kept.c_str(), F_OK), 0);
  fs::remove_all(kept);
  writeFile(file(), partly);
  PreferencesController controller;
  controller.save();
  EXPECT_EQ(readFile(kept), partly) << "the bytes of the file are kept";
}

// A process killed at any point of a save loop leaves a whole file, at least
// as new as the last save that had returned. The saver reports each finished
// save through a pipe; from the pace of those reports each round places its
// kill at another fraction of the save in progress, so the kills cover the
// whole of a save, and no round goes unchecked.
TEST_F(PreferencesSave, KilledDuringSavesLeavesAWholeFile) {
  constexpr int kRounds = 16;
  int checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(done[0]);
      PreferencesController controller;
      controller.preferences = qrv_test::everyFieldSet();
      for (uint32_t i = 0;; ++i) {
        controller.preferences.postmeeting_popup.last_survey_runs = i;
        controller.preferences.meetingId.history.assign(i % 50, std::string(200, 'h'));
        controller.save();
        const uint32_t saved = i;
        if (::write(done[1], &saved, sizeof saved) != sizeof saved) ::_exit(1);
      }
    }
    ::close(done[1]);
    // A few finished saves give the pace (varying history sizes included).
    constexpr uint32_t kPaceSaves = 6;
    uint32_t lastSaved = 0;
    std::chrono::steady_clock::time_point first, last;
    for (uint32_t reports = 0; reports < kPaceSaves;) {
      uint32_t saved = 0;
      const ssize_t n = ::read(done[0], &saved, sizeof saved);
      if (n == -1 && errno == EINTR) continue;
      ASSERT_EQ(n, static_cast<ssize_t>(sizeof saved));  // pipe writes this small are whole
      last = std::chrono::steady_clock::now();
      if (reports == 0) first = last;
      lastSaved = saved;
      ++reports;
    }
    const auto pace = (last - first) / (kPaceSaves - 1);
    std::this_thread::sleep_until(last + pace * round / kRounds);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(done[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    qrv_test::ScopedCapture log(Log::WRN);
    const Preferences read = Preferences::fromJson(readFile(file()));
    EXPECT_TRUE(log->messages().empty()) << log->messages().front();
    EXPECT_EQ(read.identity, qrv_test::everyFieldSet().identity);
    const uint32_t runs = read.postmeeting_popup.last_survey_runs;
    EXPECT_GE(runs, lastSaved);
    EXPECT_EQ(read.meetingId.history.size(), runs % 50);  // one save's record, not a mix
    ++checked;
  }
  EXPECT_EQ(checked, kRounds);
}

}  // namespace
