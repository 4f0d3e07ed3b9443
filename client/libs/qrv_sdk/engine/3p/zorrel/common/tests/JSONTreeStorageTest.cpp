// The parsed tree keeps its entries and text in storage of its own: what it
// answers must not depend on the caller's text, on how entries were added
// (parsed, set, added, cloned) or on the order they are freed in. The tests
// run under ASan, which reports any entry freed twice or never.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "qrv_test/LogCapture.h"
#include "common/Exception.h"
#include "common/JSONParser.h"
#include "common/JSONTree.h"

namespace json_tree_storage_test {

std::string serialized(const JSON::Object& o) {
  std::string out;
  o.serialize(out);
  return out;
}

std::string parseError(const std::string& text, bool intoTree) {
  try {
    if (intoTree) {
      JSON::Object tree;
      tree.parse(text);
    } else {
      JSON::DummyListener any;
      JSON::Parser p(&any, nullptr);
      p.parse(text);
    }
  } catch (const Exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(JSONTreeStorage, ZeroByteKeepsTheErrorPosition) {
  using namespace std::string_literals;
  struct Case {
    const char* label;
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {"zero byte as a value", "{\"a\":\0}"s, R"(JSON error: bad char '\0' at pos 6 [{"a":\0}])"},
      {"zero byte after a value", "{\"a\":1\0}"s, R"(JSON error: bad char '\0' at pos 7 [{"a":1\0}])"},
      {"zero byte instead of the root", "\0{}"s,
       R"(JSON error: bad char '\0' at pos 1 [\0{}], expected '{')"},
      {"zero byte in the context only", "{\"\0\":?}"s, R"(JSON error: bad char '?' at pos 6 [{"\0":?}])"},
      {"cut after a zero byte in a name", "{\"a\0"s,
       R"(JSON error: incomplete document, more chars required at position 4 [{"a\0])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(parseError(c.json, false), c.error);
    EXPECT_EQ(parseError(c.json, true), c.error);
  }
}

TEST(JSONTreeStorage, TextOutlivesTheCallersBuffer) {
  JSON::Object o;
  {
    auto text = std::make_unique<std::string>(
        R"({"plain":"abc","esc\tkey":"a\u00e9\n","n":-1.5e3,"w":undefined,"t":true,"z":null,)"
        R"("o":{"k":"v"},"a":["x",2]})");
    ASSERT_TRUE(o.parse(*text));
    text->assign(text->size(), '#');
  }
  EXPECT_EQ(o.getString("plain"), "abc");
  EXPECT_EQ(o.getString("esc\tkey"), "a\xC3\xA9\n");
  EXPECT_EQ(o.findScalar("n")->text(), Utils::StrRef("-1.5e3"));
  EXPECT_EQ(o.find("w")->kind(), JSON::kWord);
  EXPECT_TRUE(o.getBool("t"));
  EXPECT_EQ(o.findScalar("z")->kind(), JSON::kNull);
  EXPECT_EQ(o.getObject("o").getString("k"), "v");
  EXPECT_EQ(serialized(o),
            R"({"a":["x",2],"esc\tkey":"a)"
            "\xC3\xA9"
            R"(\n","n":-1.5e3,"o":{"k":"v"},"plain":"abc","t":true,"w":undefined,"z":null})");
}

