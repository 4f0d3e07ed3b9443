/*
 * Checks the event parser, the tree built from its events, the writers and the path matcher,
 * mostly by comparing complete texts or event lists. The parser reports values, containers and
 * ends to a listener; trees and path tables are further consumers of those events. Log lines are
 * checked through a scoped capture, which has to exist before the call that logs. Several tests
 * write a result out and read it back, so parser and writer are held to each other.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Exception.h"
#include "common/JSONParser.h"
#include "common/JSONPath.h"
#include "common/JSONTree.h"

using Utils::StrRef;

namespace json_test {

// Writes every event as one line, so a test compares the whole sequence.
class Recorder : public JSON::Parser::Listener {
 public:
  // Keeps a reference to the caller's list, which must outlive the recorder.
  explicit Recorder(std::vector<std::string>& log) : m_log(log) {}
  // Recorders live on the stack, so a release by the parser must not delete them.
  void release() override {}
  void onValue(const StrRef& value, uint32_t kind, const StrRef* key) override {
    m_log.push_back(keyText(key) + "=" + std::to_string(kind) + ":" + value.str());
  }
  Listener* onObject(const StrRef* key) override {
    m_log.push_back(keyText(key) + "={");
    // The base class result keeps nested content flowing to this same recorder, so one list holds
    // the events of all levels.
    return Listener::onObject(key);
  }
  Listener* onArray(const StrRef* key) override {
    m_log.push_back(keyText(key) + "=[");
    return Listener::onArray(key);
  }
  bool onEnd() override {
    m_log.push_back("end");
    return Listener::onEnd();
  }

 private:
  // Shows a missing key as "(null)", which keeps it apart from a key that is present but empty.
  static std::string keyText(const StrRef* key) { return key ? key->str() : "(null)"; }
  std::vector<std::string>& m_log;
};

// `arrayKey` is the key reported for array elements; with the default they arrive with a null key.
std::vector<std::string> record(const std::string& text, const StrRef* arrayKey = nullptr) {
  std::vector<std::string> log;
  Recorder r(log);
  JSON::Parser p(&r, arrayKey);
  EXPECT_TRUE(p.parse(text));
  return log;
}

// Into a listener that takes any document, or into a tree.
std::string parseError(const std::string& text, bool intoTree = false) {
  // A non-null array key gives every element a name, so array documents get past listeners that
  // need one. Object::parse does not use it.
  static const StrRef arrayKey("");
  JSON::Object tree;
  JSON::DummyListener any;
  try {
    if (intoTree) {
      tree.parse(text);
    } else {
      JSON::Parser p(&any, &arrayKey);
      p.parse(text);
    }
  } catch (const Exception& e) {
    return e.what();
  }
  // A text that unexpectedly parses yields this marker, so the comparison with the expected error
  // fails visibly.
  return "(no error)";
}

// Blank input is not an error: parse() answers false without throwing, and the listener hears
// nothing, not even an end.
TEST(JSONParser, BlankTextAnswersFalseAndReportsNothing) {
  for (const char* text : {"", " \t\r\n"}) {
    std::vector<std::string> log;
    Recorder r(log);
    JSON::Parser p(&r, nullptr);
    EXPECT_FALSE(p.parse(text));
    EXPECT_TRUE(log.empty());
  }
}

TEST(JSONParser, ReportsKindsKeysAndNesting) {
  const StrRef arrayKey("item");
  auto log = record(
      R"( {"s":"a\"b\\c\/d\n", "n":-12.5, "e":1e-05, "E":2E+3, "t":true, "f":false,)"
      R"( "z":null, "w":undefined, bare_1:0, "o":{"x":[1,"2",{}]}, "a":[]} )",
      &arrayKey);
  // The digits are the value kinds: 1 string, 2 number, 3 boolean, 4 null, 7 undefined. Numbers
  // keep their source spelling, as in 2E+3. The root has no opening line, since the first listener
  // already stands for it, but it does get the final "end". Elements of "x" carry the array key,
  // the empty object among them.
  const std::vector<std::string> expected = {
      "s=1:a\"b\\c/d\n", "n=2:-12.5", "e=2:1e-05", "E=2:2E+3", "t=3:true", "f=3:false",
      "z=4:null", "w=7:undefined", "bare_1=2:0", "o={", "x=[", "item=2:1", "item=1:2",
      "item={", "end", "end", "end", "a=[", "end", "end",
  };
  EXPECT_EQ(log, expected);
}

TEST(JSONParser, StringsWithoutEscapesAreViewsIntoTheInput) {
  const std::string text = R"({"plain":"abc","esc":"a\tb"})";
  struct Views : JSON::Parser::Listener {
    const std::string* input;
    std::vector<bool> inside;
    void release() override {}
    void onValue(const StrRef& v, uint32_t, const StrRef* key) override {
      // Tells whether a view starts within the input buffer, that is, whether the text was passed
      // on without copying.
      auto in = [&](const StrRef& s) {
        return s.data() >= input->data() && s.data() < input->data() + input->size();
      };
      inside.push_back(in(*key));
      inside.push_back(in(v));
    }
  } views;
  views.input = &text;
  JSON::Parser p(&views, nullptr);
  p.parse(text);
  // Two entries per member, key then value. Only the value with the \t escape lies outside the
  // input, because its decoded text differs from the source. The other views point into `text`, so
  // a listener that keeps them needs the input to stay alive.
  EXPECT_EQ(views.inside, (std::vector<bool>{true, true, true, false}));
}

TEST(JSONParser, UnicodeEscapes) {
  struct Case {
    const char* json;
    // A std::string, not a C string, because the decoded text can contain a zero byte.
    std::string text;
  };
  // The surrogate pair is joined before encoding: d83d gives 0x3d << 10 = 0xF400, de00 gives
  // 0x200, and with 0x10000 added the code point is 0x1F600, four bytes in UTF-8. 20AC needs three
  // bytes, 00E9 two.
  const Case cases[] = {
      {R"(["\u0041\u00e9"])", "A\xC3\xA9"},
      {R"(["\u20AC"])", "\xE2\x82\xAC"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\u0000x"])", std::string("\0x", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto log = record(c.json);
    // One line for the string and one for the end of the root array.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "(null)=1:" + c.text);
  }
}

TEST(JSONParser, ErrorTexts) {
  struct Case {
    const char* label;
    std::string json;
    std::string error;
  };
  // Positions count from one. The '?' is at 28, and 28 - 10 = 18 is the zero-based index where the
  // shown context starts: the quote that closes the long name. That leaves nine characters before
  // the bad one, and the text ends before the limit after it is reached.
  const std::string longPrefix = R"({"abcdefghijklmnop":1,"q":x?})";
  const Case cases[] = {
      {"letters at the start", "abc", "JSON error: bad char 'a' at pos 1 [abc], expected '{'"},
      {"number at the start", "  12", "JSON error: bad char '1' at pos 3 [  12], expected '{'"},
      {"trailing comma in an array", "[1,2,]", "JSON error: bad char ']' at pos 6 [[1,2,]]"},
      {"trailing comma in an object", R"({"a":1,})",
       R"(JSON error: bad char '}' at pos 8 [{"a":1,}])"},
      {"missing colon", R"({"a" 1})", R"(JSON error: bad char '1' at pos 6 [{"a" 1}], expected ':')"},
      {"text after the root", "{} x", "JSON error: bad char 'x' at pos 4 [{} x]"},
      {"second root", "[][]", "JSON error: bad char '[' at pos 3 [[][]]"},
      {"context of 10 before and 6 after", longPrefix,
       R"(JSON error: bad char '?' at pos 28 [":1,"q":x?}])"},
      {"cut inside a string", R"({"a":"xy)",
       R"(JSON error: incomplete document, more chars required at position 8 [{"a":"xy])"},
      {"cut after a value, last 16 shown", R"({"abcdefghijklmnop":12)",
       R"(JSON error: incomplete document, more chars required at position 22 [efghijklmnop":12])"},
      {"cut inside an escape", R"(["a\)",
       R"(JSON error: incomplete document, more chars required at position 4 [["a\])"},
      {"cut inside \\u", R"(["\u12)",
       R"(JSON error: incomplete document, more chars required at position 6 [["\u12])"},
      {"only an opening bracket", "[",
       "JSON error: incomplete document, more chars required at position 1 [[]"},
      {"lone high surrogate", R"(["\ud83dabc"])",
       R"(JSON error: bad char 'a' at pos 9 [["\ud83dabc"]], expected '\')"},
      {"high surrogate without u", R"(["\ud83d\x"])",
       R"(JSON error: bad char 'x' at pos 10 [["\ud83d\x"]], expected 'u')"},
      {"non-hex digit in \\u", R"(["\u12g4"])", R"(JSON error: bad char 'g' at pos 7 [["\u12g4"]])"},
      {"member name is a number", R"({1:2})", "JSON error: bad char '1' at pos 2 [{1:2}]"},
      {"plus sign", "[+1]", "JSON error: bad char '+' at pos 2 [[+1]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parseError(c.json), c.error);
  }
  // An object needs a name for each member, and the elements of an array root have none here, so
  // the tree itself refuses the value rather than the parser.
  EXPECT_EQ(parseError("[1]", true), "NULL key for JSON::Object value");
}

TEST(JSONParser, NestingIsLimited) {
  const unsigned limit = JSON::Parser::kMaxDepth;
  // Exactly kMaxDepth open brackets must still be accepted.
  std::string ok = std::string(limit, '[') + std::string(limit, ']');
  std::vector<std::string> log;
  Recorder r(log);
  JSON::Parser p(&r, nullptr);
  EXPECT_TRUE(p.parse(ok));

  std::string deep = std::string(100000, '[');
  JSON::Object o;
  // The object's brace takes one of the 512 levels and the prefix is 5 characters long. Brackets 1
  // to 511 fill levels 2 to 512, so the 512th bracket, at position 5 + 512 = 517, is the first one
  // too deep.
  EXPECT_EQ(parseError("{\"a\":" + deep, true), "JSON error: nesting deeper than 512 levels at pos " +
                                               std::to_string(5 + limit));
}

TEST(JSONParser, ListenersHandedOutAreReleasedEvenOnError) {
  struct Counted : JSON::Parser::Listener {
    int* released;
    explicit Counted(int* r) : released(r) {}
    // Each nested object gets a listener of its own from the heap, all sharing one counter.
    Listener* onObject(const StrRef*) override { return new Counted(released); }
    void release() override {
      ++*released;
      // The parser gives listeners back through release() and does not delete them itself, so the
      // listener decides how it is freed.
      delete this;
    }
  };
  int released = 0;
  {
    JSON::Parser p(new Counted(&released), nullptr);
    // The text stops after three opening braces, which leaves three listeners outstanding: the
    // root and those for "a" and "b".
    EXPECT_THROW(p.parse(R"({"a":{"b":{"c":)"), Exception);
  }
  // Counted after the parser has gone out of scope, so it does not matter whether the throw or the
  // destructor released them.
  EXPECT_EQ(released, 3);
}

TEST(JSONParser, ListenerStackEmptiedEarlyIsAnError) {
  // A listener that claims the end of its container too soon leaves the
  // parser without a listener for the rest.
  struct Quitter : JSON::Parser::Listener {
    void release() override {}
    // True means the listener is finished. Said at the end of "a", it removes the only listener
    // while the root is still open, and "b" then has nobody to go to.
    bool onEnd() override { return true; }
  } q;
  JSON::Parser p(&q, nullptr);
  try {
    p.parse(R"({"a":{},"b":1})");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Parser::onValue() - empty listener");
  }

  struct Stayer : JSON::Parser::Listener {
    void release() override {}
    // The opposite case: a listener that never finishes is still there when the root closes, and
    // the parser reports that instead of answering true.
    bool onEnd() override { return false; }
  } s;
  JSON::Parser p2(&s, nullptr);
  try {
    p2.parse("{}");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Listeners remain after JSON was parsed");
  }
}

// What one way of reading made of a text: the tree written out, whether the
// parse answered true, and the error text.
struct Read {
  std::string tree;
  // Stays false when the parse throws, because the assignment from parse() is never reached.
  bool whole = false;
  std::string error;
};

// Uses writeElement(), which objects and arrays both offer, so either kind of root can be written
// with one helper.
template <class Tree>
std::string written(const Tree& tree) {
  std::string out;
  JSON::Writer w(out);
  tree.writeElement(w);
  return out;
}

// Into an object with its own parse, or into an object or an array that is
// a parser's first listener.
Read readWith(const std::string& text, const char* way) {
  Read r;
  JSON::Object object;
  JSON::Array array;
  const std::string name = way;
  try {
    if (name == "Object::parse") {
      r.whole = object.parse(text);
    } else {
      // The casts give both branches of the conditional one common pointer type. The null array
      // key matters too: it makes an object listener refuse the elements of an array root.
      JSON::Parser p(name == "object listener" ? static_cast<JSON::Parser::Listener*>(&object)
                                                : static_cast<JSON::Parser::Listener*>(&array),
                     nullptr);
      r.whole = p.parse(text);
    }
  } catch (const Exception& e) {
    r.error = e.what();
  }
  // Runs after a failed parse as well, so the result also shows how much of the tree was built
  // before the error.
  r.tree = name == "array listener" ? written(array) : written(object);
  return r;
}

TEST(JSONTree, ReadingPathsBuildTheSameTree) {
  qrv_test::ScopedCapture capture;
  struct Case {
    const char* label;
    std::string json;
    Read intoObject;  // by Object::parse and by an object as listener alike
    Read intoArray;
  };
  const std::string nullKey = "NULL key for JSON::Object value";
  // An object writes its members sorted by name; an array used as first listener drops the names
  // and keeps document order. With duplicate names the object therefore holds just the later
  // value, while the array holds both. An array root fails in an object at its first element, so
  // the empty array passes and leaves {}. Containers still open at a cut are already part of the
  // tree and are written closed.
  const Case cases[] = {
      {"object root", R"( {"b":[1,{"c":null}],"a":"x\ty","d":{},"e":[[]]} )",
       {R"({"a":"x\ty","b":[1,{"c":null}],"d":{},"e":[[]]})", true, ""},
       {R"([[1,{"c":null}],"x\ty",{},[[]]])", true, ""}},
      {"array root", R"([1,"two",[3,[]],{"k":true,"o":{"w":undefined}},null])",
       {"{}", false, nullKey},
       {R"([1,"two",[3,[]],{"k":true,"o":{"w":undefined}},null])", true, ""}},
      {"array root of an object first", R"([{"k":1}])", {"{}", false, nullKey}, {R"([{"k":1}])", true, ""}},
      {"empty array root", "[]", {"{}", true, ""}, {"[]", true, ""}},
      {"blank", " \n", {"{}", false, ""}, {"[]", false, ""}},
      {"duplicate names", R"({"a":1,"o":{"x":[1],"x":2},"a":[3]})",
       {R"({"a":[3],"o":{"x":2}})", true, ""},
       {R"([1,{"x":2},[3]])", true, ""}},
      {"cut at every depth", R"({"a":1,"b":{"c":"x","d":[1,{"e":2,"f":[true,)",
       {R"({"a":1,"b":{"c":"x","d":[1,{"e":2,"f":[true]}]}})", false,
        R"(JSON error: incomplete document, more chars required at position 44 ["e":2,"f":[true,])"},
       {R"([1,{"c":"x","d":[1,{"e":2,"f":[true]}]}])", false,
        R"(JSON error: incomplete document, more chars required at position 44 ["e":2,"f":[true,])"}},
      {"bad char in an array root", "[1,2,]",
       {"{}", false, nullKey},
       {"[1,2]", false, "JSON error: bad char ']' at pos 6 [[1,2,]]"}},
  };
  for (const Case& c : cases) {
    // The first two ways must agree exactly, hence one shared expectation for them.
    for (const char* way : {"Object::parse", "object listener", "array listener"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + way);
      const Read got = readWith(c.json, way);
      const Read& want = std::string(way) == "array listener" ? c.intoArray : c.intoObject;
      EXPECT_EQ(got.tree, want.tree);
      EXPECT_EQ(got.whole, want.whole);
      EXPECT_EQ(got.error, want.error);
    }
  }
}

// The containers as listeners: one can be the first listener of several
// parses, which add to it; the dummies refuse everything, nested content
// included, and stay empty; a tree made so is freed through any of its types.
TEST(JSONTree, ContainersAsListenersAreReusableAndTheDummiesRefuse) {
  qrv_test::ScopedCapture capture;
  JSON::Array list;
  for (const char* text : {"[1,[2]]", R"({"k":{"n":3}})", "[]"}) {
    JSON::Parser p(&list, nullptr);
    EXPECT_TRUE(p.parse(text)) << text;
  }
  // The list stands in for the root of each text, so only the content is added: 1 and [2] from the
  // first, the value of "k" from the second, nothing from the third.
  EXPECT_EQ(written(list), R"([1,[2],{"n":3}])");

  JSON::Parser intoDummyObject(&JSON::Object::dummy(), nullptr);
  EXPECT_TRUE(intoDummyObject.parse(R"({"a":{"b":[1,{"c":2}]},"d":[[3]],"e":4})"));
  JSON::Parser intoDummyArray(&JSON::Array::dummy(), nullptr);
  EXPECT_TRUE(intoDummyArray.parse(R"([1,{"b":[2]},[[3]]])"));
  EXPECT_TRUE(JSON::Object::dummy().empty());
  EXPECT_EQ(JSON::Array::dummy().size(), 0u);
  EXPECT_TRUE(capture->contains("Try add entry [a] to dummy object"));
  // "c" sits inside an array inside "a", so this line shows that content below a refused member is
  // offered to the dummy and refused too.
  EXPECT_TRUE(capture->contains("Try add entry [c] to dummy object"));
  EXPECT_TRUE(capture->contains("Try add entry to dummy array"));
  // Refused, they still read and refuse again.
  EXPECT_TRUE(JSON::Object::dummy().parse(R"({"x":[{}]})"));
  EXPECT_TRUE(JSON::Object::dummy().empty());

  // Freed through the listener type and through the entry type; ASan
  // reports a wrong start or anything left.
  for (bool asListener : {true, false}) {
    auto* object = new JSON::Object;
    auto* array = new JSON::Array;
    // The parser is a temporary and is gone after this statement. The container given as its first
    // listener survives it and still belongs to the caller.
    JSON::Parser(object, nullptr).parse(R"({"a":[1,{"b":"c"}],"d":{"e":[]}})");
    JSON::Parser(array, nullptr).parse(R"([{"a":[1]},[2],"s"])");
    if (asListener) {
      std::unique_ptr<JSON::Parser::Listener>(object).reset();
      std::unique_ptr<JSON::Parser::Listener>(array).reset();
    } else {
      std::unique_ptr<JSON::Entry>(object).reset();
      std::unique_ptr<JSON::Entry>(array).reset();
    }
  }
}

TEST(JSONTree, GettersAndDefaults) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  ASSERT_TRUE(o.parse(R"({"s":"text","n":"42","i":-17,"big":18446744073709551615,"e":1e3,)"
                      R"("t":true,"st":"true","f":false,"z":null,"o":{"k":"v"},"a":[1,2]})"));
  EXPECT_EQ(o.getString("s"), "text");
  EXPECT_EQ(o.getString("i"), "-17");
  EXPECT_EQ(o.getString("t"), "true");
  // A null member or a container counts as absent for getString(), so the default is returned just
  // as for an unknown name.
  EXPECT_EQ(o.getString("z", "dflt"), "dflt");
  EXPECT_EQ(o.getString("o", "dflt"), "dflt");
  EXPECT_EQ(o.getString("missing", "dflt"), "dflt");
  EXPECT_EQ(o.getInt("n"), 42);
  EXPECT_EQ(o.getInt("i"), -17);
  EXPECT_EQ(o.getInt("z", 5), 5);
  // The largest 64-bit value, which would be lost if numbers passed through a signed integer or a
  // double.
  EXPECT_EQ(o.getUInt64("big"), 18446744073709551615ull);
  EXPECT_EQ(o.getUInt64("e"), 1u);  // the digit reader stops at the exponent
  EXPECT_TRUE(o.getBool("t"));
  EXPECT_TRUE(o.getBool("st"));
  EXPECT_FALSE(o.getBool("f", true));
  EXPECT_TRUE(o.getBool("z", true));
  // A string other than "true" reads as false; the default applies to absent or null members, not
  // to text that is no boolean.
  EXPECT_FALSE(o.getBool("s", true));

  EXPECT_EQ(o.getObject("o").getString("k"), "v");
  EXPECT_EQ(o.getArray("a").size(), 2u);
  EXPECT_NE(o.findScalar("z"), nullptr);
  // The typed finders answer null when the member exists with another type, while find() takes any
  // type.
  EXPECT_EQ(o.findScalar("o"), nullptr);
  EXPECT_EQ(o.findObject("a"), nullptr);
  EXPECT_NE(o.find("a"), nullptr);

  // Compares addresses: a failed lookup returns the one shared dummy, not a fresh empty object.
  // The log says "not found" although the member exists, since a wrong type is treated the same
  // way.
  EXPECT_EQ(&o.getObject("a"), &JSON::Object::dummy());
  EXPECT_EQ(&o.getArray("o"), &JSON::Array::dummy());
  // The second argument turns off the log line for a missing member, which the last check
  // confirms.
  EXPECT_EQ(&o.getArray("nope", false), &JSON::Array::dummy());
  EXPECT_TRUE(capture->contains("JSON object with key [a] not found, return dummy"));
  EXPECT_TRUE(capture->contains("JSON array with key [o] not found, return dummy"));
  EXPECT_FALSE(capture->contains("JSON array with key [nope] not found, return dummy"));
}

TEST(JSONTree, DuplicateMemberKeepsTheLaterValue) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  o.parse(R"({"dup":1,"dup":{"x":2}})");
  // The later value replaces the earlier one even when the type changes, here from a number to an
  // object.
  EXPECT_EQ(o.getObject("dup").getInt("x"), 2);
  EXPECT_TRUE(capture->contains("JSON::Object key [dup] already defined"));
}

TEST(JSONTree, DummiesStayEmpty) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  JSON::Object& dummy = o.getObject("missing");
  dummy.setString("k", "v");
  // setObject() on the dummy still returns an object that can be written to, so chained calls
  // after a failed lookup work and leave no trace.
  dummy.setObject("child").setString("k2", "v2");
  EXPECT_TRUE(dummy.empty());
  EXPECT_TRUE(capture->contains("Try add entry [k] to dummy object"));
  // Parsing into it is refused member by member, nested content included.
  EXPECT_TRUE(dummy.parse(R"({"a":{"b":[1]},"c":2})"));
  EXPECT_TRUE(dummy.empty());
}

TEST(JSONTree, ArraySafeObjectTry) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  o.parse(R"({"a":[{"k":1},2]})");
  const JSON::Array& a = o.getArray("a");
  EXPECT_EQ(a.safeObjectTry(0).getInt("k"), 1);
  // An element of the wrong type and an index past the end both give the dummy; only the log text
  // tells them apart. The type 2 in it is the number kind.
  EXPECT_EQ(&a.safeObjectTry(1), &JSON::Object::dummy());
  EXPECT_EQ(&a.safeObjectTry(5), &JSON::Object::dummy());
  EXPECT_TRUE(capture->contains("JSON::Array::safeObjectTry(1) return dummy object, element type 2"));
  EXPECT_TRUE(capture->contains("JSON::Array::safeObjectTry(5) return dummy object, array size is 2"));
}

TEST(JSONWriter, SerializesWhatItParsed) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"{}", "{}"},
      {R"( { "b" : 1 , "a" : "x" } )", R"({"a":"x","b":1})"},
      {R"({"aa":[[1,2],[],[[3]],{"k":[]}]})", R"({"aa":[[1,2],[],[[3]],{"k":[]}]})"},
      {R"({"o":{"p":{}},"q":[{},{}]})", R"({"o":{"p":{}},"q":[{},{}]})"},
      {R"({"w":undefined,"n":-1.5e-3,"t":true,"z":null})",
       R"({"n":-1.5e-3,"t":true,"w":undefined,"z":null})"},
      {R"({"s":"q\"b\\s/\b\f\n\r\t\u0001\u001f\u00e9"})",
       "{\"s\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\xC3\xA9\"}"},
      {R"({"k\"ey":1})", R"({"k\"ey":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    JSON::Object o;
    o.parse(c.in);
    std::string out;
    o.serialize(out);
    EXPECT_EQ(out, c.out);
    // What it writes reads back to the same text.
    JSON::Object again;
    ASSERT_TRUE(again.parse(out));
    std::string out2;
    again.serialize(out2);
    EXPECT_EQ(out2, out);
  }
}

TEST(JSONWriter, SettersAndDeepCopies) {
  JSON::Object o;
  o.setString("name", "a\"b");
  o.setUInt64("id", 18446744073709551615ull);
  JSON::Array arr;
  arr.add(new JSON::Value(JSON::kNumber, std::string("1")));
  arr.add(new JSON::Array);
  // Stores a deep copy of `arr`, so the two entries added so far are in the object and later
  // changes to `arr` are not.
  o.setArray("list", arr);
  // setObject() returns the new child, which lets its members be set in the same statement.
  o.setObject("child").setString("x", "y");
  o.setString("gone", "soon");
  o.remove("gone");
  // Removing an unknown name does nothing.
  o.remove("never there");
  arr.add(new JSON::Value(JSON::kNumber, std::string("2")));  // not in the copy
  std::string out;
  o.serialize(out);
  EXPECT_EQ(out, R"({"child":{"x":"y"},"id":18446744073709551615,"list":[1,[]],"name":"a\"b"})");

  // clone() hands back a new entry that the caller has to free. It keeps the type of the original,
  // which makes the cast to Object below valid.
  std::unique_ptr<JSON::Entry> copy(o.clone());
  std::string out2;
  static_cast<JSON::Object&>(*copy).serialize(out2);
  EXPECT_EQ(out2, out);
}

TEST(JSONWriter, ObjectWriterSeparatesAndClosesOnce) {
  std::string out = "[";
  JSON::Writer top(out);
  {
    JSON::ObjectWriter a(top);
    // A value can write itself as a named member; the writer it is given takes care of the
    // separator.
    JSON::Value(JSON::kString, std::string("v")).writeMember(a, "k");
    a.close();
    a.close();
  }
  {
    // Both object writers are made from the same `top`, which remembers that an element was
    // already written and puts the comma before this one.
    JSON::ObjectWriter b(top);
  }
  out += "]";
  EXPECT_EQ(out, R"([{"k":"v"},{}])");
}

TEST(JSONWriter, EscapeTable) {
  std::string out;
  // The length is given explicitly: eight bytes. Two control bytes, the quote and the backslash
  // are escaped; 0x7f, 0x80 and the slash pass unchanged.
  JSON::escape(out, StrRef("\x01\x1f \x7f\x80/\"\\", 8));
  EXPECT_EQ(out, "\\u0001\\u001f \x7f\x80/\\\"\\\\");
}

// The target of the path tests. storeString finds its field by the byte offset given in the table,
// so the offset must belong to the type of the object passed to parse().
struct Message {
  std::string type;
  std::string id;
  std::vector<std::string> log;
};

void logValue(JSON::PathCall& c) {
  // `user` is the pointer given to parse(), so the cast holds only for tables run on a Message.
  // `argument` is the third value of the table row and shows which row matched.
  static_cast<Message*>(c.user)->log.push_back("v" + std::to_string(c.argument) + ":" + c.text.str());
}
void logOpen(JSON::PathCall& c) {
  static_cast<Message*>(c.user)->log.push_back("open" + (c.key ? ":" + c.key->str() : std::string()));
}
void logClose(JSON::PathCall& c) { static_cast<Message*>(c.user)->log.push_back("close"); }

TEST(JSONPath, OnlyTypeAtTheRoot) {
  JSON::PathBuilder tree;
  tree.build({{"type", JSON::storeString, offsetof(Message, type)}});
  Message m;
  // The names "type" inside "meta" and "list" must not match, since a path of one segment applies
  // to the root's own members.
  tree.parse(&m, R"({"meta":{"type":"inner"},"list":[{"type":"x"}],"type":"chat","more":[[1]]})");
  EXPECT_EQ(m.type, "chat");

  Message n;
  n.type = "kept";
  // A null value does not call the store function, so the field keeps what it had.
  tree.parse(&n, R"({"type":null})");
  EXPECT_EQ(n.type, "kept");
}

TEST(JSONPath, NestedPathsOpenCloseAndAnyName) {
  JSON::PathBuilder tree;
  // "[" steps into an array, "{" into an object in it, and "*" matches any name. A leading "+"
  // refers to the container of the row before, so "+{" and "+}" fire around each item that holds
  // "name". A trailing "{" fires on opening.
  tree.build({
      {"id", JSON::storeString, offsetof(Message, id)},
      {"items:[:{:name", logValue, 1},
      {"+{", logOpen, 0},
      {"+}", logClose, 0},
      {"meta:*:{", logOpen, 0},
      {"meta:*:v", logValue, 2},
      {"meta:*", logValue, 3},
  });
  Message m;
  tree.parse(&m, R"({"items":[{"name":"a","skip":{"name":"no"}},{"name":"b"}],)"
                 R"("meta":{"p":{"v":"pv","w":"pw"},"q":7,"r":[{"v":"no"}]},"id":"m1"})");
  EXPECT_EQ(m.id, "m1");
  // Array elements carry the path parser's empty array key.
  const std::vector<std::string> expected = {"open:",  "v1:a",   "close", "open:", "v1:b",
                                             "close",  "open:p", "v2:pv", "v3:7"};
  // The "name" inside "skip" is a level too deep to match. In "meta", "p" opens and yields "v",
  // "q" is a plain value for the "*" row, and "r" is an array, so neither the object row nor the
  // "v" row applies to its content.
  EXPECT_EQ(m.log, expected);
}

TEST(JSONPath, OpenFunctionCanHandTheContainerToAnotherListener) {
  // Static because a local class cannot use automatic variables of the function around it; cleared
  // for the case that the test runs more than once in a process.
  static std::vector<std::string> seen;
  seen.clear();
  struct Collect : JSON::Parser::Listener {
    void onValue(const StrRef& v, uint32_t, const StrRef*) override { seen.push_back(v.str()); }
  };
  JSON::PathBuilder tree;
  // Writing to `*c.slot` makes the new listener receive the container that has just opened. Path
  // matching resumes when it ends, so "after" is still found.
  tree.build({
      {"data:{", [](JSON::PathCall& c) { *c.slot = new Collect; }, 0},
      {"after", JSON::storeString, offsetof(Message, id)},
  });
  Message m;
  tree.parse(&m, R"({"data":{"a":"1","n":{"b":"2"}},"after":"yes"})");
  // The handed-over listener sees its whole container, nested values too.
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(m.id, "yes");
}

TEST(JSONPath, RegistrationProblemsAreLogged) {
  qrv_test::ScopedCapture capture;
  JSON::PathBuilder tree;
  tree.build({
      {"", logValue, 0},
      {"a:b", logValue, 0},
      {"a:b", logValue, 1},
      {"a:{", logOpen, 0},
      {"a:{", logOpen, 0},
      {"a:}", logClose, 0},
      {"a:}", logClose, 0},
  });
  EXPECT_TRUE(capture->contains("Invalid JSON path []"));
  EXPECT_TRUE(capture->contains("JSON path [a:b] value call already exists"));
  EXPECT_TRUE(capture->contains("JSON path [a:{] open call already defined"));
  EXPECT_TRUE(capture->contains("JSON path [a:}] close call already defined"));
  // The empty path is rejected, and the other rows all begin with "a", so they share one node
  // below the root.
  ASSERT_EQ(tree.root().children.size(), 1u);
  // The second "a:b" row was refused, not added beside the first.
  EXPECT_EQ(tree.root().children[0]->values.size(), 1u);
}

}  // namespace json_test
