/*
 * Exercises the root script object the way a page does, by property and method name through the
 * binding layer. Each test gets a new root; its child objects are fetched as properties and then
 * called themselves. The root's folders and store links come from process-wide sources that a test
 * may install, so these are cleared after every test. Files are named by tokens, and the tests for
 * uploads, background pictures and file sizes check that a plain path is refused. The remaining
 * tests cover object lifetime, logging and generated identifiers.
 */
#include "om/scriptom/ScriptOM.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"
#include "ui/engine/FileTokens.h"

namespace script_om_test {

// A root as the UI host holds it: one reference of its own.
class ScriptOMTest : public ::testing::Test {
 protected:
  // The sources are global, not part of the root. Without this reset, the folders and links
  // installed by one test would show up in the next.
  void TearDown() override { OM::setScriptOMSources({}); }

  uie::AssetHolder<ScriptOM> root{new ScriptOM};
};

// Pairs each property name on the root with the class name its passport must carry. A new
// top-level object needs a row here, and a branch in the test below if it has no "getState" that
// answers undefined.
const char* const kTopLevel[][2] = {
    {"screen", "Screen"},
    {"meeting", "Meeting"},
    {"chats", "Chats"},
    {"settings", "Settings"},
    {"audioDevices", "AudioDevices"},
    {"videoDevices", "VideoDevices"},
    {"virtualBackground", "VirtualBackground"},
    {"reportIssue", "ReportIssue"},
    {"phone", "Phone"},
    {"contacts", "Contacts"},
    {"i18n", "I18n"},
    {"checkConnection", "CheckConnection"},
    {"account", "Account"},
};

TEST_F(ScriptOMTest, EachTopLevelObjectIsMadeOnceAndAnswersNeutrally) {
  // Collects the address of each object. A final size equal to the table's length shows that no
  // two properties share one object.
  std::set<uie::som_asset_t*> distinct;
  for (const auto& [property, className] : kTopLevel) {
    SCOPED_TRACE(property);
    const uie::Value first = uie::getProperty(root.get(), property);
    const uie::Value second = uie::getProperty(root.get(), property);
    ASSERT_TRUE(first.isAsset());
    // Two reads must give the same address, so state a page sets through one read is there on the
    // next.
    EXPECT_EQ(first.assetValue(), second.assetValue());
    EXPECT_EQ(uie::assetPassport(first.assetValue())->name, uie::atom(className));
    // The language, account, chats and contacts objects have real members
    // and no neutral "getState"; without their controllers the chats and
    // contacts objects list nothing.
    if (std::string(property) == "chats") {
      EXPECT_EQ(uie::toJson(uie::callMethod(first.assetValue(), "recentChats", {})), "[]");
      EXPECT_EQ(uie::getProperty(first.assetValue(), "unreadChatsCount").intReading(), 0);
    } else if (std::string(property) == "contacts") {
      EXPECT_EQ(uie::toJson(uie::callMethod(first.assetValue(), "all", {uie::Value(true), uie::Value(false)})), "[]");
    } else if (std::string(property) != "i18n" && std::string(property) != "account") {
      EXPECT_TRUE(uie::callMethod(first.assetValue(), "getState", {}).isUndefined());
    }
    distinct.insert(first.assetValue());
  }
  EXPECT_EQ(distinct.size(), std::size(kTopLevel));
}

// The account object without an account controller, and the upload's rule:
// only a file a dialog of this run gave the page.
TEST_F(ScriptOMTest, TheAccountObjectUploadsOnlyAChosenFile) {
  // No account controller is set up, so the two properties below show the defaults: both read
  // false rather than undefined.
  const uie::Value account = uie::getProperty(root.get(), "account");
  ASSERT_TRUE(account.isAsset());
  EXPECT_EQ(uie::getProperty(account.assetValue(), "presenceEnabled"), uie::Value(false));
  EXPECT_EQ(uie::getProperty(account.assetValue(), "contactsVisible"), uie::Value(false));  // the main brand

  // Builds the map a page hands to uploadFile. Only the path varies between rows, so a refusal can
  // come only from it.
  auto upload = [&](const uie::Value& path) {
    uie::Value file = uie::Value::map();
    file.set("path", path);
    file.set("type", uie::Value("document"));
    return uie::callMethod(account.assetValue(), "uploadFile", {file});
  };
  // Asking for a token stands in for the user picking the file in a dialog. The table then offers
  // this same path once as plain text and once as the token, and only the token is accepted.
  const std::string chosen = uie::files::tokenFor("/tmp/chosen-by-the-user.txt");
  const struct {
    const char* label;
    uie::Value path;
    bool refused;
  } rows[] = {
      {"a readable path", uie::Value("/etc/passwd"), true},
      {"a token's path spelled out", uie::Value("/tmp/chosen-by-the-user.txt"), true},
      {"no path", uie::Value(), true},
      {"a number", uie::Value(int32_t{7}), true},
      {"a dialog's token", uie::Value(chosen), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const uie::Value result = upload(row.path);
    // A refusal comes back as an error value with a fixed text that the page can read; an accepted
    // upload answers undefined.
    EXPECT_EQ(result.isError(), row.refused);
    if (row.refused) EXPECT_EQ(result.toUtf8(), "not a file the user chose");
    else EXPECT_TRUE(result.isUndefined());
  }
}

// A background picture of the user's own, too, comes only from a file a
// dialog of this run gave the page.
TEST_F(ScriptOMTest, TheBackgroundObjectAddsOnlyAChosenPicture) {
  const uie::Value backgrounds = uie::getProperty(root.get(), "virtualBackground");
  ASSERT_TRUE(backgrounds.isAsset());
  // As with uploads, the token is what counts: the same picture path written out must be refused.
  const std::string chosen = uie::files::tokenFor("/tmp/chosen-picture.png");
  const struct {
    const char* label;
    std::string file;
    bool refused;
  } rows[] = {
      {"a readable path", "/etc/passwd", true},
      {"a token's path spelled out", "/tmp/chosen-picture.png", true},
      {"nothing", "", true},
      {"a dialog's token", chosen, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const uie::Value result =
        uie::callMethod(backgrounds.assetValue(), "addCustomVirtualBackground", {uie::Value(row.file)});
    // For the token row only the absence of an error is checked, not what the call returns.
    EXPECT_EQ(result.isError(), row.refused);
    if (row.refused) EXPECT_EQ(result.toUtf8(), "not a file the user chose");
  }
}

TEST_F(ScriptOMTest, ANewRootMakesNewObjects) {
  // This value keeps the first object alive while the new root makes its own. Were it freed, the
  // new object could land on the same address and the comparison would fail by chance.
  const uie::Value before = uie::getProperty(root.get(), "screen");
  root.reset(new ScriptOM);
  const uie::Value after = uie::getProperty(root.get(), "screen");
  EXPECT_NE(before.assetValue(), after.assetValue());
}

TEST_F(ScriptOMTest, AnObjectAScriptStillHoldsOutlivesTheRoot) {
  uie::Value screen = uie::getProperty(root.get(), "screen");
  // Drops the root while the script's value is still in use. The child must not rely on the root
  // to answer.
  root.reset(nullptr);
  // Only the script's value holds it now, and it still answers.
  EXPECT_TRUE(uie::callMethod(screen.assetValue(), "getState", {}).isUndefined());
  // The call returns the count after adding: one reference held by the value plus the one just
  // taken makes 2. The release below gives that one back, leaving the value as sole owner.
  EXPECT_EQ(uie::assetAddRef(screen.assetValue()), 2);
  uie::assetRelease(screen.assetValue());
}

TEST_F(ScriptOMTest, ConstructionAndDestructionAreLoggedAtEventLevel) {
  // The capture must start before the object is made, or the constructor's line is missed. The
  // fixture's own root was built earlier, so its constructor line is not recorded.
  qrv_test::ScopedCapture capture;
  auto* raw = new ScriptOM;
  // Takes the first reference by hand, so that the release below is the last one and destroys the
  // object.
  raw->asset_add_ref();
  char address[32];
  // The address is written out while the object still exists, in the same %p form as the log
  // messages. It separates this object's lines from those of other roots.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(raw));
  raw->asset_release();

  int found = 0;
  for (const auto& e : capture->entries()) {
    if (e.message == std::string("[om] ScriptOM ctor: ") + address ||
        e.message == std::string("[om] ScriptOM dtor: ") + address) {
      EXPECT_EQ(e.level, 0x10u) << e.message;
      ++found;
    }
  }
  // One constructor line and one destructor line; a missing or repeated line changes the count.
  EXPECT_EQ(found, 2);
}

TEST_F(ScriptOMTest, NamesAndFixedMaps) {
  EXPECT_EQ(uie::getProperty(root.get(), "appName").toUtf8(), "Quorvane");
  EXPECT_EQ(uie::getProperty(root.get(), "appTag").toUtf8(), "qrv");

  // Before the folders are prepared: empty paths, not ready, keys in order.
  EXPECT_EQ(uie::getProperty(root.get(), "appPaths").toUtf8(),
            R"({"downloads":"","avatars":"","voicemails":"","resources":"","ringtones":"",)"
            R"("attachments":"","ready":false})");

  // The root already exists when the sources are installed, yet the reads below see them. The root
  // therefore asks the sources when a property is read, not when it is built.
  OM::ScriptOMSources s;
  s.appPaths = [] {
    return OM::AppFolders{"/d", "/a", "/v", "/r", "/t", "/\xC3\xA9", true};
  };
  s.appStoreUrl = [] { return std::string("https://apps.example/qrv"); };
  s.googlePlayUrl = [] { return std::string("https://play.example/qrv"); };
  OM::setScriptOMSources(s);

  const uie::Value paths = uie::getProperty(root.get(), "appPaths");
  // The folder was given as the UTF-8 bytes C3 A9, and the script must see the single character
  // U+00E9. Passing the bytes through one by one would give two characters.
  EXPECT_EQ(paths.getOr("attachments").text(), u"/\u00E9");
  EXPECT_TRUE(paths.getOr("ready").boolValue());
  EXPECT_EQ(uie::getProperty(root.get(), "url").toUtf8(),
            R"({"app_store":"https://apps.example/qrv","google_play":"https://play.example/qrv"})");
}

// The answer does not depend on the type's spelling or on whether it is a known one, and a call
// with no argument at all is accepted too.
TEST_F(ScriptOMTest, FetchDataAnswersUndefinedForEveryRequest) {
  for (const char* type : {"avatar", "Avatar", "attachment", "", "other"}) {
    uie::Value rq = uie::Value::map();
    rq.set("type_id", uie::Value(type));
    rq.set("object_id", uie::Value("abc"));
    EXPECT_TRUE(uie::callMethod(root.get(), "fetchData", {rq}).isUndefined()) << type;
  }
  EXPECT_TRUE(uie::callMethod(root.get(), "fetchData", {}).isUndefined());
}

TEST_F(ScriptOMTest, GeneratedGUIDsAreRandomVersionFour) {
  const std::string a = uie::callMethod(root.get(), "generateGUID", {}).toUtf8();
  const std::string b = uie::callMethod(root.get(), "generateGUID", {}).toUtf8();
  EXPECT_NE(a, b);
  for (const std::string& g : {a, b}) {
    // 32 hex digits in groups of 8, 4, 4, 4 and 12, plus four hyphens, make 36 characters.
    ASSERT_EQ(g.size(), 36u) << g;
    // The third group starts at index 14 (8+1+4+1) and its first digit is the version.
    EXPECT_EQ(g[14], '4') << g;
    // Index 19 opens the fourth group. Its top two bits are fixed at binary 10, which leaves the
    // digits 8, 9, a and b.
    EXPECT_NE(std::string("89ab").find(g[19]), std::string::npos) << g;
    for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(g[i], '-') << g;
    EXPECT_EQ(g.find_first_not_of("0123456789abcdef-"), std::string::npos) << g;
  }
}

TEST_F(ScriptOMTest, FileSizes) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("qrv-scriptom-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto empty = dir / "empty";
  const auto large = dir / "large";
  std::ofstream(empty).close();
  std::ofstream(large).close();
  // Sparse: takes no disk space.
  std::filesystem::resize_file(large, 3'000'000'000ull);

  // Files are named by the tokens of the user's choice, never by paths.
  auto sizeOf = [&](const std::filesystem::path& p) {
    return uie::callMethod(root.get(), "getFileSize", {uie::Value(uie::files::tokenFor(p.string()))});
  };
  EXPECT_EQ(sizeOf(empty).intReading(), 0);
  // 3,000,000,000 is above 2,147,483,647, the largest signed 32-bit integer. The script gets -1
  // for such a size, not a wrapped number.
  EXPECT_EQ(sizeOf(large).intReading(), -1);

  // A missing file: the script sees the file system's error text, and the
  // root stays usable.
  const uie::Value missing = sizeOf(dir / "none");
  // A token can be made for a path that does not exist, so the failure appears only when the size
  // is read.
  ASSERT_TRUE(missing.isError());
  EXPECT_NE(missing.toUtf8().find("No such file or directory"), std::string::npos)
      << missing.toUtf8();

  // A path, a made-up token or another kind of value names no file.
  for (const uie::Value& v : {uie::Value(empty.string()), uie::Value("/etc/shadow"),
                              uie::Value("qrv-file:00000000000000000000000000000000"),
                              uie::Value(12345), uie::Value()}) {
    // The first row is the path of a file that exists and whose token worked above, so the refusal
    // is about how the file is named, not whether it can be read.
    const uie::Value refused = uie::callMethod(root.get(), "getFileSize", {v});
    ASSERT_TRUE(refused.isError()) << v.toUtf8();
    EXPECT_EQ(refused.toUtf8(), "not a file the user chose");
  }
  // A plain property read after all the errors shows that they left the root working.
  EXPECT_EQ(uie::getProperty(root.get(), "appTag").toUtf8(), "qrv");

  std::filesystem::remove_all(dir);
}

}  // namespace script_om_test
