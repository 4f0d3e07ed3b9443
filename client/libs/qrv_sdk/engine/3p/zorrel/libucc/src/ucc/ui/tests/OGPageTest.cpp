// The page scan of link previews without a network: content types and
// their character sets, meta attributes in any order, character references,
// the 64 KiB cap, and hostile pages that lose only the broken value.
#include <gtest/gtest.h>

#include <string>

#include "ucc/ui/OGPage.h"

namespace og_page_test {

using UCC::UI::OGPage;

// A copy of the results, which outlives the page that `scan` creates.
struct Scanned {
  std::string title, ogTitle, ogDescription, ogImage;
};

// Each call uses a fresh page, as titles add up within one page. The charset is set directly, in
// place of `takeContentType`, and an empty one means UTF-8.
Scanned scan(const std::string& body, const std::string& charset = "") {
  OGPage page("http://page.test/");
  page.charset = charset;
  page.scan(body.data(), body.size());
  return {page.title, page.ogTitle, page.ogDescription, page.ogImage};
}

TEST(OGPage, ContentTypesAndCharsets) {
  struct Case {
    const char* type;  // null: no header
    bool html;
    const char* charset;
  };
  // A UTF-8 charset in either spelling is reported as empty, since such a page needs no
  // conversion. Blanks around the equals sign, quotes and empty parameters are tolerated. The type
  // itself matches in all lower or all upper case but not as "Text/Html", and a charset that comes
  // eighth among the parameters is no longer looked at.
  const Case cases[] = {
      {nullptr, true, ""},
      {"text/html", true, ""},
      {"TEXT/HTML; charset=UTF-8", true, ""},
      {"text/html; Charset = utf8", true, ""},
      {"text/html;;; charset=ISO-8859-1", true, "ISO-8859-1"},
      {"text/html; charset=\"windows-1252\"", true, "windows-1252"},
      {"text/html; charset=", true, ""},
      {"text/html; charset=8utf", true, "8utf"},
      {"application/xhtml+xml; charset=koi8-r", true, "koi8-r"},
      {"text/plain; charset=utf-8", false, ""},
      {"image/png", false, ""},
      {"Text/Html", false, ""},
      {"text/html;a;b;c;d;e;f;g;charset=latin1", true, ""},
  };
  for (const Case& c : cases) {
    OGPage page("u");
    const std::string type = c.type ? c.type : "";
    // A missing header is passed as a null pointer and counts as HTML. `type` is then just an
    // empty string for the failure message.
    EXPECT_EQ(page.takeContentType(c.type ? &type : nullptr), c.html) << type;
    EXPECT_EQ(page.charset, c.charset) << type;
  }
}

TEST(OGPage, MetaAttributesReferencesAndTags) {
  struct Case {
    const char* label;
    const char* body;
    const char* title;
    const char* ogTitle;
    const char* ogDescription;
  };
  // `property` decides over `name` in whichever order they come, so the second case fills the
  // title and leaves the description empty. In the references case &#x41; and &#66; become A and
  // B, while &#67 without its semicolon and the unknown &x; stay as written.
  const Case cases[] = {
      {"name before property", R"(<meta name="x" content="d" property="og:description">)", "", "", "d"},
      {"property before name", R"(<meta property="og:title" name="description" content="t">)", "", "t", ""},
      {"case of names", R"(<META PROPERTY='OG:TITLE' CONTENT='T'>)", "", "T", ""},
      {"unquoted values", R"(<meta property=og:title content=plain>)", "", "plain", ""},
      {"references", "<title>A&amp;B &lt;&gt; &QUOT;&apos; &nbsp;&#x41;&#66;&#67 &euro;&copy;&x;</title>", "A&B <> \"'  AB&#67 \xE2\x82\xAC\xC2\xA9&x;", "", ""},
      {"blanks trimmed", "<title>\n  Spaced  \t</title>", "Spaced", "", ""},
      {"two titles append", "<title>a</title><title>b</title>", "ab", "", ""},
      {"body ends the scan", "<title>t</title><body><meta property=\"og:title\" content=\"x\">", "t", "", ""},
      {"tag name after blanks", "< title >x</title >", "x", "", ""},
      {"self-closing meta", R"(<meta property="og:title" content="t"/>)", "", "t", ""},
  };
  for (const Case& c : cases) {
    const Scanned s = scan(c.body);
    EXPECT_EQ(s.title, c.title) << c.label;
    EXPECT_EQ(s.ogTitle, c.ogTitle) << c.label;
    EXPECT_EQ(s.ogDescription, c.ogDescription) << c.label;
  }
}

TEST(OGPage, HostilePagesLoseOnlyTheBrokenValue) {
  // This follows each broken tag, so finding "kept" proves that the scan recovered. After an
  // unclosed quote, the value must not run on to the first quote in here.
  const std::string good = R"(<meta property="og:description" content="kept">)";
  struct Case {
    const char* label;
    std::string broken;
  };
  // 0x110000 is one past the last Unicode code point, and 0xD800 is the first surrogate. The case
  // with a NUL byte gives its length, 40, because a string built from the bare literal would end
  // at the NUL, after 36 bytes.
  const Case cases[] = {
      {"unclosed quote", R"(<meta property="og:title" content="never closed>)"},
      {"out-of-range reference", R"(<meta property="og:title" content="&#x110000;">)"},
      {"surrogate reference", R"(<meta property="og:title" content="&#xD800;">)"},
      {"NUL reference", R"(<meta property="og:title" content="&#0;">)"},
      {"NUL byte", std::string("<meta property=\"og:title\" content=\"a\0b\">", 40)},
      {"bad UTF-8", "<meta property=\"og:title\" content=\"\xC3\x28\">"},
      {"overlong UTF-8", "<meta property=\"og:title\" content=\"\xC0\xAF\">"},
      {"five-byte form", "<meta property=\"og:title\" content=\"\xF8\x88\x80\x80\x80\">"},
      {"huge reference", R"(<meta property="og:title" content="&#99999999999999999999999;">)"},
  };
  for (const Case& c : cases) {
    // Joining as `std::string` keeps an embedded NUL and passes its full length to the scan.
    const Scanned s = scan(c.broken + good);
    EXPECT_EQ(s.ogTitle, "") << c.label;
    EXPECT_EQ(s.ogDescription, "kept") << c.label;
  }
  // An unclosed title keeps nothing of it; the meta tags still count.
  EXPECT_EQ(scan("<title>open " + good).ogDescription, "kept");
  EXPECT_EQ(scan("<title>open " + good).title, "");
}

TEST(OGPage, UTF8CutAtTheCapLosesThatValueOnly) {
  std::string body = R"(<meta property="og:description" content="kept"><meta property="og:title" content=")";
  // Fills the body to one byte below the cap, so 0xC3 becomes the last byte inside it and 0xA9 the
  // first byte outside.
  body += std::string(OGPage::kMaxBody - body.size() - 1, 'a');
  body += "\xC3\xA9\">";  // the cap falls inside the two bytes of U+00E9
  ASSERT_GT(body.size(), OGPage::kMaxBody);
  const Scanned s = scan(body);
  // The description was complete before the cut, so it must survive.
  EXPECT_EQ(s.ogDescription, "kept");
  EXPECT_EQ(s.ogTitle, "") << "the value runs to the cap, cut inside a character";
  OGPage page("u");
  // The limit is exclusive: a body of exactly `kMaxBody` bytes is no longer under it.
  EXPECT_TRUE(page.underCap(OGPage::kMaxBody - 1));
  EXPECT_FALSE(page.underCap(OGPage::kMaxBody));
}

TEST(OGPage, DeclaredCharsetsAreConvertedAndUnknownOnesDropTheValue) {
  const std::string latin = "<meta property=\"og:title\" content=\" Caf\xE9 \"><title>r\xE9sum\xE9</title>";
  // In ISO-8859-1 the byte E9 is é, which becomes C3 A9 in UTF-8. The blanks around the value are
  // trimmed as well.
  const Scanned s = scan(latin, "ISO-8859-1");
  EXPECT_EQ(s.ogTitle, "Caf\xC3\xA9");
  EXPECT_EQ(s.title, "r\xC3\xA9sum\xC3\xA9");
  // With an unknown charset the same bytes give empty values and are not passed on unconverted.
  const Scanned unknown = scan(latin, "no-such-charset");
  EXPECT_EQ(unknown.ogTitle, "");
  EXPECT_EQ(unknown.title, "");
}

}  // namespace og_page_test
