/*
 * Pins down how script values become native arguments and results, and how long native objects
 * live once scripts hold them. Calls go by name through callMethod, getProperty and setProperty,
 * which use the passport that Probe builds from its member functions. Many Probe methods hand
 * their argument straight back, so the result shows what the conversion did. Held keeps a Probe
 * alive for a test's scope through one script value. Probe's static counters are shared by the
 * tests, so a test resets them or compares with an earlier reading.
 */
#include "ui/engine/Binding.h"

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "ui/engine/Image.h"

namespace uie {
namespace {

class Probe : public sciter::om::asset<Probe> {
 public:
  static int alive;
  static int setterCalls;

  Probe() { ++alive; }

  Value takeValue(Value v) { return v; }
  bool takeBool(bool b) { return b; }
  int32_t takeInt(int32_t i) { return i; }
  // Returns double so that the loss of precision stays visible: 2.9 comes back as the widened
  // 2.9f, not as 2.9.
  double takeFloat(float f) { return f; }
  std::string takeText(const std::string& s) { return s; }
  std::vector<Value> takeTexts(std::vector<std::string> list) {
    std::vector<Value> out;
    for (auto& s : list) out.emplace_back(s);
    return out;
  }
  std::vector<Value> takeInts(std::vector<int32_t> list) {
    std::vector<Value> out;
    for (int32_t i : list) out.emplace_back(i);
    return out;
  }
  int32_t add(int32_t a, int32_t b) { return a + b; }
  void touch() { ++touched; }
  // Each listed word throws a different kind of exception; any other word returns 1, which shows
  // that a normal call still works. The text for "bytes" ends in the first half of a two-byte
  // UTF-8 sequence.
  int32_t fail(const std::string& how) {
    if (how == "runtime") throw std::runtime_error("x");
    if (how == "derived") throw std::range_error("out of range");
    if (how == "logic") throw std::logic_error("logic");
    if (how == "int") throw 42;
    if (how == "bytes") throw std::runtime_error("caf\xC3");
    return 1;
  }
  // The new object starts with no references. The script value made from the result takes the
  // first one and so becomes its owner.
  Probe* child() { return new Probe; }
  int32_t counter() const { return counter_; }
  void setCounter(int32_t v) {
    ++setterCalls;
    counter_ = v;
  }
  std::string name() const { return "probe"; }

  const Passport* asset_get_passport() const override {
    // A function-local static is initialised once even when several threads arrive together, and
    // it keeps its address, so instances can all hand out the same pointer.
    static const Passport p = PassportBuilder<Probe>("Probe")
                                  .method<&Probe::takeValue>("takeValue")
                                  .method<&Probe::takeBool>("takeBool")
                                  .method<&Probe::takeInt>("takeInt")
                                  .method<&Probe::takeFloat>("takeFloat")
                                  .method<&Probe::takeText>("takeText")
                                  .method<&Probe::takeTexts>("takeTexts")
                                  .method<&Probe::takeInts>("takeInts")
                                  .method<&Probe::add>("add")
                                  .method<&Probe::touch>("touch")
                                  .method<&Probe::fail>("fail")
                                  .method<&Probe::child>("child")
                                  .property<&Probe::counter, &Probe::setCounter>("counter")
                                  .property<&Probe::name>("name")
                                  .build();
    return &p;
  }

  int touched = 0;

 protected:
  // Not public, so a Probe can't be a local or be deleted by a test; it ends when its last
  // reference is given back.
  ~Probe() override { --alive; }

