#include "ui/engine/Value.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/engine/Asset.h"
#include "ui/engine/Image.h"
#include "ui/engine/Utf.h"

namespace uie {
namespace {

TEST(Utf, MalformedUtf8BecomesOneQuestionMarkPerFault) {
  struct Case {
    const char* label;
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte to surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation", "a\x80" "b", u"a?b"},
      {"truncated three-byte at end", "a\xE2\x82", u"a?"},
      {"truncated three-byte before ascii", "\xE2\x82z", u"?z"},
      {"overlong two-byte", "\xC0\xAF", u"??"},
      {"overlong three-byte", "\xE0\x80\xAF", u"???"},
      {"encoded surrogate", "\xED\xA0\x80", u"???"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"????"},
      {"invalid lead", "\xFF", u"?"},
      {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToUtf16(c.in), c.out) << c.label;
}

TEST(Utf, Utf16ToUtf8RoundTripsAndReplacesLoneSurrogates) {
  const std::u16string good = u"h\u00E9\u20AC\U0001F600";
  EXPECT_EQ(utf8ToUtf16(utf16ToUtf8(good)), good);
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "?");
}

TEST(Value, ReadingsOfEveryKind) {
  struct Case {
    const char* label;
    Value v;
    std::optional<int32_t> i;
    std::optional<double> d;
    std::u16string text;
  };
  Value arr = Value::array({Value(1), Value("a")});
  Value map;
  map.set("k", Value(true));
  const Case cases[] = {
      {"undefined", Value(), std::nullopt, std::nullopt, u""},
      {"null", Value::null(), std::nullopt, std::nullopt, u""},
      {"true", Value(true), 1, 1.0, u"true"},
      {"int", Value(-7), -7, -7.0, u"-7"},
      {"float", Value(2.75), 2, 2.75, u"2.75"},
      {"negative float truncates", Value(-2.75), -2, -2.75, u"-2.75"},
      {"whole float prints without point", Value(3.0), 3, 3.0, u"3"},
      {"float out of int range", Value(1e10), std::nullopt, 1e10, u"10000000000"},
      {"nan", Value(std::nan("")), std::nullopt, std::nullopt, u"NaN"},
      {"string", Value("12"), std::nullopt, std::nullopt, u"12"},
      {"error", Value::errorUtf8("bad"), std::nullopt, std::nullopt, u"bad"},
      {"array", arr, std::nullopt, std::nullopt, u"[1,\"a\"]"},
      {"map", map, std::nullopt, std::nullopt, u"{\"k\":true}"},
      {"date", Value::date(86400000 + 1), std::nullopt, std::nullopt, u"1970-01-02T00:00:00.001Z"},
      {"date before epoch", Value::date(-1), std::nullopt, std::nullopt, u"1969-12-31T23:59:59.999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.intReading(), c.i) << c.label;
    if (c.label != std::string("nan")) {
      EXPECT_EQ(c.v.floatReading(), c.d) << c.label;
    }
    EXPECT_EQ(c.v.toText(), c.text) << c.label;
  }
}

TEST(Value, MapKeepsInsertionOrderAndReplacesInPlace) {
  Value m;  // undefined: the first key makes it a map
  m.set("zeta", Value(1));
  m.set("alpha", Value(2));
  m.set("mid", Value(3));
  m.set("zeta", Value(9));
  ASSERT_TRUE(m.isMap());
  ASSERT_EQ(m.entries().size(), 3u);
  EXPECT_EQ(m.entries()[0].first, u"zeta");
  EXPECT_EQ(m.entries()[0].second, Value(9));
  EXPECT_EQ(m.entries()[1].first, u"alpha");
  EXPECT_EQ(toJson(m), R"({"zeta":9,"alpha":2,"mid":3})");
  EXPECT_EQ(m.get("nope"), nullptr);
  EXPECT_EQ(m.getOr("nope", Value(5)), Value(5));
}

TEST(Value, CopiesAreIndependent) {
  Value a = Value::array({Value(1)});
  Value b = a;
  b.append(Value(2));
  EXPECT_EQ(a.length(), 1u);
  EXPECT_EQ(b.length(), 2u);
  EXPECT_TRUE(b.at(5).isUndefined());
}

// A script object that only counts its references.
struct CountedAsset : som_asset_t {
  long count = 0;
};
const som_asset_class_t kCountedClass = {
    [](som_asset_t* t) { return ++static_cast<CountedAsset*>(t)->count; },
    [](som_asset_t* t) { return --static_cast<CountedAsset*>(t)->count; },
    [](som_asset_t*, const char*, void**) { return false; },
    [](som_asset_t*) -> const Passport* { return nullptr; },
};

TEST(Value, AssignmentsBetweenKindsKeepContentsAndReferences) {
  CountedAsset object;
  object.isa = &kCountedClass;
  std::shared_ptr<Image> image = Image::fromPixels(1, 1, {0, 0, 0, 255});
  ASSERT_NE(image, nullptr);
  const std::weak_ptr<Image> imageAlive = image;
  {
    Value keyed = Value::map();
    keyed.addEntry(u"a key longer than the inline text", Value("a text longer than the inline text"));
    const std::vector<Value> samples = {
        Value(),
        Value::null(),
        Value(true),
        Value(int32_t{7}),
        Value(2.5),
        Value("short"),
        Value("a text longer than the inline text"),
        Value::errorUtf8("broken"),
        Value::array({Value(1), Value("two")}),
        keyed,
        Value::asset(&object),
        Value::date(1234),
        Value::image(image),
    };
    EXPECT_EQ(object.count, 1);
    // Every kind over every kind, by copy and by move, and the source of a
    // move left undefined.
    for (const Value& from : samples) {
      for (const Value& to : samples) {
        Value copied = to;
        copied = from;
        EXPECT_EQ(copied, from) << kindName(to.kind()) << " <- " << kindName(from.kind());
        Value source = from;
        Value moved = to;
        moved = std::move(source);
        EXPECT_EQ(moved, from) << kindName(to.kind()) << " <- " << kindName(from.kind());
        EXPECT_TRUE(source.isUndefined());
        EXPECT_TRUE(source.text().empty());
        EXPECT_EQ(source.length(), 0u);
        EXPECT_TRUE(source.entries().empty());
        EXPECT_EQ(source.assetValue(), nullptr);
        EXPECT_EQ(source.imageValue(), nullptr);
        Value constructed(std::move(moved));
        EXPECT_EQ(constructed, from);
      }
    }
    EXPECT_EQ(object.count, 1);
  }
  EXPECT_EQ(object.count, 0);
  image.reset();
  EXPECT_TRUE(imageAlive.expired());
}

// Keys written as literals are views of them; keys made at run time own
// their text. Both are found, replaced, copied and assigned alike.
TEST(Value, LiteralAndOwnedKeysReadAlike) {
  static constexpr char16_t kLiteral[] = u"a literal key beyond the inline text";
  std::u16string built = u"built";
  built += u" at run time, beyond the inline text";
  Value m = Value::map(1);  // fewer places than entries
  m.addEntry(kLiteral, Value(1));
  m.addEntry(built, Value(2));
  m.set("\xC3\xA9t\xC3\xA9", Value(3));  // "été" from UTF-8
  m.set(u"\u00E9t\u00E9", Value(4));     // the same key from UTF-16
  m.set("k", Value(5));
  ASSERT_EQ(m.entries().size(), 4u);
  EXPECT_EQ(m.entries()[0].first.view().data(), kLiteral);
  EXPECT_EQ(m.get("a literal key beyond the inline text")->intReading(), 1);
  EXPECT_EQ(m.get("built at run time, beyond the inline text")->intReading(), 2);
  EXPECT_EQ(m.get("\xC3\xA9t\xC3\xA9")->intReading(), 4);
  EXPECT_EQ(m.get("built"), nullptr);  // a prefix is another key
  EXPECT_EQ(m.get("K"), nullptr);
  EXPECT_EQ(m.get("\xC3\xA9"), nullptr);

  const std::string json =
      "{\"a literal key beyond the inline text\":1,\"built at run time, beyond the inline text\":2,"
      "\"\xC3\xA9t\xC3\xA9\":4,\"k\":5}";
  Value copy;
  {
    Value source = m;
    copy = source;
  }
  built.clear();
  EXPECT_EQ(copy, m);
  EXPECT_EQ(toJson(copy), json);

  // Entries assigned over each other, literal over owned and back.
  Value::Entry literal{Key(u"short"), Value(6)};
  Value::Entry owned{std::u16string(u"an owned key beyond the inline text"), Value(7)};
  Value::Entry slot = owned;
  slot = literal;
  EXPECT_EQ(slot.first, u"short");
  slot = owned;
  EXPECT_EQ(slot.first, u"an owned key beyond the inline text");
  slot = std::move(literal);
  EXPECT_EQ(slot.first, u"short");
  EXPECT_EQ(uie::Value(slot.first).toUtf8(), "short");
}

TEST(Json, RoundTripKeepsKindsAndOrder) {
  const std::string text =
      R"({"b":1,"a":[true,false,null,-2147483648,2147483648,1.5,"x\"\\\n\u00e9\ud83d\ude00"],"e":{}})";
  std::string error;
  auto v = parseJson(text, &error);
  ASSERT_TRUE(v) << error;
  EXPECT_EQ(v->entries()[0].first, u"b");
  const Value& a = *v->get("a");
  EXPECT_EQ(a.at(3).kind(), ValueKind::Int);
  EXPECT_EQ(a.at(4).kind(), ValueKind::Float);  // beyond 32 bits
  EXPECT_EQ(a.at(6).text(), u"x\"\\\n\u00E9\U0001F600");
  auto again = parseJson(toJson(*v));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
}

