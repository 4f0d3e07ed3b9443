// Malformed JSON of every kind must end in an Exception or a clean answer,
// never a crash: the tests run under ASan and UBSan.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/Exception.h"
#include "common/JSONPath.h"
#include "common/JSONTree.h"

namespace json_malformed_test {

const char* const kDocuments[] = {
    R"({"a":[1,2.5,-3,1e-05,"x\"y\u00e9\ud83d\ude00"],"b":{"c":null,"d":true,"e":{}},k:undefined})",
    R"([{"id":1,"tags":["p","q"]},{"id":2,"nested":[[[]]]},"s\\\/",false])",
    R"({"deep":{"deeper":{"deepest":[{"x":"\b\f\n\r\t"}]}},"n":0})",
};

struct Outcome {
  int ok = 0;
  int failed = 0;
};

void tryParse(const std::string& text, Outcome& o) {
  std::string written;
  try {
    JSON::Object tree;
    tree.parse(text);
    tree.serialize(written);  // whatever was built can be written
    ++o.ok;
  } catch (const Exception&) {
    ++o.failed;
    written.clear();
  }
  // An accepted document is written as a document that reads back to the
  // same tree: a mutation the parser takes must not leave half-built or
  // mis-quoted nodes behind.
  if (!written.empty()) {
    try {
      JSON::Object again;
      again.parse(written);
      std::string rewritten;
      again.serialize(rewritten);
      EXPECT_EQ(rewritten, written) << "accepted: " << text;
    } catch (const Exception& e) {
      ADD_FAILURE() << "accepted " << text << " but wrote " << written << ", which fails: " << e.what();
    }
  }
  try {
    struct Sink {
      std::string type;
    } sink;
    JSON::PathBuilder paths;
    paths.build({{"a:[", JSON::storeString, 0}, {"b:e:*", JSON::storeString, 0},
                 {"type", JSON::storeString, 0}});
    paths.parse(&sink, text);
  } catch (const Exception&) {
  }
}

TEST(JSONMalformed, EveryPrefixOfAValidDocumentIsIncompleteNotACrash) {
  for (const char* doc : kDocuments) {
    const std::string text = doc;
    for (size_t n = 1; n < text.size(); ++n) {
      // A prefix is never a whole document, so it must fail.
      JSON::Object tree;
      try {
        tree.parse(text.substr(0, n));
        ADD_FAILURE() << "prefix accepted: " << text.substr(0, n);
      } catch (const Exception&) {
      }
    }
  }
}

TEST(JSONMalformed, GeneratedMutationsNeverCrash) {
  std::mt19937 rng(20240601);
  const std::string alphabet = "{}[]\",:\\u0aZ_-.eE+ \t\n\x01\xff\xc3";
  Outcome outcome;
  int generated = 0;
  for (const char* doc : kDocuments) {
    const std::string base = doc;
    for (int i = 0; i < 200; ++i, ++generated) {
      std::string text = base;
      int edits = 1 + rng() % 4;
      for (int e = 0; e < edits && !text.empty(); ++e) {
        size_t at = rng() % text.size();
        switch (rng() % 4) {
          case 0: text[at] = alphabet[rng() % alphabet.size()]; break;  // replace
          case 1: text.erase(at, 1 + rng() % 3); break;                  // delete
          case 2: text.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
          case 3: text.resize(at); break;  // cut
        }
      }
      tryParse(text, outcome);
    }
  }
  // Pure noise as well.
  for (int i = 0; i < 200; ++i, ++generated) {
    std::string text(rng() % 64, ' ');
    for (char& c : text)
      c = alphabet[rng() % alphabet.size()];
    tryParse("{" + text, outcome);
  }
  // Some mutations only touch white space or the inside of a string and stay
  // valid; most break the document.
  EXPECT_GT(outcome.ok, 0);
  EXPECT_GT(outcome.failed, generated / 2);
}

TEST(JSONMalformed, HostileNestingFailsCleanly) {
  for (const std::string& text : {std::string(1 << 20, '['), "{\"a\":" + std::string(1 << 20, '{'),
                                  "[" + std::string(100000, '{') /* keys missing */}) {
    JSON::Object tree;
    EXPECT_THROW(tree.parse(text), Exception);
  }
}

}  // namespace json_malformed_test
