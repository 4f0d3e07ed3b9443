/*
 * Tests the update client from its small checks up to whole downloads: file names, digests, the
 * add-on's installed state, installer launches and changelogs. In the download tests a request
 * starts on the test thread, and runUntil waits there until the signal handlers have filled the
 * fixture's counters and lists. The fake platform records launches, so a verdict is read from its
 * list, the closes and failures counters and the files left in the folder. Tables run several
 * cases against one fixture, so state kept from the previous case has to be cleared before the
 * next launch or load.
 */
#include "update/Installer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "UpdateTestSupport.h"
#include "application/MessageWindow.h"
#include "localservice/LocalServiceTest.h"
#include "update/Changelog.h"
#include "update/WebConfig.h"

namespace installer_test {

namespace fs = std::filesystem;
using Update::Installer;
using LaunchParameters = Update::Platform::Installer::LaunchParameters;

using update_test::hasLine;
using update_test::readAll;
using update_test::writeAll;
using FakePlatform = update_test::RecordingInstaller;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(InstallerNames, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"setup.bin", true}, {"", false}, {".", false}, {"..", false}, {"../x", false},
               {"a/b", false},      {"/abs", false}, {"..x", true}};
  // Only the exact names "." and ".." are refused for their dots, so "..x" passes; a slash
  // anywhere fails the name.
  for (const Case& c : cases) EXPECT_EQ(Update::isPlainFileName(c.name), c.plain) << c.name;

  // A bad installer name doesn't fail the parse. The name alone is blanked, and the other fields
  // of the same add-on entry, such as its hashes, are kept.
  Update::WebConfig::Data data;
  ASSERT_TRUE(Update::WebConfig::parse(
      R"({"package": {"installer": "../evil"}, "addons": [{"id": "video_effects", "installer": "a/b",
          "hash": "0123", "images_hash": "4567"}]})",
      data));
  EXPECT_EQ(data.package.installer, "");
  EXPECT_EQ(data.addons.at(0).installer, "");
  EXPECT_EQ(data.addons.at(0).hash, "0123");
  EXPECT_EQ(data.addons.at(0).images_hash, "4567");
}

