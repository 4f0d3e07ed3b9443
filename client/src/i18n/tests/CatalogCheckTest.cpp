/*
 * Feeds gettext .mo images, held as byte strings, to the catalogue check and to the locale loader,
 * and compares the verdict, the reason, the log and the translations that result. Sound images
 * come from the German test file, from its byte-swapped copy and from a small builder. Most
 * damaged ones are copies of the German file with a word or a byte overwritten at a position that
 * the header layout gives. A refusal has to show the same reason twice: returned by checkCatalog,
 * and in the log line written while the locale is built. Plural formulas are also checked
 * directly, without a catalogue around them.
 */
#include "i18n/CatalogCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "i18n/I18nController.h"
#include "i18n/Translate.h"

namespace {

using Bytes = std::string;

// Puts the number together from the highest byte down, so the result does not depend on the host's
// byte order: the bytes de 12 04 95 give 0x950412de. The cast to unsigned char keeps a byte above
// 0x7f from being sign-extended over the higher bits. at() throws when the four bytes are not all
// there.
uint32_t word(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}

// The inverse of word(), lowest byte first. It overwrites in place and does not grow the string,
// so the four bytes must exist already.
void setWord(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xff);
}

// The fields of a little-endian catalogue's header.
struct Layout {
  // Needs at least the 28 header bytes, in little-endian order; word() throws on less. The numbers
  // are copied, so the layout of an intact catalogue still gives the right positions inside a copy
  // whose header has been damaged.
  explicit Layout(const Bytes& b)
      : count(word(b, 8)), originals(word(b, 12)), translations(word(b, 16)), hashSize(word(b, 20)),
        hashTable(word(b, 24)) {}
  uint32_t count, originals, translations, hashSize, hashTable;
  // These four give the position of a table word, not its value. A table entry is eight bytes,
  // length first and offset four bytes later: with the originals at 28, entry 2 has its length at
  // 44 and its offset at 48.
  size_t originalLength(uint32_t i) const { return originals + 8 * i; }
  size_t originalOffset(uint32_t i) const { return originals + 8 * i + 4; }
  size_t translatedLength(uint32_t i) const { return translations + 8 * i; }
  size_t translatedOffset(uint32_t i) const { return translations + 8 * i + 4; }
};

