/*
 * Packs archives in memory, opens them with Archive::open and checks that what went in comes out,
 * that damaged blocks are refused and that the application archive feeds resource loading. An
 * Archive reads from the block it was opened on, so that vector has to outlive it. The damage
 * tests patch raw bytes and so depend on the layout: node count at offset 4, 8-byte nodes from
 * offset 8, the item count after them, then the item table. Wildcard matching is tested here too,
 * without an archive.
 */
#include "ui/engine/Archive.h"

#include <random>

#include <gtest/gtest.h>
#include <lzf.h>

#include "ArchiveWriter.h"
#include "ui/engine/Host.h"
#include "ui/engine/Image.h"

namespace uie {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A small set that exercises both storage forms: text that compresses, noise
// that does not, an empty file, and names that share prefixes.
std::vector<pack::Entry> fixture() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<div class=\"row\">row " + std::to_string(i) + "</div>\n";
  // The fixed seed gives the same 3000 bytes on each run, so whether this entry compresses does
  // not vary between runs.
  std::vector<uint8_t> noise(3000);
  std::mt19937 rng(7);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  return {
      {"MainWindow.html", bytes("<html window-id=\"main\"></html>")},
      {"backend.js", bytes(text)},
      {"back.js", bytes("b")},
      {"images/noise.bin", noise},
      {"images/empty.txt", {}},
      {"meeting/lobby/lobby.html", bytes(text + "lobby")},
  };
}

// Takes the entries by value because the builder consumes them, while callers keep their own list
// to compare with. A failed build is reported here and gives an empty block, which Archive::open
// refuses, so the calling test stops at its own check.
std::vector<uint8_t> packed(std::vector<pack::Entry> entries) {
  std::string error;
  auto a = pack::buildArchive(std::move(entries), &error);
  EXPECT_TRUE(a) << error;
  return a ? *a : std::vector<uint8_t>{};
}

// Reads little-endian: the bytes 10 27 00 00 (hex) give 10000. The top byte is widened to uint32_t
// first, since as a promoted int a value of 0x80 or more would be shifted into the sign bit.
uint32_t u32At(const std::vector<uint8_t>& a, size_t at) {
  return a[at] | a[at + 1] << 8 | a[at + 2] << 16 | uint32_t(a[at + 3]) << 24;
}

void putU32At(std::vector<uint8_t>& a, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) a[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Little-endian two's complement: -2 is written as FE FF. Going through uint16_t keeps the sign
// out of the right shift.
void putI16At(std::vector<uint8_t>& a, size_t at, int16_t v) {
  a[at] = static_cast<uint8_t>(v);
  a[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}

TEST(Archive, EveryPageOfTheProgramReadsBackByteIdentical) {
  std::string error;
  auto entries = pack::collectDirectory(QRV_UI_SOURCE_DIR, &error);
  ASSERT_TRUE(entries) << error;
  // Without a lower bound, an empty or wrong directory would pass, as the loop below would have
  // nothing to compare.
  ASSERT_GE(entries->size(), 6u);
  const auto block = packed(*entries);
  auto archive = Archive::open(block, &error);
  ASSERT_TRUE(archive) << error;
  EXPECT_EQ(archive->itemCount(), entries->size());
  for (const auto& e : *entries) {
    const auto got = archive->read(e.name);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), e.data) << e.name;
  }
}

