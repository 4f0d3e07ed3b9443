/*
 * Feeds documents to the XML parser and compares the listener calls, error texts and converted
 * attribute values with exact expectations. Recorder is the main listener: it writes each call
 * into a log shared with the child recorders it creates, so the log shows which handler got an
 * event and when it was released. Handlers give themselves up in release(), so a recorder on the
 * heap deletes itself there, while one on the stack must be made as not owned. errorOf reduces a
 * whole parse to its error text for the tables of bad input.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/XMLParser.h"

using XML::AttributesStorage;

namespace xml_test {

// Records every call as one line; hands elements named in `children` to a
// new recorder of its own kind.
class Recorder : public XML::Listener {
 public:
  // Pass owned as false for a recorder on the stack, because release() would otherwise delete it.
  // The log is held by reference and must outlive the recorder and its children.
  Recorder(std::vector<std::string>& log, std::string tag, bool owned = true)
      : m_log(log), m_tag(std::move(tag)), m_owned(owned) {}

  std::vector<std::string> children;
  // Handed on to child recorders. A child that answers true takes the place of the handler that
  // created it, which is then released.
  bool replaces = false;

  // A handler gets its own start tag here, after its creator has returned it from onStartTag. The
  // depth is not touched, so the creator has to set it.
  void onElement(const std::string& name, const AttributesStorage& a) override {
    m_log.push_back(m_tag + " element " + name + attrs(a));
  }
  Listener* onStartTag(const std::string& name, const AttributesStorage& a) override {
    m_log.push_back(m_tag + " start " + name + attrs(a));
    for (const auto& c : children) {
      if (c == name) {
        // The new recorder gets no children list, so it keeps all deeper elements itself.
        auto* r = new Recorder(m_log, name);
        r->m_depth = 1;  // its own element is open
        r->replaces = replaces;
        return r;
      }
    }
    // Counts only the elements this recorder keeps. The end tag of one handed to a child goes to
    // that child, so counting it here would leave the depth too high for good.
    ++m_depth;
    return nullptr;
  }
  bool onEndTag(const std::string& name) override {
    std::string t = text();
    // Without this the text would show up again at the next end tag.
    clearText();
    m_log.push_back(m_tag + " end " + name + (t.empty() ? "" : " text[" + t + "]"));
    // True at depth 0 tells the parser that this handler is done, and its release follows. For
    // <a><b/></a> the depth goes 1, 2, 1, 0, so only the end of a returns true.
    return --m_depth == 0;
  }
  bool replacesParent() override { return replaces; }
  void release() override {
    // The log line has to come first, since m_tag is gone after the delete.
    m_log.push_back(m_tag + " release");
    if (m_owned)
      delete this;
  }

 private:
  static std::string attrs(const AttributesStorage& a) {
    std::string s;
    for (const auto& [k, v] : a.values())
      s += " " + k + "=" + v;
    return s;
  }
  std::vector<std::string>& m_log;
  std::string m_tag;
  bool m_owned;
  int m_depth = 0;
};

// The root is declared before the parser and so outlives it, which matters because the parser may
// still hold the root when it is destroyed.
std::string errorOf(const std::string& doc, bool strict = true, bool trailing = false) {
  std::vector<std::string> log;
  Recorder root(log, "root", false);
  XML::Parser p;
  p.stack().setStrict(strict);
  p.stack().setAllowTrailing(trailing);
  try {
    p.parse(doc.data(), doc.size(), &root);
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XMLParser, EventsOfADocument) {
  std::vector<std::string> log;
  Recorder root(log, "root", false);
  root.children = {"item"};
  XML::Parser p;
  // Named entities in an attribute are decoded, the numeric &#65; is left as it stands, and
  // element text stays raw. For the repeated n the last value wins, and b may follow a closing
  // quote without a space.
  const std::string doc =
      "\n <frame id=\"7\" note = \"a&amp;b&lt;&#65;&quot;\">pre<item n=\"1\"b=\"2\" n=\"3\">"
      "x&amp;y<!-- a -- comment --><sub/>z</item><empty/>post</frame>\n ";
  // The returned count includes the blanks after the root element, so it equals the whole length.
  EXPECT_EQ(p.parse(doc.data(), doc.size(), &root), doc.size());
  const std::vector<std::string> expected = {
      "root start frame id=7 note=a&b<&#65;\"",
      "root start item b=2 n=3",
      "item element item b=2 n=3",
      "item start sub",
      "item end sub text[x&amp;y]",  // the recorder hands over its text at each end
      "item end item text[z]",
      "item release",
      "root start empty",
      "root end empty text[pre]",
      "root end frame text[post]",
      "root release",
  };
  EXPECT_EQ(log, expected);
}

TEST(XMLParser, AttributesInEitherQuotes) {
  struct Case {
    const char* label;
    std::string doc;
    std::string event;
  };
  // In the last row the value spans two lines, and its CR LF arrives as a single line feed.
  const Case cases[] = {
      {"single", "<a x='1'/>", "root start a x=1"},
      {"mixed on one element", "<a x='1' y=\"2\" z = '3'/>", "root start a x=1 y=2 z=3"},
      {"the other quote inside", "<a x=\"it's\" y='say \"hi\"'/>", "root start a x=it's y=say \"hi\""},
      {"escapes and an empty value", "<a x='&apos;&amp;' y=''/>", "root start a x='& y="},
      {"across lines", "<a x='1\r\n2'/>", "root start a x=1\n2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> log;
    Recorder root(log, "root", false);
    XML::Parser p;
    EXPECT_EQ(p.parse(c.doc.data(), c.doc.size(), &root), c.doc.size());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), c.event);
  }
}

TEST(XMLParser, SkipFirstAndReplacesParent) {
  std::vector<std::string> log;
  // On the heap, because the parser releases it during the parse and it then deletes itself. The
  // pointer must not be used after that.
  auto* root = new Recorder(log, "root");
  root->children = {"inner"};
  root->replaces = true;
  {
    XML::Parser p;
    p.stack().setSkipFirst(true);
    const std::string doc = "<outer><inner/></outer>";
    // The first element goes to onElement; "inner" replaces (and releases)
    // the root. Once "inner" is done no handler is left, which ends the
    // document, so the end tag of "outer" is trailing content.
    try {
      p.parse(doc.data(), doc.size(), root);
      ADD_FAILURE() << "no exception";
    } catch (const XML::XMLException& e) {
      // <outer> takes bytes 0 to 6 and <inner/> bytes 7 to 14, so the rejected end tag starts at
      // 15.
      EXPECT_STREQ(e.what(), "[XML Data] Bad char '<' at line:1 linePos:15 absPos:15");
    }
  }
  // The root is released before "inner" receives its own start tag, so a replaced handler sees
  // nothing of its successor's element.
  const std::vector<std::string> expected = {
      "root element outer", "root start inner", "root release", "inner element inner",
      "inner end inner", "inner release",
  };
  EXPECT_EQ(log, expected);
}

TEST(XMLParser, HandlersLeftAreReleasedBottomOnlyWhenStrict) {
  for (bool strict : {true, false}) {
    SCOPED_TRACE(strict);
    std::vector<std::string> log;
    auto* root = new Recorder(log, "root");
    root->children = {"child"};
    {
      XML::Parser p;
      p.stack().setStrict(strict);
      const std::string doc = "<a><child>";
      if (strict)
        EXPECT_THROW(p.parse(doc.data(), doc.size(), root), XML::XMLException);
      else
        p.parse(doc.data(), doc.size(), root);
    }
    // The parser is gone at this point, so the log is complete. In strict mode the root goes last
    // and has deleted itself; otherwise it still belongs to the caller, hence the delete below.
    EXPECT_EQ(log.back(), strict ? "root release" : "child release");
    if (!strict)
      delete root;
  }
}

TEST(XMLParser, ErrorTexts) {
  struct Case {
    const char* label;
    std::string doc;
    std::string error;
  };
  const Case cases[] = {
      {"declaration", "<?xml version=\"1.0\"?><a/>",
       "[XML Data] Bad char '?' at line:1 linePos:1 absPos:1"},
      {"comment before the root ends the document", "<!-- c --><a/>",
       "[XML Data] Bad char '<' at line:1 linePos:10 absPos:10"},
      {"CDATA", "<a><![CDATA[x]]></a>", "[XML Data] Bad char '[' at line:1 linePos:5 absPos:5"},
      {"DOCTYPE", "<!DOCTYPE a><a/>", "[XML Data] Bad char 'D' at line:1 linePos:2 absPos:2"},
      {"text before the root", "hello", "[XML Data] Bad char 'h' at line:1 linePos:0 absPos:0"},
      {"name starting with a digit", "<1a/>", "[XML Data] Bad char '1' at line:1 linePos:1 absPos:1"},
      {"attribute without value", "<a b/>", "[XML Data] Bad char '/' at line:1 linePos:4 absPos:4"},
      {"slash not followed by >", "<a/ >", "[XML Data] Bad char ' ' at line:1 linePos:3 absPos:3"},
      {"wrong end tag", "<a><b></a>",
       "[XML Data] Try close tag 'a' but open tag 'b' at line:1 linePos:9 absPos:9"},
      {"end inside a comment", "<a><!-- x", "[XML Data] end of input at line:1 linePos:8 absPos:8"},
      {"end inside a tag", "<a x=\"1", "[XML Data] end of input at line:1 linePos:6 absPos:6"},
      {"end tag first", "</a>", "XML:: end tag [a] found, but SAX stack is empty"},
      {"unclosed when strict", "<a>text", "[XML Data] Handler stack not clean! at line:1 linePos:6 absPos:6"},
      {"trailing text", "<a></a> junk", "[XML Data] Bad char 'j' at line:1 linePos:8 absPos:8"},
      {"line 3 position 5, CR counted", "<a>\r\n<b>\n<c x=1",
       "[XML Data] Bad char '1' at line:3 linePos:5 absPos:14"},
      {"end inside a single-quoted value", "<a x='1\"", "[XML Data] end of input at line:1 linePos:7 absPos:7"},
      {"quotes that do not pair", "<a x='1\"/>", "[XML Data] end of input at line:1 linePos:9 absPos:9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(errorOf(c.doc), c.error);
  }
  EXPECT_EQ(errorOf("<a>text", false), "(no error)");
  // With trailing content allowed, nothing after the root element is judged, not even an element
  // left open.
  EXPECT_EQ(errorOf("<a></a> junk <b>", true, true), "(no error)");
  // A document without any element is accepted even in strict mode.
  EXPECT_EQ(errorOf(""), "(no error)");
  EXPECT_EQ(errorOf(" \n\t"), "(no error)");
}

TEST(XMLParser, LimitsOnDepthAndAttributes) {
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "<a>";
  // Only the fixed beginning, 39 characters, is compared, so the test does not depend on where the
  // limit strikes.
  EXPECT_EQ(errorOf(deep).substr(0, 39), "[XML Data] Too deep nesting of elements");

  std::string wide = "<a";
  for (int i = 0; i < 1000; ++i)
    wide += " n" + std::to_string(i) + "=\"v\"";
  wide += "/>";
  EXPECT_EQ(errorOf(wide).substr(0, 30), "[XML Data] Too many attributes");

  // Exactly kMaxAttributes must still pass: the limit itself is allowed, and only more than that
  // is an error.
  std::string ok = "<a";
  for (size_t i = 0; i < XML::Parser::kMaxAttributes; ++i)
    ok += " n" + std::to_string(i) + "=\"v\"";
  ok += "/>";
  EXPECT_EQ(errorOf(ok), "(no error)");
}

TEST(XMLParser, SkipOneTagSkipsAndLogsEveryChild) {
  qrv_test::ScopedCapture capture;
  struct Root : XML::Listener {
    Listener* onStartTag(const std::string& name, const AttributesStorage&) override {
      // The second argument replaces the usual log line, and its %s takes the name of the skipped
      // child: x inside quiet gives "custom skip of x".
      if (name == "quiet")
        return new XML::SkipOneTag(name, "custom skip of %s", Log::INF);
      return new XML::SkipOneTag(name, "", Log::INF);
    }
    bool onEndTag(const std::string&) override { return false; }
    void release() override {}
  } root;
  XML::Parser p;
  // This root never reports that it is done, so it is still on the handler stack when the input
  // ends, which strict mode would refuse.
  p.stack().setStrict(false);
  // "frame" goes to a SkipOneTag; "child" and "other" are skipped, subtrees included.
  std::string doc2 = "<frame><child><deep><deeper/></deep></child><other/></frame>";
  p.parse(doc2.data(), doc2.size(), &root);
  EXPECT_TRUE(capture->contains("Skip tag 'child' in 'frame'"));
  EXPECT_TRUE(capture->contains("Skip tag 'other' in 'frame'"));
  // Only direct children are logged; what lies below them goes without a line of its own.
  EXPECT_FALSE(capture->contains("Skip tag 'deep' in 'child'"));
  std::string doc3 = "<quiet><x/></quiet>";
  p.parse(doc3.data(), doc3.size(), &root);
  EXPECT_TRUE(capture->contains("custom skip of x"));
}

TEST(XMLParser, SkipTagNotOwnedIsRearmedForReuse) {
  // One skipper on the stack serves both passes, so its release must not delete it.
  XML::SkipTag skip(1, false);
  // The root hands "a" to the skipper and records every tag that still
  // reaches it: a skipper left at the wrong depth would give up early and
  // let a's later children through.
  struct Root : XML::Listener {
    XML::SkipTag* skip;
    std::vector<std::string> seen;
    Listener* onStartTag(const std::string& name, const AttributesStorage&) override {
      seen.push_back("<" + name);
      // From here on the skipper gets everything inside a, and a's end tag too.
      return name == "a" ? skip : nullptr;
    }
    bool onEndTag(const std::string& name) override {
      seen.push_back(name + ">");
      return false;
    }
    void release() override {}
  } root;
  root.skip = &skip;
  XML::Parser p;
  p.stack().setStrict(false);
  // The second pass is the real test: the first would succeed even if the skipper were not reset
  // when it finished.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    root.seen.clear();
    const std::string doc = "<r><a><b><c/></b><d/></a><e/></r>";
    EXPECT_NO_THROW(p.parse(doc.data(), doc.size(), &root));
    // There is no "a>" because that end tag belongs to the skipper. Seeing e afterwards proves
    // that it gave control back at the right place.
    EXPECT_EQ(root.seen, (std::vector<std::string>{"<r", "<a", "<e", "e>", "r>"}));
  }
}

TEST(XMLAttributes, TypedGetters) {
  // The line number and the source name serve the error texts below: "[frames] ... at line:4".
  AttributesStorage a(4, "frames");
  a.set("i", " -12");
  a.set("plus", "+7");
  a.set("bad", "12x");
  // 4294967296 is one more than 32 unsigned bits hold, and the next value is the largest that
  // fits.
  a.set("big", "4294967296");
  a.set("u", "4294967295");
  a.set("neg", "-1");
  a.set("u64", "123abc");
  a.set("flag", "maybe");
  a.set("yes", "yes");
  EXPECT_EQ(a.getInt("i"), -12);
  EXPECT_EQ(a.getInt("plus"), 7);
  // A default turns an absent attribute into a normal result; without one the same call throws, as
  // the first two rows below show.
  EXPECT_EQ(a.getInt("none", 9), 9);
  EXPECT_EQ(a.getUnsigned("u"), 4294967295u);
  // Unlike getInt, which refuses "12x", getUInt64 stops at the first character that is no digit
  // and returns what it has.
  EXPECT_EQ(a.getUInt64("u64"), 123u);
  EXPECT_EQ(a.getUInt64("none", 5), 5u);
  // The caller names the words for true and false. Any other value is an error that quotes both,
  // as "maybe" shows below.
  EXPECT_TRUE(a.getBool("yes", "yes", "no"));
  EXPECT_FALSE(a.getBool("none", "yes", "no", false));
  EXPECT_EQ(a.get("none", "d"), "d");

  struct Case {
    const char* label;
    std::function<void()> call;
    std::string error;
  };
  const Case cases[] = {
      {"absent", [&] { a.get("none"); }, "[frames] Not find attribute:none at line:4"},
      {"absent int", [&] { a.getInt("none"); }, "[frames] Not find attribute:none at line:4"},
      {"left over", [&] { a.getInt("bad"); },
       "[frames] Bad number format:12x, for attribute:bad at line:4"},
      {"too big", [&] { a.getInt("big"); },
       "[frames] Bad number format:4294967296, for attribute:big at line:4"},
      {"negative unsigned", [&] { a.getUnsigned("neg"); },
       "[frames] Bad unsigned number format:-1, for attribute:neg at line:4"},
      {"bool", [&] { a.getBool("flag", "yes", "no"); },
       "[frames] Bad value: `maybe', for attribute:`flag'. Must be `yes' or `no'. at line:4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const XML::XMLException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_STREQ(e.name(), "XML::XMLException");
    }
  }
}

TEST(XMLText, EscapeAndUnescape) {
  std::string out;
  XML::escape(out, std::string("a\"b&c'd<e>f"));
  EXPECT_EQ(out, "a&quot;b&amp;c&apos;d&lt;e&gt;f");
  out.clear();
  // The 2 limits the input, not the output: x and < are read, y is not, and five characters come
  // out.
  XML::escape(out, "x<y", 2);
  EXPECT_EQ(out, "x&lt;");
  out.clear();
  XML::escape(out, "&");
  EXPECT_EQ(out, "&amp;");
  out.clear();
  // Quotes stay as they are here, unlike in escape, so the result suits element text but not an
  // attribute value.
  XML::escapeText(out, "\"a'&<>\"");
  EXPECT_EQ(out, "\"a'&amp;&lt;&gt;\"");
  out.clear();
  // Only the five named entities with their semicolon are decoded. A name without one, a number,
  // an unknown name and a lone ampersand are copied unchanged.
  XML::unescape(out, "&amp;&quot;&apos;&lt;&gt;&amp &#65; &unknown; &");
  EXPECT_EQ(out, "&\"'<>&amp &#65; &unknown; &");
}

TEST(XMLText, ExceptionWithoutPositionHasNoAt) {
  // With -1 as its position the message ends after the text, without an "at line" part.
  XML::XMLException e("oops", "src", XML::Position{-1, -1, -1});
  EXPECT_STREQ(e.what(), "[src] oops");
}

TEST(XMLMalformed, GeneratedMutationsNeverCrash) {
  const std::string base =
      "<frame id=\"1\" t=\"a&amp;b\"><call from=\"x\" to=\"y\"><media a=\"1\"/>"
      "<!-- note -->text</call><end/></frame>";
  const std::string alphabet = "<>/=\"'!-a_:1 \n\r&;?[]\x01\xff";
  // The fixed seed produces the same documents on every run, so a failure can be repeated.
  std::mt19937 rng(99);
  int failed = 0;
  const int runs = 600;
  for (int i = 0; i < runs; ++i) {
    std::string doc = base;
    // One to four changes per document. The check for an empty document is needed because the next
    // line takes a remainder by its size, and the cut in case 3 can shorten it to nothing.
    for (int e = 1 + rng() % 4; e > 0 && !doc.empty(); --e) {
      size_t at = rng() % doc.size();
      switch (rng() % 4) {
        case 0: doc[at] = alphabet[rng() % alphabet.size()]; break;
        // The count may reach past the end; erase then removes just what is there.
        case 1: doc.erase(at, 1 + rng() % 3); break;
        case 2: doc.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
        case 3: doc.resize(at); break;
      }
    }
    std::vector<std::string> log;
    auto* root = new Recorder(log, "root");
    root->children = {"call", "media"};
    try {
      // The parser lives inside the try block, so it is destroyed before the handler below runs,
      // and cleaning up after a broken document is tested as well.
      XML::Parser p;
      p.parse(doc.data(), doc.size(), root);
    } catch (const Exception&) {
      // Only the project's Exception is expected; another type would leave the test and fail it.
      ++failed;
    }
  }
  // More than 300 of the 600 documents must be refused, which shows that the changes really reach
  // the error paths.
  EXPECT_GT(failed, runs / 2);
}

}  // namespace xml_test