// The German test catalogue as msgfmt writes it (little-endian, hashed).
Bytes german() {
  // A file that cannot be opened gives an empty string, not an error, which is why the first test
  // asserts the size.
  std::ifstream in(std::string(QRV_TEST_CATALOGS) + "/de.mo", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same catalogue with every number written big-endian.
Bytes bigEndian(Bytes b) {
  // Read before the first swap: afterwards the header words no longer read as little-endian
  // numbers, and the table positions would be lost.
  const Layout l(b);
  auto swap = [&b](size_t at) { std::reverse(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4); };
  for (size_t at = 0; at < 28; at += 4) swap(at);
  // Each table holds a length and an offset per string, hence two words for each of the count
  // entries. The string bytes themselves have no byte order and stay as they are.
  for (uint32_t i = 0; i < 2 * l.count; ++i) {
    swap(l.originals + 4 * i);
    swap(l.translations + 4 * i);
  }
  for (uint32_t i = 0; i < l.hashSize; ++i) swap(l.hashTable + 4 * i);
  return b;
}

// A catalogue without a hash table, of these (key, translation) pairs in
// the order given; the first is the header.
Bytes catalogue(std::vector<std::pair<Bytes, Bytes>> entries) {
  const auto n = static_cast<uint32_t>(entries.size());
  // The header takes 28 bytes and each of the two tables 8 bytes per entry: with three entries the
  // tables start at 28 and 52 and the first string at 76. The zero fill also sets the revision to
  // 0 and the hash table size to 0.
  Bytes b(28 + 16 * n, '\0');
  setWord(b, 0, 0x950412de);
  setWord(b, 8, n);
  setWord(b, 12, 28);
  setWord(b, 16, 28 + 8 * n);
  for (int table = 0; table < 2; ++table) {
    for (uint32_t i = 0; i < n; ++i) {
      const Bytes& s = table == 0 ? entries[i].first : entries[i].second;
      setWord(b, 28 + 8 * n * table + 8 * i, static_cast<uint32_t>(s.size()));
      // The current end of b is where the string is about to land, so the offset has to be written
      // before the append. The length leaves out the closing zero, which is added separately.
      setWord(b, 28 + 8 * n * table + 8 * i + 4, static_cast<uint32_t>(b.size()));
      b += s;
      b += '\0';
    }
  }
  return b;
}

// The explicit lengths keep the zero byte that separates singular and plural form; a plain literal
// would end there. The key is 15 + 1 + 16 = 32 bytes, the translation 14 + 1 + 16 = 31.
Bytes withPlural(const Bytes& formula) {
  return catalogue({{"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=" + formula +
                             ";\n"},
                    {Bytes("%N% participant\0%N% participants", 32), Bytes("%N% Teilnehmer\0%N% Teilnehmende", 31)},
                    {"Cancel", "Abbrechen"}});
}

std::locale load(const Bytes& bytes) {
  // The reader callback ignores both arguments and hands over the given bytes, so no file is
  // opened here.
  return I18n::withCatalog(std::locale::classic(), "de", [&bytes](const std::string&, const std::string&) {
    return std::vector<char>(bytes.begin(), bytes.end());
  });
}

TEST(CatalogCheck, SoundCataloguesTranslateInEitherByteOrder) {
  const Bytes de = german();
  ASSERT_GT(de.size(), 28u);
  // Without a hash table in the test file, the "hashed" cases would quietly repeat the unhashed
  // one.
  ASSERT_GT(Layout(de).hashSize, 0u);
  const struct {
    const char* label;
    Bytes bytes;
  } cases[] = {
      {"hashed, little-endian", de},
      {"hashed, big-endian", bigEndian(de)},
      {"without hash table", withPlural("(n != 1)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string reason;
    EXPECT_TRUE(I18n::checkCatalog(c.bytes, reason)) << reason;
    // Capturing starts before the load, so the empty log asserted below covers loading as well as
    // the lookups.
    qrv_test::ScopedCapture log;
    const std::locale locale = load(c.bytes);
    EXPECT_EQ(I18n::translate("Cancel", locale), "Abbrechen");
    // In the built catalogue (n != 1) is 0 for a count of 1, which picks the first form, and 1 for
    // a count of 5, which picks the second.
    EXPECT_EQ(I18n::translatePlural("%N% participant", "%N% participants", 1, locale), "%N% Teilnehmer");
    EXPECT_EQ(I18n::translatePlural("%N% participant", "%N% participants", 5, locale), "%N% Teilnehmende");
    EXPECT_TRUE(log->messages().empty());
  }
}

// Each damaged catalogue is refused with its reason in the log, and the
// program goes on untranslated. Without the check, most of these crash the
// reader or read outside the bytes (the sanitizers of the test build see it).
TEST(CatalogCheck, DamagedCataloguesAreLoggedAndTreatedAsMissing) {
  const Bytes de = german();
  const Layout l(de);
  const uint32_t last = l.count - 1;
  // Each change gets a fresh copy, so damages do not add up, and de stays whole for the expected
  // texts that read their numbers from it.
  auto changed = [&de](std::function<void(Bytes&)> change) {
    Bytes b = de;
    change(b);
    return b;
  };
  const std::string size = std::to_string(de.size());
  // Numbers that depend on the file are taken from it, not written out. The cases do assume that
  // it has at least three strings and a hash table.
  const struct {
    const char* label;
    Bytes bytes;
    std::string reason;
  } cases[] = {
      {"cut in the header", de.substr(0, 20), "too short for a catalogue (20 bytes)"},
      {"wrong magic number", changed([](Bytes& b) { setWord(b, 0, 0x12345678); }),
       "not a catalogue (magic number 0x12345678)"},
      {"revision 2.0", changed([](Bytes& b) { setWord(b, 4, 0x00020000); }), "unsupported revision 0x00020000"},
      {"no strings", changed([](Bytes& b) { setWord(b, 8, 0); }), "no strings"},
      {"more strings than the tables hold", changed([](Bytes& b) { setWord(b, 8, 0x10000000); }),
       "the table of original strings at 28 with 268435456 entries runs past the end (" + size + " bytes)"},
      {"original table outside", changed([&](Bytes& b) { setWord(b, 12, uint32_t(b.size())); }),
       "the table of original strings at " + size + " with " + std::to_string(l.count) +
           " entries runs past the end (" + size + " bytes)"},
      {"translated table at the top of the address range", changed([](Bytes& b) { setWord(b, 16, 0xfffffff0); }),
       "the table of translated strings at 4294967280 with " + std::to_string(l.count) +
           " entries runs past the end (" + size + " bytes)"},
      {"original string outside", changed([&](Bytes& b) { setWord(b, l.originalOffset(2), 0x7ffffff0); }),
       "original string 2 at 2147483632 with length " + std::to_string(word(de, l.originalLength(2))) +
           " runs past the end (" + size + " bytes)"},
      {"original string longer than the file",
       changed([&](Bytes& b) { setWord(b, l.originalLength(1), uint32_t(b.size())); }),
       "original string 1 at " + std::to_string(word(de, l.originalOffset(1))) + " with length " + size +
           " runs past the end (" + size + " bytes)"},
      {"original string without its zero",
       changed([&](Bytes& b) { b[word(b, l.originalOffset(1)) + word(b, l.originalLength(1))] = 'x'; }),
       "original string 1 at " + std::to_string(word(de, l.originalOffset(1))) + " is not terminated by a zero"},
      {"translated length that wraps around",
       changed([&](Bytes& b) {
         // In 32 bits 16 + 0xfffffff8 wraps around to 8, which lies inside the file. Only a sum
         // formed in a wider type, or a comparison without the sum, finds this one.
         setWord(b, l.translatedOffset(1), 16);
         setWord(b, l.translatedLength(1), 0xfffffff8);
       }),
       "translated string 1 at 16 with length 4294967288 runs past the end (" + size + " bytes)"},
      {"last translated string without its zero",
       changed([&](Bytes& b) { b[word(b, l.translatedOffset(last)) + word(b, l.translatedLength(last))] = 'x'; }),
       "translated string " + std::to_string(last) + " at " + std::to_string(word(de, l.translatedOffset(last))) +
           " is not terminated by a zero"},
      {"hash table of two entries", changed([](Bytes& b) { setWord(b, 20, 2); }),
       "a hash table of 2 entries is too small"},
      {"hash table outside", changed([](Bytes& b) { setWord(b, 24, uint32_t(b.size() - 4)); }),
       "the hash table at " + std::to_string(de.size() - 4) + " with " + std::to_string(l.hashSize) +
           " entries runs past the end (" + size + " bytes)"},
      {"hash entry naming a string that does not exist",
       changed([&](Bytes& b) { setWord(b, l.hashTable + 4, l.count + 1); }),
       "hash table entry 1 names string " + std::to_string(l.count + 1) + " of " + std::to_string(l.count)},
      {"plural formula dividing by n", withPlural("n % (n + 1) != 0"),
       "the plural formula divides by something other than a number"},
      {"plural formula dividing by -1", withPlural("(n / -1) > 1"), "the plural formula divides by -1"},
      {"plural formula nested too deep", withPlural(Bytes(200, '(') + "n" + Bytes(200, ')')),
       "the plural formula is nested too deep"},
      {"plural formula too long", withPlural("n" + Bytes(1100, ' ') + "!= 1"),
       "the plural formula is longer than 1024 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string reason;
    EXPECT_FALSE(I18n::checkCatalog(c.bytes, reason));
    EXPECT_EQ(reason, c.reason);
    qrv_test::ScopedCapture log;
    const std::locale locale = load(c.bytes);
    EXPECT_TRUE(log->contains("[loc] Failed to read translation file for de: " + c.reason)) << ::testing::PrintToString(log->messages());
    EXPECT_EQ(I18n::translate("Cancel", locale), "Cancel");
    // The fallback is the bare text; the context "button" does not show up in it.
    EXPECT_EQ(I18n::translateContext("button", "Open", locale), "Open");
    // The last count is the smallest int, written as a difference because 2147483648 does not fit
    // an int before the minus applies. Untranslated, only a count of 1 takes the singular, so 2
    // and this one both give the plural.
    for (int n : {1, 2, -2147483647 - 1})
      EXPECT_EQ(I18n::translatePlural("%N% participant", "%N% participants", n, locale),
                n == 1 ? "%N% participant" : "%N% participants");
  }
}

// Divisors are judged by how they are written: "n % (n > 1 ? 2 : 3)" can never divide by -1 and is
// refused all the same. The value -1 matters because the smallest int divided by it overflows,
// which is undefined in C++.
TEST(CatalogCheck, PluralFormulas) {
  const struct {
    const char* formula;
    const char* refusal;  // null: accepted
  } cases[] = {
      // The formulas of the supported languages.
      {"(n != 1)", nullptr},
      {"(n > 1)", nullptr},
      {"0", nullptr},
      {"(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", nullptr},
      {"(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2)", nullptr},
      {"(n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5)", nullptr},
      {"n==1 ? 0 : n==2 ? 1 : (n>10 && n%10==0) ? 2 : 3", nullptr},
      // Division by a number written out, zero included (the reader gives 0).
      {"n / 0", nullptr},
      {"n % (0x10)", nullptr},
      {"n / -2", nullptr},
      // Formulas that do not compile are harmless: the reader drops them.
      {"", nullptr},
      {"n +", nullptr},
      {"((n)", nullptr},
      // Division by anything that can be -1.
      {"n / n", "the plural formula divides by something other than a number"},
      {"n % (n > 1 ? 2 : 3)", "the plural formula divides by something other than a number"},
      {"n / (2 - 3)", "the plural formula divides by something other than a number"},
      {"n % -1", "the plural formula divides by -1"},
      {"n / -(1)", "the plural formula divides by -1"},
      {"n / ~0", "the plural formula divides by -1"},
      {"n % 4294967295", "the plural formula divides by -1"},  // kept in an int by the reader
      {"n % 0xffffffff", "the plural formula divides by -1"},
      // Nesting the reader recurses on.
      {"----------------------------------------------------------------------------------------n",
       "the plural formula is nested too deep"},
      {"n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n"
       " ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n"
       " ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n ? n : 1",
       "the plural formula is nested too deep"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(I18n::checkPluralFormula(c.formula, reason), c.refusal == nullptr) << c.formula;
    // The reason is compared for refusals only; accepted formulas make no claim about its content.
    if (c.refusal) {
      EXPECT_EQ(reason, c.refusal) << c.formula;
    }
  }
  // The limits themselves are accepted.
  std::string reason;
  // One pair of brackets fewer than the limit still passes and one more pair is refused, so the n
  // inside takes up the last level.
  const std::string deepest = std::string(I18n::kMaxPluralFormulaDepth - 1, '(') + "n" +
                              std::string(I18n::kMaxPluralFormulaDepth - 1, ')');
  EXPECT_TRUE(I18n::checkPluralFormula(deepest, reason)) << reason;
  EXPECT_FALSE(I18n::checkPluralFormula("(" + deepest + ")", reason));
  // Blanks count towards the length: the padding and the n together are exactly the limit.
  EXPECT_TRUE(I18n::checkPluralFormula(std::string(I18n::kMaxPluralFormulaLength - 1, ' ') + "n", reason)) << reason;
}

}  // namespace