// What the program and the pages rely on finding in the archive: the window
// pages with their window ids, the root scripts every page imports and the
// fonts. Packed from the staged folder the build packs into the program.
TEST(Archive, HoldsTheWindowPagesAndTheRootScripts) {
  std::string error;
  auto entries = pack::collectDirectory(QRV_UI_STAGING_DIR, &error);
  ASSERT_TRUE(entries) << error;
  const auto block = packed(*entries);  // the archive reads from it
  auto archive = Archive::open(block, &error);
  ASSERT_TRUE(archive) << error;
  auto text = [&](const std::string& name) {
    const auto got = archive->read(name);
    return std::string(got.begin(), got.end());
  };
  const struct {
    const char* page;
    const char* windowId;  // nullptr: the page has none
  } pages[] = {
      {"MainWindow.html", "main"},
      {"ProxyWindow.html", "main-proxy"},
      {"report-issue/report-issue.htm", "report-issue"},
      {"phone/incoming-call-window/incoming-call-window.html", nullptr},
      {"meeting/dialpad/dialpad.htm", "inMeetingDialpad"},
      {"meeting/lobby/lobby.html", nullptr},
  };
  for (const auto& p : pages) {
    const std::string page = text(p.page);
    // Must stop the test here: for a page without a window id, the search below succeeds when
    // nothing is found, which an empty page would satisfy as well.
    ASSERT_FALSE(page.empty()) << p.page;
    if (p.windowId)
      EXPECT_NE(page.find(std::string("window-id=\"") + p.windowId + "\""), std::string::npos) << p.page;
    else
      EXPECT_EQ(page.find("window-id="), std::string::npos) << p.page;
  }
  for (const char* script : {"om.js", "backend.js", "body.js", "users.js", "i18n/hooks.js", "window/controller.js",
                             "libs/settings.js", "debug/ueh.js"})
    EXPECT_FALSE(text(script).empty()) << script;
  // Open Sans in three weights, each a TrueType file its style sheet names.
  const std::string fontSheet = text("fonts/open-sans.css");
  ASSERT_FALSE(fontSheet.empty());
  for (const char* face : {"OpenSans-Regular.ttf", "OpenSans-Semibold.ttf", "OpenSans-Bold.ttf"}) {
    const std::string font = text(std::string("fonts/") + face);
    ASSERT_GT(font.size(), 12u) << face;
    // The length is passed explicitly because the expected text starts with a zero byte; built
    // from the bare literal, the string would be empty.
    EXPECT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4)) << face;  // TrueType outlines
    EXPECT_NE(fontSheet.find(std::string("url(\"") + face + "\")"), std::string::npos) << face;
  }
  for (const char* image : {"ss-patterns/background.jpg", "ss-patterns/dots.png", "ss-patterns/text.png"}) {
    const auto bytes = archive->read(image);
    std::string why;
    const auto decoded = Image::decode(bytes, &why);
    ASSERT_TRUE(decoded) << image << ": " << why;
    EXPECT_GT(decoded->width(), 0u) << image;
  }
}

TEST(Archive, RoundTripOfBothStorageFormsWithCaseInsensitiveNames) {
  const auto entries = fixture();
  const auto block = packed(entries);
  auto archive = Archive::open(block);
  ASSERT_TRUE(archive);
  size_t compressed = 0, stored = 0;
  // An unpacked size of 0 marks an item kept as it is; any other value means compressed. The
  // repetitive backend.js and lobby.html should compress, the noise and the empty file should not.
  // The limits below are minimums, so the short items may go either way.
  for (const auto& it : archive->items()) (it.unpackedSize ? compressed : stored)++;
  EXPECT_GE(compressed, 2u);
  EXPECT_GE(stored, 2u);
  for (const auto& e : entries) {
    const auto got = archive->read(e.name);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()), e.data) << e.name;
  }
  EXPECT_EQ(archive->find(u"mainwindow.html"), archive->find(u"MAINWINDOW.HTML"));
  // The line above would also hold if both lookups failed with 0, so a real item number is
  // required too.
  EXPECT_NE(archive->find(u"mainwindow.html"), 0);
  // Near misses: "back" and "images" are only beginnings of stored names, while "backend.j" and
  // "backend.jsx" are one character short and one too long. A lookup that accepts a prefix fails
  // here.
  for (const char16_t* missing : {u"", u"back", u"backend.j", u"backend.jsx", u"images", u"zzz"})
    EXPECT_EQ(archive->find(missing), 0) << std::string(missing, missing + 0);
}

// Decompresses straight from the block with liblzf, so a mistake shared by the builder and
// Archive's own reading cannot cancel itself out.
TEST(Archive, LiblzfDecompressesWhatTheBuilderCompressed) {
  const auto entries = fixture();
  const auto block = packed(entries);
  auto archive = Archive::open(block);
  ASSERT_TRUE(archive);
  for (size_t k = 0; k < archive->items().size(); ++k) {
    const auto& it = archive->items()[k];
    if (it.unpackedSize == 0) continue;
    // The 16 spare bytes let a stream that unpacks to slightly more than the recorded size show
    // its true length; with an exact buffer lzf_decompress would just fail and return 0.
    std::vector<uint8_t> out(it.unpackedSize + 16);
    const unsigned n = lzf_decompress(block.data() + it.offset, it.storedSize, out.data(),
                                      static_cast<unsigned>(out.size()));
    EXPECT_EQ(n, it.unpackedSize) << "item " << k + 1;
    out.resize(n);
    // Item numbers start at 1, as 0 means not found, so table index k is item k + 1.
    const auto viaArchive = archive->readItem(static_cast<int>(k + 1));
    EXPECT_EQ(out, std::vector<uint8_t>(viaArchive.begin(), viaArchive.end()));
  }
}