TEST(Json, ValuesWithoutJsonFormBecomeNullOrAreLeftOut) {
  Value m;
  m.set("u", Value());
  m.set("inf", Value(HUGE_VAL));
  m.set("err", Value::errorUtf8("boom"));
  m.set("lone", Value(std::u16string(1, char16_t(0xD800))));
  EXPECT_EQ(toJson(m), R"({"inf":null,"err":"boom","lone":"\ud800"})");
}

TEST(Json, MalformedTextIsRefusedWithItsOffset) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "unexpected end of text at offset 0"},
      {"{\"a\":1,}", "expected a key at offset 7"},
      {"[1 2]", "expected ',' or ']' at offset 3"},
      {"\"abc", "unterminated string at offset 4"},
      {"\"a\x01\"", "control character in string at offset 2"},
      {"01", "unexpected text after the value at offset 1"},
      {"-", "invalid number at offset 1"},
      {"tru", "invalid literal at offset 0"},
      {"\"\\u12g4\"", "invalid \\u escape at offset 6"},
      {"{} x", "unexpected text after the value at offset 3"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parseJson(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(Json, NestingIsLimited) {
  const std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parseJson(ok));
  const std::string deep(100000, '[');
  std::string error;
  EXPECT_FALSE(parseJson(deep, &error));
  EXPECT_NE(error.find("nesting too deep"), std::string::npos);
}

}  // namespace
}  // namespace uie