TEST(JSONTreeStorage, DuplicateNamesKeepTheLastInSmallAndLargeObjects) {
  struct Case {
    const char* label;
    std::string json;
    std::string out;
    std::set<std::string> logged;  // the logger folds repeated lines
  };
  // Objects of more than a few members are checked by hash, the others by
  // comparing names; both must give the answer set() gives.
  std::string large = "{";
  std::string largeOut = "{";
  for (int i = 0; i < 40; ++i) {
    large += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  }
  large += R"("k7":"again","k39":{"x":1},"k7":"last"})";
  std::string names[40];
  for (int i = 0; i < 40; ++i)
    names[i] = "k" + std::to_string(i);
  std::sort(std::begin(names), std::end(names));
  for (const auto& n : names) {
    std::string v = n == "k7" ? "\"last\"" : n == "k39" ? "{\"x\":1}" : n.substr(1);
    largeOut += (largeOut.size() > 1 ? ",\"" : "\"") + n + "\":" + v;
  }
  largeOut += "}";
  const Case cases[] = {
      {"small", R"({"a":1,"b":2,"a":{"c":[1]},"a":3})", R"({"a":3,"b":2})", {"a"}},
      {"small with a nested duplicate", R"({"o":{"x":1,"x":2},"p":[{"y":1,"y":[]}]})",
       R"({"o":{"x":2},"p":[{"y":[]}]})", {"x", "y"}},
      {"large", large, largeOut, {"k7", "k39"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    qrv_test::ScopedCapture capture;
    JSON::Object o;
    ASSERT_TRUE(o.parse(c.json));
    EXPECT_EQ(serialized(o), c.out);
    for (const JSON::Member& m : o.members())
      EXPECT_EQ(o.find(m.name()), m.value());
    std::set<std::string> logged;
    const std::string prefix = "JSON::Object key [";
    for (const std::string& m : capture->messages()) {
      if (m.rfind(prefix, 0) == 0 && m.size() > prefix.size() + 17)
        logged.insert(m.substr(prefix.size(), m.size() - prefix.size() - 17));
    }
    EXPECT_EQ(logged, c.logged);
  }
}

TEST(JSONTreeStorage, ParsedEntriesCanBeReplacedAddedAndRemoved) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  ASSERT_TRUE(o.parse(R"({"a":{"b":1,"c":"x"},"list":[1,2],"s":"v","gone":{"q":[]}})"));
  JSON::Object& a = o.getObject("a");
  a.setString("b", "replaced");
  a.setObject("d").setUInt64("n", 5);
  JSON::Array& list = o.getArray("list");
  for (int i = 0; i < 20; ++i)
    list.add(new JSON::Value(JSON::kNumber, std::to_string(i)));
  o.remove("gone");
  o.remove("s");
  o.setString("s", "again");
  JSON::Array copy;
  copy.add(new JSON::Value(JSON::kString, std::string("c")));
  a.setArray("arr", copy);
  std::string expectList = "[1,2";
  for (int i = 0; i < 20; ++i)
    expectList += "," + std::to_string(i);
  expectList += "]";
  EXPECT_EQ(serialized(o), R"({"a":{"arr":["c"],"b":"replaced","c":"x","d":{"n":5}},"list":)" +
                               expectList + R"(,"s":"again"})");
  EXPECT_EQ(o.find("gone"), nullptr);
}

// Removals leave a grown block larger than its size tells; the adds after
// them cross the block's end and the next sizes of block again.
TEST(JSONTreeStorage, MembersAndItemsRemovedAndAddedAcrossGrowthsAreAllKept) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  std::set<std::string> expected;
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 13; ++i) {
      const std::string name = "k" + std::to_string(round) + "_" + std::to_string(i);
      o.setString(name, name);
      expected.insert(name);
    }
    int n = 0;
    for (auto it = expected.begin(); it != expected.end();) {
      if (n++ % 3 == round % 3) {
        o.remove(*it);
        it = expected.erase(it);
      } else {
        ++it;
      }
    }
  }
  ASSERT_EQ(o.members().size(), expected.size());
  for (const std::string& name : expected)
    EXPECT_EQ(o.getString(name), name);

  JSON::Object parsed;
  ASSERT_TRUE(parsed.parse(R"({"list":[0,1,2]})"));
  JSON::Array& list = parsed.getArray("list");
  for (int i = 3; i < 70; ++i)
    list.add(new JSON::Value(JSON::kNumber, std::to_string(i)));
  ASSERT_EQ(list.size(), 70u);
  for (uint32_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(static_cast<JSON::Value*>(list.at(i))->text().str(), std::to_string(i));
}

TEST(JSONTreeStorage, ParsingAgainIntoATreeAndIntoItsChildren) {
  qrv_test::ScopedCapture capture;
  JSON::Object o;
  ASSERT_TRUE(o.parse(R"({"a":1,"child":{"k":"v"}})"));
  // Into the same root: members merge, a repeated name is replaced.
  ASSERT_TRUE(o.parse(R"({"b":2,"a":{"x":[1]}})"));
  EXPECT_TRUE(capture->contains("JSON::Object key [a] already defined"));
  // Into a parsed child, which then owns storage of its own.
  ASSERT_TRUE(o.getObject("child").parse(R"({"m":[{"n":null}],"k":"w"})"));
  EXPECT_FALSE(o.getObject("child").parse("  "));
  EXPECT_EQ(serialized(o), R"({"a":{"x":[1]},"b":2,"child":{"k":"w","m":[{"n":null}]}})");
}

TEST(JSONTreeStorage, ErrorKeepsWhatWasReadAtEveryDepth) {
  JSON::Object o;
  EXPECT_THROW(o.parse(R"({"a":1,"b":{"c":"x","d":[1,{"e":2,"f":[true,)"), Exception);
  EXPECT_EQ(serialized(o), R"({"a":1,"b":{"c":"x","d":[1,{"e":2,"f":[true]}]}})");

  JSON::Object p;
  EXPECT_THROW(p.parse(R"({"a":[1,2],"b":{"c":[3]},"d":x?})"), Exception);
  EXPECT_EQ(serialized(p), R"({"a":[1,2],"b":{"c":[3]},"d":x})");
}

TEST(JSONTreeStorage, ClonesAndLargeDocumentsOutliveTheirSource) {
  // Enough entries for many storage blocks, and strings larger than a block.
  std::string big(100000, 'y');
  std::string text = "{\"items\":[";
  for (int i = 0; i < 5000; ++i)
    text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"name\":\"n" +
            std::to_string(i) + "\\\"q\",\"tags\":[\"a\",\"b\"]}";
  text += "],\"big\":\"" + big + "\"}";
  std::unique_ptr<JSON::Entry> copy;
  std::string out;
  {
    JSON::Object o;
    ASSERT_TRUE(o.parse(text));
    ASSERT_EQ(o.getArray("items").size(), 5000u);
    EXPECT_EQ(o.getArray("items").safeObjectTry(4321).getString("name"), "n4321\"q");
    EXPECT_EQ(o.getString("big"), big);
    out = serialized(o);
    copy.reset(o.clone());
  }
  EXPECT_EQ(serialized(static_cast<JSON::Object&>(*copy)), out);
  JSON::Object again;
  ASSERT_TRUE(again.parse(out));
  EXPECT_EQ(serialized(again), out);
}