// Lookup ignores case, so "a.html" and "A.HTML" would compete for one name. An empty name is
// refused as well.
TEST(Archive, BuilderRefusesNamesThatWouldCollide) {
  std::string error;
  EXPECT_FALSE(pack::buildArchive({{"a.html", {}}, {"A.HTML", {}}}, &error));
  EXPECT_NE(error.find("two items named"), std::string::npos);
  EXPECT_FALSE(pack::buildArchive({{"", {}}}, &error));
}

TEST(Archive, TruncatedOrExtendedArchivesAreRefused) {
  const auto block = packed(fixture());
  ASSERT_TRUE(Archive::open(block));
  // Tries each shorter length from 0 up, so the cut falls once at every byte of the header, nodes,
  // item table and data.
  for (size_t len = 0; len < block.size(); ++len) {
    std::vector<uint8_t> cut(block.begin(), block.begin() + len);
    EXPECT_FALSE(Archive::open(cut)) << "length " << len;
  }
  auto longer = block;
  longer.push_back(0);
  EXPECT_FALSE(Archive::open(longer));
}

TEST(Archive, DamagedHeadersIndexesAndItemTablesAreRefused) {
  const auto block = packed(fixture());
  const uint32_t n = u32At(block, 4);
  // The 12 is the 8 bytes before the nodes plus the 4-byte item count after them. With 10 nodes
  // the count is at 88 and the table starts at 92.
  const size_t table = 12 + 8 * n;
  const uint32_t m = u32At(block, 8 + 8 * n);
  struct Case {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"magic", [](auto& a) { a[2] = 'X'; }},
      {"node count too large", [&](auto& a) { putU32At(a, 4, 0x10000); }},
      {"item count too large", [&](auto& a) { putU32At(a, 8 + 8 * n, m + 1000); }},
      {"lo beyond the nodes", [&](auto& a) { putI16At(a, 8 + 2, static_cast<int16_t>(n)); }},
      {"hi negative", [&](auto& a) { putI16At(a, 8 + 6, -2); }},
      {"item offset inside the table", [&](auto& a) { putU32At(a, table, 0); }},
      {"item beyond the end", [&](auto& a) { putU32At(a, table + 4, 0x7fffffff); }},
      {"impossible unpacked size", [&](auto& a) { putU32At(a, table + 8, 0xffffffff); }},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so a refusal can only come from that one change.
    auto bad = block;
    c.damage(bad);
    std::string error;
    EXPECT_FALSE(Archive::open(bad, &error)) << c.label;
    EXPECT_FALSE(error.empty()) << c.label;
  }
  // A name end whose item number is out of range.
  for (uint32_t i = 0; i < n; ++i) {
    // A node whose first 16-bit field is 0 ends a name, and its field at +4 holds the item number.
    // Valid numbers run from 1 to m, so m + 1 and 0 are the nearest wrong values on either side.
    // One such node is enough.
    if (block[8 + 8 * i] == 0 && block[8 + 8 * i + 1] == 0) {
      auto bad = block;
      putI16At(bad, 8 + 8 * i + 4, static_cast<int16_t>(m + 1));
      EXPECT_FALSE(Archive::open(bad));
      putI16At(bad, 8 + 8 * i + 4, 0);
      EXPECT_FALSE(Archive::open(bad));
      break;
    }
  }
}

TEST(Archive, CyclicIndexOrCorruptDataNeverHangsOrCrashes) {
  auto block = packed(fixture());
  {
    auto cyclic = block;
    // Node 0's lo and hi point back at node 0: in range, but a cycle.
    putI16At(cyclic, 8 + 2, 0);
    putI16At(cyclic, 8 + 6, 0);
    auto archive = Archive::open(cyclic);
    // Opening accepts this block because both links are in range, so it is find() itself that has
    // to stop on a cycle.
    ASSERT_TRUE(archive);
    // Characters near the two ends of the range are meant to send one search along lo and the
    // other along hi. Neither occurs in a fixture name, so both must end with 0.
    EXPECT_EQ(archive->find(u"\u0001"), 0);
    EXPECT_EQ(archive->find(u"\uffff"), 0);
  }
  auto archive = Archive::open(block);
  const int item = archive->find(u"backend.js");
  // Copied, because the block behind the archive is overwritten below.
  const auto it = archive->items()[item - 1];
  // The item has to be a compressed one: overwritten bytes of an item stored as it is would simply
  // be read back, with no decompression to fail.
  ASSERT_NE(it.unpackedSize, 0u);
  // In LZF, a leading FF FF FF is a back reference reaching 8192 bytes behind the current
  // position. No output exists yet at that point, so decompression must fail.
  for (uint32_t k = 0; k < it.storedSize; ++k) block[it.offset + k] = 0xFF;
  auto damaged = Archive::open(block);
  ASSERT_TRUE(damaged);  // the tables are sound; the item itself is not
  EXPECT_TRUE(damaged->readItem(item).empty());
}