 private:
  int32_t counter_ = 0;
};

int Probe::alive = 0;
int Probe::setterCalls = 0;

// Owns one reference for the test's scope.
struct Held {
  // Relies on p being declared before v: members are initialised in declaration order, and v wraps
  // the pointer stored in p. The raw pointer is good for as long as v holds its reference.
  Held() : p(new Probe), v(Value::asset(p)) {}
  Probe* p;
  Value v;
};

TEST(Binding, EveryParameterTypeWithEveryValueKind) {
  Held obj;
  Held other;
  Value map;
  map.set("a", Value(1));
  // Mixes a string, an integer and a fraction so that list parameters have to convert element by
  // element.
  const Value arr = Value::array({Value("a"), Value(2), Value(1.5)});
  auto img = Image::fromPixels(1, 1, {0, 0, 0, 255});
  // One kind of script value, followed by what each parameter type has to make of it.
  struct Row {
    const char* label;
    Value v;
    bool b;
    int32_t i;
    float f;
    std::string text;
    std::vector<std::string> texts;
    std::vector<int32_t> ints;
  };
  // Fractions are cut towards zero (2.9 gives 2), and a number too big for int32 gives 0 and false
  // instead of wrapping. Text is not parsed: "12" gives 0 as a number and false as a bool. List
  // elements follow the same rules, so ["a",2,1.5] read as integers becomes 0, 2, 1, while a value
  // that is no array gives an empty list.
  const Row rows[] = {
      {"undefined", Value(), false, 0, 0.f, "", {}, {}},
      {"null", Value::null(), false, 0, 0.f, "", {}, {}},
      {"true", Value(true), true, 1, 1.f, "true", {}, {}},
      {"false", Value(false), false, 0, 0.f, "false", {}, {}},
      {"int", Value(7), true, 7, 7.f, "7", {}, {}},
      {"negative int", Value(-3), true, -3, -3.f, "-3", {}, {}},
      {"float", Value(2.9), true, 2, 2.9f, "2.9", {}, {}},
      {"float beyond int", Value(1e12), false, 0, 1e12f, "1000000000000", {}, {}},
      {"numeric string", Value("12"), false, 0, 0.f, "12", {}, {}},
      {"empty string", Value(""), false, 0, 0.f, "", {}, {}},
      {"error", Value::errorUtf8("e"), false, 0, 0.f, "e", {}, {}},
      {"array", arr, false, 0, 0.f, R"(["a",2,1.5])", {"a", "2", "1.5"}, {0, 2, 1}},
      {"map", map, false, 0, 0.f, R"({"a":1})", {}, {}},
      {"object", other.v, false, 0, 0.f, "[object]", {}, {}},
      {"date", Value::date(0), false, 0, 0.f, "1970-01-01T00:00:00.000Z", {}, {}},
      {"image", Value::image(img), false, 0, 0.f, "[image]", {}, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A parameter of type Value receives the argument unconverted, whatever its kind.
    EXPECT_EQ(callMethod(obj.p, "takeValue", {r.v}), r.v);
    EXPECT_EQ(callMethod(obj.p, "takeBool", {r.v}), Value(r.b));
    EXPECT_EQ(callMethod(obj.p, "takeInt", {r.v}), Value(r.i));
    EXPECT_EQ(callMethod(obj.p, "takeFloat", {r.v}), Value(static_cast<double>(r.f)));
    EXPECT_EQ(callMethod(obj.p, "takeText", {r.v}), Value(r.text));
    std::vector<Value> texts, ints;
    for (auto& s : r.texts) texts.emplace_back(s);
    for (int32_t i : r.ints) ints.emplace_back(i);
    EXPECT_EQ(callMethod(obj.p, "takeTexts", {r.v}), Value::array(texts));
    EXPECT_EQ(callMethod(obj.p, "takeInts", {r.v}), Value::array(ints));
  }
}

TEST(Binding, ResultsOfEveryNativeType) {
  Held obj;
  // A void method yields undefined, so the counter is what proves that the call went through.
  EXPECT_TRUE(callMethod(obj.p, "touch", {}).isUndefined());
  EXPECT_EQ(obj.p->touched, 1);
  // The two UTF-8 bytes C3 A9 have to arrive as the single UTF-16 unit 00E9.
  EXPECT_EQ(callMethod(obj.p, "takeText", {Value("h\xC3\xA9")}).text(), u"h\u00E9");
  EXPECT_EQ(getProperty(obj.p, "name"), Value("probe"));
  const Value child = callMethod(obj.p, "child", {});
  ASSERT_TRUE(child.isAsset());
  EXPECT_EQ(atomName(assetPassport(child.assetValue())->name), "Probe");
}

TEST(Binding, ArgumentsBeyondTheDeclaredCountAreIgnoredAndMissingOnesReadUndefined) {
  Held obj;
  // The surplus 100 is dropped, giving 2 + 3 = 5. With one argument, b is read from undefined as
  // 0, giving 2 + 0 = 2.
  EXPECT_EQ(callMethod(obj.p, "add", {Value(2), Value(3), Value(100)}), Value(5));
  EXPECT_EQ(callMethod(obj.p, "add", {Value(2)}), Value(2));
  EXPECT_EQ(callMethod(obj.p, "takeBool", {}), Value(false));
  EXPECT_EQ(callMethod(obj.p, "takeText", {}), Value(""));
}

TEST(Binding, ExceptionsBecomeScriptErrorsAndTheObjectStaysUsable) {
  Held obj;
  struct Case {
    const char* how;
    std::u16string message;
  };
  // Standard exceptions pass on their what() text. The thrown int has none and gets a fixed
  // message, and the unfinished UTF-8 byte in "bytes" turns into a question mark.
  const Case cases[] = {
      {"runtime", u"x"},
      {"derived", u"out of range"},
      {"logic", u"logic"},  // outside the runtime-error family, caught too
      {"int", u"unknown exception"},
      {"bytes", u"caf?"},
  };
  for (const auto& c : cases) {
    const Value r = callMethod(obj.p, "fail", {Value(c.how)});
    EXPECT_TRUE(r.isError()) << c.how;
    EXPECT_EQ(r.text(), c.message) << c.how;
  }
  // Same object as in the failed calls above: an exception must leave neither it nor the binding
  // unusable.
  EXPECT_EQ(callMethod(obj.p, "fail", {Value("none")}), Value(1));
  EXPECT_EQ(callMethod(obj.p, "add", {Value(1), Value(1)}), Value(2));
}

TEST(Binding, OnlyDeclaredSettersReachNativeCode) {
  Held obj;
  // The counter is static, so calls from elsewhere would otherwise spoil the exact count below.
  Probe::setterCalls = 0;
  EXPECT_TRUE(setProperty(obj.p, "counter", Value(41)));
  EXPECT_EQ(getProperty(obj.p, "counter"), Value(41));
  // A property without a setter and an unknown name are both refused with false, and the count of
  // 1 shows that no native setter ran for them.
  EXPECT_FALSE(setProperty(obj.p, "name", Value("other")));
  EXPECT_FALSE(setProperty(obj.p, "missing", Value(1)));
  EXPECT_EQ(Probe::setterCalls, 1);
  EXPECT_EQ(getProperty(obj.p, "name"), Value("probe"));
  // Reading or calling an undeclared name gives an error value, not undefined, so a misspelt name
  // can be told from an empty result.
  EXPECT_TRUE(callMethod(obj.p, "missing", {}).isError());
  EXPECT_TRUE(getProperty(obj.p, "missing").isError());
}

TEST(Passport, BuiltOnceAndSharedByAllInstancesAcrossThreads) {
  Held a, b;
  const Passport* seen[8] = {};
  std::vector<std::thread> threads;
  // The index is captured by copy because the loop goes on changing it. Each thread writes its own
  // slot of seen, so no lock is needed, and the joins come before the slots are read.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] { seen[t] = assetPassport(t % 2 ? a.p : b.p); });
  for (auto& t : threads) t.join();
  for (const Passport* p : seen) EXPECT_EQ(p, seen[0]);
  const Passport* p = seen[0];
  EXPECT_EQ(p->flags, 0u);
  EXPECT_EQ(p->name, atom("Probe"));
  ASSERT_NE(p->findMethod(atom("add")), nullptr);
  // The builder was given just the member pointer, so the count of 2 comes from the signature of
  // add.
  EXPECT_EQ(p->findMethod(atom("add"))->params, 2u);
  EXPECT_EQ(p->findMethod(atom("touch"))->params, 0u);
  EXPECT_NE(p->findProperty(atom("counter"))->setter, nullptr);
  EXPECT_EQ(p->findProperty(atom("name"))->setter, nullptr);
}

TEST(AssetRefCount, ValuesAndHoldersKeepObjectsAliveExactlyAsLongAsNeeded) {
  // A baseline, so that the checks concern only the objects made here.
  const int before = Probe::alive;
  Probe* p = new Probe;
  // A fresh object has no references yet; wrapping it in a Value makes the first.
  EXPECT_EQ(p->refCount(), 0);
  {
    Value v = Value::asset(p);
    EXPECT_EQ(p->refCount(), 1);
    Value copy = v;
    EXPECT_EQ(p->refCount(), 2);
    AssetHolder<Probe> holder(p);
    holder.reset(p);  // storing the same object again keeps it
    // One reference each for v, copy and holder; the repeated reset neither adds nor loses one.
    EXPECT_EQ(p->refCount(), 3);
  }
  EXPECT_EQ(Probe::alive, before);  // the last reference finalized it

  // A child that only a script value holds lives as long as that value,
  // also after its parent has gone.
  Value child;
  {
    Held parent;
    child = callMethod(parent.p, "child", {});
  }
  // The parent has been destroyed by now, so the one extra object is the child.
  EXPECT_EQ(Probe::alive, before + 1);
  EXPECT_EQ(callMethod(child.assetValue(), "add", {Value(1), Value(2)}), Value(3));
  child = Value();
  EXPECT_EQ(Probe::alive, before);
}

TEST(AssetRefCount, InterfaceQueryAnswersOnlyTheAssetInterface) {
  Held obj;
  void* out = nullptr;
  EXPECT_FALSE(obj.p->asset_get_interface("something.else", &out));
  // A refused query must not touch the count: the single reference is the one in obj.v.
  EXPECT_EQ(obj.p->refCount(), 1);
  EXPECT_TRUE(obj.p->asset_get_interface(kAssetInterface, &out));
  // The caller gets an untyped pointer, so it has to be the address of the som_asset_t base for
  // the cast back below to be valid.
  EXPECT_EQ(out, static_cast<som_asset_t*>(obj.p));
  EXPECT_EQ(obj.p->refCount(), 2);
  // A successful query adds a reference that the caller has to give back; otherwise the Probe
  // would outlive obj.
  assetRelease(static_cast<som_asset_t*>(out));
}

enum class Validity { Valid, Incomplete, Unsafe };
const WordEntry<Validity> kValidity[] = {
    {Validity::Valid, "valid"}, {Validity::Incomplete, "incomplete"}, {Validity::Unsafe, "unsafe"}};

TEST(Binding, EnumerationWords) {
  EXPECT_EQ(enumToValue(Validity::Unsafe, kValidity), Value("unsafe"));
  // A number with no entry in the table gives undefined rather than some neighbouring word.
  EXPECT_TRUE(enumToValue(static_cast<Validity>(9), kValidity).isUndefined());
  EXPECT_EQ(valueToEnum(Value("incomplete"), kValidity, Validity::Valid), Validity::Incomplete);
  // Words match by exact case. A wrong word or a value that is no string yields the fallback
  // passed in.
  EXPECT_EQ(valueToEnum(Value("Incomplete"), kValidity, Validity::Valid), Validity::Valid);
  EXPECT_EQ(valueToEnum(Value(3), kValidity, Validity::Unsafe), Validity::Unsafe);
}

}  // namespace
}  // namespace uie