TEST(JSONTreeStorage, RepeatedNamesAndWordsServeEveryTreeThatReadThem) {
  // A parse stores a name that repeats from object to object once, and the
  // words true, false and null are shared by all trees, so entries share
  // them: changing or freeing one tree must leave every other entry as it
  // was. 1200 names of one length make the parse's cache of names collide
  // and evict; "e\u0073c" is a name read through its escape.
  std::string text = "{\"rows\":[";
  std::string rows;
  std::string changedRows;
  char name[16];
  for (int i = 0; i < 2400; ++i) {
    std::snprintf(name, sizeof name, "name%04d", i % 1200);
    const std::string sep = i ? "," : "";
    text += sep + "{\"flag\":true,\"" + name + "\":false,\"v\":null,\"e\\u0073c\":" + std::to_string(i) + "}";
    rows += sep + "{\"esc\":" + std::to_string(i) + ",\"flag\":true,\"" + name + "\":false,\"v\":null}";
    changedRows += sep + "{\"esc\":" + std::to_string(i) + ",\"v\":\"x\"}";
  }
  text += "]}";
  const std::string original = "{\"rows\":[" + rows + "]}";

  auto a = std::make_unique<JSON::Object>();
  JSON::Object b;
  ASSERT_TRUE(a->parse(text));
  ASSERT_TRUE(b.parse(text));
  ASSERT_EQ(serialized(*a), original);
  JSON::Array& aRows = a->getArray("rows");
  for (uint32_t i = 0; i < aRows.size(); ++i) {
    JSON::Object& row = aRows.safeObjectTry(i);
    std::snprintf(name, sizeof name, "name%04u", i % 1200);
    row.remove("flag");
    row.remove(name);
    row.setString("v", "x");
  }
  EXPECT_EQ(serialized(*a), "{\"rows\":[" + changedRows + "]}");
  EXPECT_EQ(serialized(b), original);
  std::unique_ptr<JSON::Entry> copy(a->clone());
  a.reset();
  EXPECT_EQ(serialized(b), original);
  EXPECT_EQ(serialized(static_cast<JSON::Object&>(*copy)), "{\"rows\":[" + changedRows + "]}");
  EXPECT_TRUE(b.getArray("rows").safeObjectTry(7).getBool("flag"));
  EXPECT_EQ(b.getArray("rows").safeObjectTry(7).findScalar("v")->kind(), JSON::kNull);
}

// Entries of each class held and freed through the base type: writing and
// cloning reach the entry's own class, and deleting frees what it owns (heap
// text, members, items, a parsed arena), which ASan would report otherwise.
TEST(JSONTreeStorage, EntriesOfEveryClassWorkAndAreFreedThroughTheBaseType) {
  auto parsed = [](const std::string& text) {
    auto* o = new JSON::Object;
    o->parse(text);
    return o;
  };
  auto built = [] {
    auto* a = new JSON::Array;
    a->add(new JSON::Value(JSON::kString, std::string("s\"q")));
    auto* inner = new JSON::Object;
    inner->setUInt64("n", 7);
    a->add(inner);
    return a;
  };
  struct Case {
    const char* name;
    std::function<JSON::Entry*()> make;
    const char* written;
  };
  const Case cases[] = {
      {"string", [] { return new JSON::Value(JSON::kString, std::string("a\nb")); }, "\"a\\nb\""},
      {"number", [] { return new JSON::Value(JSON::kNumber, std::string("-1.5e3")); }, "-1.5e3"},
      {"built array", built, "[\"s\\\"q\",{\"n\":7}]"},
      {"parsed object", [&] { return parsed("{\"b\":[1,{\"c\":null}],\"a\":\"x\"}"); },
       "{\"a\":\"x\",\"b\":[1,{\"c\":null}]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<JSON::Entry> entry(c.make());
    std::unique_ptr<JSON::Entry> copy(entry->clone());
    entry.reset();
    std::string out;
    JSON::Writer w(out);
    copy->writeElement(w);
    EXPECT_EQ(out, c.written);
    JSON::Object holder;
    holder.set("k", copy.release());
    EXPECT_EQ(serialized(holder), std::string("{\"k\":") + c.written + "}");
  }
  // A value cannot pose as a container, whose class it does not have.
  EXPECT_THROW(JSON::Value(JSON::kObject, std::string("{}")), std::invalid_argument);
  EXPECT_THROW(JSON::Value(JSON::kArray, Utils::StrRef("[]")), std::invalid_argument);
}

}  // namespace json_tree_storage_test