TEST(Archive, AppArchiveRefusesDamageAndKeepsNothingOpen) {
  const auto block = packed(fixture());
  ASSERT_TRUE(openAppArchive(block));
  EXPECT_NE(appArchive(), nullptr);
  std::vector<uint8_t> cut(block.begin(), block.end() - 1);
  // A failed open also drops the archive opened before it, so the old content is not served on
  // after a bad replacement.
  EXPECT_FALSE(openAppArchive(cut));
  EXPECT_EQ(appArchive(), nullptr);
  closeAppArchive();
}

// As the cases show, * takes any run of characters, even none, ? exactly one and # a digit. Sets
// allow ranges and a leading ^ for negation, matching is case-sensitive, and a [ that is never
// closed stands for itself.
TEST(Wildcard, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // "abcbd" against "*b?" needs a second try: with the first b, ? takes c and "bd" is left over,
  // so * must grow to "abc" for the last b and d to fit.
  const Case cases[] = {
      {"https://x", "http*", true},  {"http", "http*", true},
      {"file:///a", "http*", false}, {"res:a.html", "res:*", true},
      {"this://app/a", "this://app/*", true}, {"this://ap/a", "this://app/*", false},
      {"//x", "//*", true},          {"abc", "a?c", true},
      {"ac", "a?c", false},          {"a7", "a#", true},
      {"ax", "a#", false},           {"b", "[abc]", true},
      {"d", "[abc]", false},         {"d", "[^abc]", true},
      {"m", "[a-z]", true},          {"M", "[a-z]", false},
      {"a-b", "a*b*", true},         {"aXbYc", "a*b*c", true},
      {"abcbd", "*b?", true},        {"ab", "*b?", false},
      {"[x", "[x", true},            {"", "*", true},
      {"", "?", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcardMatch(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Overrides nothing, so loadData() on it gives Host's own answers.
class Plain : public Host {
 public:
  using Host::standardLoadData;
};

TEST(ResourceLoading, StandardLoadingServesTheArchiveAndLeavesOtherUrlsToTheEngine) {
  const auto block = packed(fixture());
  ASSERT_TRUE(openAppArchive(block));
  Plain host;
  struct Case {
    const char* url;
    LoadResult result;
    const char* data;  // null: no data handed over
  };
  const Case cases[] = {
      {"this://app/MainWindow.html", LoadResult::Ok, "<html window-id=\"main\"></html>"},
      {"this://app///back.js", LoadResult::Ok, "b"},
      {"this://app//back.js", LoadResult::Discard, nullptr},
      {"this://app/images/empty.txt", LoadResult::Ok, ""},
      {"this://app/nothing.html", LoadResult::Discard, nullptr},
      {"res:page.html", LoadResult::Discard, nullptr},
      {"res:page", LoadResult::Discard, nullptr},
      {"https://example.invalid/a", LoadResult::Ok, nullptr},
      {"file:///etc/hostname", LoadResult::Ok, nullptr},
  };
  for (const auto& c : cases) {
    LoadDataRequest rq;
    rq.url = c.url;
    EXPECT_EQ(host.loadData(rq), c.result) << c.url;
    // Checked apart from the bytes, since an empty file must count as data handed over and not as
    // a URL left to the engine.
    EXPECT_EQ(rq.hasData, c.data != nullptr) << c.url;
    if (c.data) {
      EXPECT_EQ(std::string(rq.data.begin(), rq.data.end()), c.data) << c.url;
    }
  }
  closeAppArchive();
  LoadDataRequest rq;
  rq.url = "this://app/MainWindow.html";
  // With no archive open, an address that was served above is refused, not passed on to the
  // engine.
  EXPECT_EQ(host.loadData(rq), LoadResult::Discard);
}

}  // namespace
}  // namespace uie
