// The conversions between script values and native parameters and results,
// the thunks that the passports hold, and the passport builder.
//
// Script value to native parameter: a value that cannot be read as the
// parameter's type never fails, it converts to false, 0 or an empty list.
// A thunk reads only the declared number of arguments (extra ones are
// ignored, missing ones read as undefined). No exception leaves a thunk: a
// failure becomes an error value holding the exception's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/engine/Asset.h"
#include "ui/engine/Utf.h"
#include "ui/engine/Value.h"

namespace uie {

// ---- script value to native parameter --------------------------------------

template <class P>
struct FromValue;

template <>
struct FromValue<Value> {
  static Value convert(const Value& v) { return v; }
};

template <>
struct FromValue<bool> {
  static bool convert(const Value& v) { return v.intReading().value_or(0) != 0; }
};

template <>
struct FromValue<int32_t> {
  static int32_t convert(const Value& v) { return v.intReading().value_or(0); }
};

template <>
struct FromValue<float> {
  static float convert(const Value& v) {
    return static_cast<float>(v.floatReading().value_or(0.0));
  }
};

template <>
struct FromValue<double> {
  static double convert(const Value& v) { return v.floatReading().value_or(0.0); }
};

// The text rule: a string gives its characters, any other value its plain
// to-string form, encoded as UTF-8.
std::string valueToUtf8String(const Value& v);

template <>
struct FromValue<std::string> {
  static std::string convert(const Value& v) { return valueToUtf8String(v); }
};

template <>
struct FromValue<std::vector<std::string>> {
  static std::vector<std::string> convert(const Value& v) {
    std::vector<std::string> out;
    if (!v.isArray()) return out;
    out.reserve(v.length());
    for (size_t i = 0; i < v.length(); ++i) out.push_back(valueToUtf8String(v.at(i)));
    return out;
  }
};

template <>
struct FromValue<std::vector<int32_t>> {
  static std::vector<int32_t> convert(const Value& v) {
    std::vector<int32_t> out;
    if (!v.isArray()) return out;
    out.reserve(v.length());
    for (size_t i = 0; i < v.length(); ++i) out.push_back(FromValue<int32_t>::convert(v.at(i)));
    return out;
  }
};

template <class P>
decltype(auto) fromValue(const Value& v) {
  return FromValue<std::remove_cvref_t<P>>::convert(v);
}

// ---- native result to script value -----------------------------------------

inline Value toValue(bool b) { return Value(b); }
inline Value toValue(int32_t i) { return Value(i); }
inline Value toValue(double d) { return Value(d); }
inline Value toValue(float f) { return Value(static_cast<double>(f)); }
inline Value toValue(const std::string& utf8) { return Value(utf8); }
inline Value toValue(const char* utf8) { return Value(utf8); }
inline Value toValue(Value v) { return v; }
inline Value toValue(std::vector<Value> items) { return Value::array(std::move(items)); }
// A script object is wrapped as an asset value; the value adds its own
// reference.
template <class T, class = std::enable_if_t<std::is_base_of_v<som_asset_t, T>>>
Value toValue(T* object) {
  return Value::asset(object);
}
template <class T>
Value toValue(const AssetHolder<T>& holder) {
  return Value::asset(holder.get());
}

// ---- enumerations as fixed words -------------------------------------------

template <class E>
struct WordEntry {
  E code;
  const char* word;
};

// A code outside the table becomes undefined.
template <class E, size_t N>
Value enumToValue(E code, const WordEntry<E> (&table)[N]) {
  for (const auto& e : table)
    if (e.code == code) return Value(e.word);
  return Value();
}

// The text rule, then an exact, case-sensitive match; an unknown word gives
// the fallback member.
template <class E, size_t N>
E valueToEnum(const Value& v, const WordEntry<E> (&table)[N], E fallback) {
  const std::string word = valueToUtf8String(v);
  for (const auto& e : table)
    if (word == e.word) return e.code;
  return fallback;
}

// ---- thunks -----------------------------------------------------------------

namespace detail {

// The error value for the exception in flight. The runtime-error family is
// what members throw on purpose; everything else is caught too, so that no
// exception reaches the engine.
Value currentExceptionToError();

template <class M>
struct MemberTraits;

template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
  static constexpr size_t arity = sizeof...(A);
};

template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};