TEST(InstallerDigest, Md5OfFile) {
  const fs::path dir = fs::temp_directory_path() / ("qrv-md5-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  writeAll(dir / "abc", "abc");
  EXPECT_EQ(Update::md5OfFile(dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  // A missing file gives the MD5 of empty input instead of an error, so the digest alone can't
  // tell a missing file from an empty one.
  EXPECT_EQ(Update::md5OfFile(dir / "missing"), "d41d8cd98f00b204e9800998ecf8427e");
  fs::remove_all(dir);
}

TEST(AddonInstalled, RecordedVersionAndProgram) {
  const fs::path dir = fs::temp_directory_path() / ("qrv-addon-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  struct Case {
    const char* label;
    const char* version;
    bool program;
    bool installed;
  } cases[] = {{"no version", "", true, false},
               {"zero version", "0.0.0", true, false},
               {"no program", "1.2.3", false, false},
               {"an unparsable version", "x.y", true, false},
               {"both", "1.2.3", true, true}};
  for (const Case& c : cases) {
    // Starts from an empty folder; a bg_mask left by the case before would make "no program" count
    // as installed.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (c.program) writeAll(dir / "bg_mask", "x");
    // The null first argument is enough here because isInstalled needs just the folder and the
    // recorded version, not a download.
    auto addon = std::make_shared<Update::AddonInstaller>(nullptr, std::make_shared<FakePlatform>());
    addon->addonFolder = dir;
    const std::string version = c.version;
    addon->installedVersion = [version] { return version; };
    // Both halves must hold: a bg_mask file in the folder and a version that parses and isn't
    // 0.0.0. "1.2.3" without the file fails, and so does "x.y" with it.
    EXPECT_EQ(addon->isInstalled(), c.installed) << c.label;
  }
  fs::remove_all(dir);
}

// Whole downloads: this thread is the UI thread, the requests run on a
// worker, the local service serves the files.
class InstallerDownload : public update_test::UpdateServiceTest {
 protected:
  void SetUp() override {
    UpdateServiceTest::SetUp();
    makeFolder("qrv-installer-");
    platform = std::make_shared<FakePlatform>();
    installer = std::make_shared<Installer>(worker.loop(), platform);
    // Counts the requests to close the application instead of acting on them, so a test can check
    // that a launch asks exactly once.
    installer->closeApplication = [this] { ++closes; };
    installer->launchFailed.connect([this] { ++failures; });
    installer->downloadFinished.connect([this](bool ok) { downloads.push_back(ok); });
  }
  void TearDown() override {
    // The installer's handlers write to this fixture, so the fixture drops its reference before
    // the base class takes down what the downloads use.
    installer.reset();
    UpdateServiceTest::TearDown();
  }

  // Serves content at /updates/<name>; answers its MD5.
  std::string serve(const std::string& name, const std::string& content, int slowMs = 0) {
    // The content goes into the JSON text unescaped, so it must not hold quotes, backslashes or
    // control characters.
    return serveFile(name, R"("text": ")" + content + R"(", "slow_ms": )" + std::to_string(slowMs));
  }
  std::string url(const std::string& name) { return service.configUrl() + "/updates/" + name; }

  qrv_test::Worker worker;
  std::shared_ptr<FakePlatform> platform;
  std::shared_ptr<Installer> installer;
  int closes = 0;
  int failures = 0;
  // One entry for each downloadFinished signal, in order. Comparing the whole vector checks the
  // number of reports as well as their results.
  std::vector<bool> downloads;
};

TEST_F(InstallerDownload, TwoLoadsMakeOneDownload) {
  const std::string content(3000, 'a');
  serve("setup.bin", content);
  qrv_test::ScopedCapture log;
  installer->load(url("setup.bin"), folder, "setup.bin");
  installer->load(url("other.bin"), folder, "other.bin");  // running: only logged
  // The flag is already set when load returns, before any waiting; that is what lets the second
  // call see a running download.
  EXPECT_TRUE(installer->loading);
  ASSERT_TRUE(runUntil([&] { return !downloads.empty(); }));
  EXPECT_EQ(downloads, std::vector<bool>{true});
  EXPECT_EQ(readAll(folder / "setup.bin"), content);
  EXPECT_FALSE(fs::exists(folder / "other.bin"));
  EXPECT_DOUBLE_EQ(installer->progressFraction, 1);
  // The dropped request still leaves its log line, though its file never appears in the folder.
  EXPECT_TRUE(log->contains("[installer] load " + url("other.bin")));
}

TEST_F(InstallerDownload, LaunchVerdicts) {
  const std::string good = "the installer";
  const std::string goodMd5 = serve("setup.bin", good);
  serve("damaged.bin", "not the installer");
  installer->trustedHost = "127.0.0.1";  // trusted, yet not over https
  // What lies in the folder before the launch: nothing, the content that matches goodMd5, or other
  // bytes under the same name.
  enum Present { kNone, kGood, kDamaged };
  struct Case {
    const char* label;
    Present present;
    const char* file;  // on the server
    // An empty digest means none was given. The file can then not be verified, and over plain http
    // the launch is refused even though the host matches trustedHost.
    std::string md5;
    bool withUrl;
    bool launched;
    // An empty string skips the log check for that case.
    const char* log;  // a line that starts so
  } cases[] = {
      {"lower-case digest launches", kGood, "setup.bin", goodMd5, false, true, ""},
      {"upper-case digest fails", kGood, "setup.bin", upper(goodMd5), false, false,
       "[installer] Invalid MD5 hash - given: "},
      {"missing file is downloaded, then launched", kNone, "setup.bin", goodMd5, true, true, ""},
      {"damaged file is fetched again and launched", kDamaged, "setup.bin", goodMd5, true, true, ""},
      {"damaged download is refused", kNone, "damaged.bin", goodMd5, true, false,
       "[installer] Invalid MD5 hash - given: "},
      {"no digest over http is refused", kNone, "setup.bin", "", true, false, "[installer] Refused "},
      {"no digest, file present, no url", kGood, "setup.bin", "", false, false, "[installer] Refused "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Most cases use setup.bin, so the file of the case before must go first, or "missing file"
    // would find it present.
    fs::remove(folder / c.file);
    if (c.present == kGood) writeAll(folder / c.file, good);
    if (c.present == kDamaged) writeAll(folder / c.file, "damaged");
    platform->launches.clear();
    failures = closes = 0;
    downloads.clear();
    qrv_test::ScopedCapture log;
    // Without a URL the launch has to decide on the file already there. With one, a file that
    // fails its digest can be fetched again: "damaged" is replaced by the served content, which
    // matches goodMd5 and launches.
    LaunchParameters p{c.withUrl ? url(c.file) : "", folder, c.file, {"-u 10"}, c.md5, false};
    installer->launch(p);
    // Waits on launching and not on downloads, because the cases without a URL may end with no
    // download reported at all.
    ASSERT_TRUE(runUntil([&] { return !installer->launching; }));
    // The flag must be set anew by each launch: the first case leaves it true, and the second,
    // with the upper-case digest, expects false.
    EXPECT_EQ(installer->launched, c.launched);
    EXPECT_EQ(platform->launches.size(), c.launched ? 1u : 0u);
    EXPECT_EQ(closes, c.launched ? 1 : 0);
    EXPECT_EQ(failures, c.launched ? 0 : 1);
    if (c.launched) {
      EXPECT_EQ(platform->launches[0].args, std::vector<std::string>{"-u 10"});
      EXPECT_EQ(readAll(folder / c.file), good);
    }
    if (*c.log) {
      EXPECT_TRUE(hasLine(log, c.log));
    }
    // Deletion is checked just for files that failed a given digest. A refusal for want of a
    // digest says nothing here about the file.
    if (!c.md5.empty() && !c.launched) {
      EXPECT_FALSE(fs::exists(folder / c.file)) << "a file that fails its digest is deleted";
      EXPECT_TRUE(hasLine(log, "[installer] Invalid MD5 hash - given: " + c.md5 + " actual: "));
    }
  }
}

// A failed transfer is reported through downloadFinished(false) alone. launchFailed stays silent,
// unlike after a digest mismatch, so a listener that needs both outcomes must connect to both
// signals.
TEST_F(InstallerDownload, FailuresOfTheDownloadDropTheLaunchSilently) {
  const std::string content(5000, 'c');
  const std::string md5 = serve("cut.bin", content);
  const auto port = Testing::LocalService::portOf(service.configUrl());
  struct Case {
    const char* label;
    const char* file;
    const char* fault;
  } cases[] = {{"404", "none.bin", ""},
               {"cut short", "cut.bin", R"({"path": "/updates/cut.bin", "fault": "drop_after", "bytes": 1000})"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The 404 case needs no fault, since none.bin is never served. The other breaks off after 1000
    // of the 5000 bytes.
    if (*c.fault) {
      ASSERT_EQ(service.admin(port, "POST", "/_admin/faults", c.fault).status, 200);
    }
    downloads.clear();
    installer->launch({url(c.file), folder, c.file, {}, md5, false});
    ASSERT_TRUE(runUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(downloads, std::vector<bool>{false});
    EXPECT_FALSE(installer->launching);
    // Zero also shows that the partial file never reached the digest check, because a mismatch
    // there would have raised launchFailed.
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(platform->launches.empty());
    // The bytes received before the cut must not stay behind under the final name.
    EXPECT_FALSE(fs::exists(folder / c.file));
    EXPECT_DOUBLE_EQ(installer->progressFraction, 0);
  }
}

TEST_F(InstallerDownload, CancelDeletesTheFileAndDropsTheLaunch) {
  // The size and the delay keep the transfer running long enough for cancel to land in the middle
  // of it.
  const std::string md5 = serve("slow.bin", std::string(40 * 1024, 's'), 50);
  writeAll(folder / "slow.bin", "stale");
  std::vector<uint64_t> seen;
  installer->progress.connect([&](uint64_t done, uint64_t) { seen.push_back(done); });
  installer->launch({url("slow.bin"), folder, "slow.bin", {}, md5, false});  // stale file: downloaded again
  // Waits for the first bytes to be reported, so that cancel meets a transfer in progress and not
  // one still to start.
  ASSERT_TRUE(runUntil([&] { return !seen.empty() && seen.back() > 0; }));
  installer->cancel();
  // Nothing is pumped between cancel and these checks: the file must be gone and the flags changed
  // by the time cancel returns.
  EXPECT_FALSE(fs::exists(folder / "slow.bin"));
  EXPECT_FALSE(installer->loading);
  EXPECT_FALSE(installer->launching);
  EXPECT_TRUE(installer->cancelled);
  // A download started afterwards is the only one reported.
  serve("next.bin", "n");
  installer->load(url("next.bin"), folder, "next.bin");
  ASSERT_TRUE(runUntil([&] { return !downloads.empty(); }));
  // A late report from the cancelled download would show up here as an extra entry.
  EXPECT_EQ(downloads, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(folder / "slow.bin"));
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(platform->launches.empty());
}

// A folder ending in /nc/get takes the language as a query; other folders get a file name, with
// the language left out for "en". A trailing slash defeats the match and isn't stripped, hence the
// double slash in the last case.
TEST(ChangelogUrl, FollowsTheFolderAndLanguage) {
  struct Case {
    const char* dir;
    const char* language;
    const char* url;
  } cases[] = {{"http://h/nc/get", "fr", "http://h/nc/get?changelog=fr"},
               {"http://h/notes", "en", "http://h/notes/changelog.txt"},
               {"http://h/notes", "de", "http://h/notes/changelog.de.txt"},
               {"http://h/nc/get/", "en", "http://h/nc/get//changelog.txt"}};
  for (const Case& c : cases) EXPECT_EQ(Update::Changelog::buildUrl(c.dir, c.language), c.url) << c.dir;
}

TEST(ChangelogSections, CutAtHeadings) {
  // The null argument is enough because the sections are cut from changelogText without a request.
  Update::Changelog changelog(nullptr);
  const std::string text = "#### Version 2.0\na\n#### Version 1.9\nb\n";
  struct Case {
    const char* label;
    std::string text;
    const char* version;
    // The section starts at the heading's own line feed and ends before the next heading. The rest
    // of the heading line is left out, so 3.1, which matches the earlier 3.10 heading, gives
    // "\nx\n" with no stray "0".
    std::string section;
    // Starts at the next heading. A version that isn't found gives the whole text, so someone on
    // an unlisted version is shown everything.
    std::string after;
  } cases[] = {
      {"first", text, "2.0", "\na\n", "#### Version 1.9\nb\n"},
      {"last runs to the end", text, "1.9", "\nb\n", ""},
      {"absent", text, "3.0", "", text},
      {"empty version", text, "", text, text},
      {"empty text", "", "2.0", "", ""},
      {"3.1 finds 3.10", "#### Version 3.10\nx\n#### Version 3.1\ny\n", "3.1", "\nx\n", "#### Version 3.1\ny\n"},
      {"heading without line feed", "#### Version 4.0", "4.0", "", ""},
  };
  for (const Case& c : cases) {
    changelog.changelogText = c.text;
    EXPECT_EQ(changelog.versionSection(c.version), c.section) << c.label;
    EXPECT_EQ(changelog.sectionsAfter(c.version), c.after) << c.label;
  }
}

TEST_F(InstallerDownload, ChangelogLoadsInEachFormAndCaches) {
  serve("changelog.txt", "english");
  serve("changelog.de.txt", "deutsch");
  // The query is part of the served name, matching the URL built for a folder ending in /nc/get.
  serve("nc/get?changelog=fr", "francais");
  auto changelog = std::make_shared<Update::Changelog>(worker.loop());
  std::vector<bool> loaded;
  changelog->loaded.connect([&](bool ok) { loaded.push_back(ok); });
  std::string preference = "de";
  // Captures by reference, so each case can change the preference without connecting a new
  // callback.
  changelog->preferredLanguage = [&] { return preference; };
  const fs::path cache = folder / "changelog.txt";
  struct Case {
    std::string dir;
    // An empty language falls back to the preferred one, and if that is empty too, to the English
    // file.
    const char* language;
    const char* preference;
    // The order of the cases matters: "it" has no file, and the failed load must leave the French
    // text of the case before in memory and in the cache.
    bool ok;
    const char* text;
  } cases[] = {{service.configUrl() + "/updates", "en", "", true, "english"},
               {service.configUrl() + "/updates", "", "de", true, "deutsch"},
               {service.configUrl() + "/updates", "", "", true, "english"},
               {service.configUrl() + "/updates/nc/get", "fr", "", true, "francais"},
               {service.configUrl() + "/updates", "it", "", false, "francais"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    preference = c.preference;
    loaded.clear();
    changelog->load(c.dir, c.language, cache);
    // Had this call been accepted, it would have asked for a language that isn't served and
    // spoiled the single result expected below.
    changelog->load(c.dir, "xx", cache);  // busy: dropped
    ASSERT_TRUE(runUntil([&] { return !loaded.empty(); }));
    EXPECT_EQ(loaded, std::vector<bool>{c.ok});
    EXPECT_EQ(changelog->changelogText, c.text);
    EXPECT_EQ(readAll(cache), c.text);
  }
}

}  // namespace installer_test