template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};

template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};

// The native object behind the engine record: the record sits in the class's
// asset base, which may be the asset of a base class (behaviours).
template <class T>
T* self(som_asset_t* thing) {
  return static_cast<T*>(T::asset_type::fromRecord(thing));
}

template <auto M, size_t... I>
Value invoke(som_asset_t* thing, unsigned argc, const Value* argv, std::index_sequence<I...>) {
  using Traits = MemberTraits<decltype(M)>;
  using T = typename Traits::Class;
  static const Value undefined;
  T* obj = self<T>(thing);
  if constexpr (std::is_void_v<typename Traits::Result>) {
    (obj->*M)(fromValue<std::tuple_element_t<I, typename Traits::Args>>(
        I < argc ? argv[I] : undefined)...);
    return Value();
  } else {
    return toValue((obj->*M)(fromValue<std::tuple_element_t<I, typename Traits::Args>>(
        I < argc ? argv[I] : undefined)...));
  }
}

template <auto M>
bool methodThunk(som_asset_t* thing, unsigned argc, const Value* argv, Value* result) {
  using Traits = MemberTraits<decltype(M)>;
  try {
    Value r = invoke<M>(thing, argc, argv, std::make_index_sequence<Traits::arity>());
    if (result) *result = std::move(r);
  } catch (...) {
    if (result) *result = currentExceptionToError();
  }
  return true;
}

template <auto G>
bool getterThunk(som_asset_t* thing, Value* result) {
  return methodThunk<G>(thing, 0, nullptr, result);
}

template <auto S>
bool setterThunk(som_asset_t* thing, const Value* value) {
  Value ignored;
  methodThunk<S>(thing, 1, value, &ignored);
  return true;
}

}  // namespace detail

// Builds a class's passport. Use it once per class, in a function-local
// static so that the tables are built thread-safely on first use:
//
//   const uie::Passport* asset_get_passport() const override {
//     static const uie::Passport p = uie::PassportBuilder<Foo>("Foo")
//         .method<&Foo::bar>("bar").property<&Foo::baz>("baz").build();
//     return &p;
//   }
template <class T>
class PassportBuilder {
 public:
  explicit PassportBuilder(std::string_view className) { p_.name = atom(className); }

  template <auto M>
  PassportBuilder& method(std::string_view name) {
    using Traits = detail::MemberTraits<decltype(M)>;
    static_assert(std::is_base_of_v<typename Traits::Class, T>);
    p_.methods.push_back({0, atom(name), Traits::arity, &detail::methodThunk<M>});
    return *this;
  }

  template <auto G>
  PassportBuilder& property(std::string_view name) {
    static_assert(detail::MemberTraits<decltype(G)>::arity == 0);
    p_.properties.push_back({0, atom(name), &detail::getterThunk<G>, nullptr});
    return *this;
  }

  template <auto G, auto S>
  PassportBuilder& property(std::string_view name) {
    static_assert(detail::MemberTraits<decltype(G)>::arity == 0);
    static_assert(detail::MemberTraits<decltype(S)>::arity == 1);
    p_.properties.push_back(
        {0, atom(name), &detail::getterThunk<G>, &detail::setterThunk<S>});
    return *this;
  }

  Passport build() { return std::move(p_); }

 private:
  Passport p_;
};

// What a page does with a script object: call a method, read or assign a
// property. A name the passport does not declare gives an error value; an
// assignment to a property without setter is refused (false) and never
// reaches native code.
Value callMethod(som_asset_t* object, std::string_view name, const std::vector<Value>& args);
Value getProperty(som_asset_t* object, std::string_view name);
bool setProperty(som_asset_t* object, std::string_view name, const Value& value);

}  // namespace uie
