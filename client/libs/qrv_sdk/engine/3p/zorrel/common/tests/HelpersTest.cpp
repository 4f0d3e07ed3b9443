#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <boost/archive/iterators/dataflow_exception.hpp>

#include "common/Base64.h"
#include "common/LinkedMap.h"
#include "common/RWLock.h"
#include "common/URLPath.h"

TEST(Base64Decode, StandardAlphabet) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"Zg==", "f"},     {"Zm8=", "fo"},       {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}, {"Zg", "f"},
      {"====", ""},     {"+/8=", "\xfb\xff"},
  };
  for (auto [coded, plain] : vectors) {
    SCOPED_TRACE(coded);
    EXPECT_EQ(Utils::base64Decode(coded), plain);
  }
  // "=" inside counts as zero bits.
  EXPECT_EQ(Utils::base64DecodeBytes("AA=A"), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(Base64Decode, TextStopsAtTheFirstZeroByteButBytesDoNot) {
  // "a\0b" encoded.
  EXPECT_EQ(Utils::base64Decode("YQBi"), "a");
  EXPECT_EQ(Utils::base64DecodeBytes("YQBi"), (std::vector<uint8_t>{'a', 0, 'b'}));
}

TEST(Base64Decode, CharactersOutsideTheAlphabetThrowTheDecodersException) {
  for (const char* bad : {"Zm9v\nZg==", "Zm 9v", "-_8=", "Zm9\xc3\xa9", "Zm9v\n"}) {
    SCOPED_TRACE(bad);
    try {
      Utils::base64Decode(bad);
      ADD_FAILURE() << "decoded";
    } catch (const boost::archive::iterators::dataflow_exception& e) {
      EXPECT_STREQ(e.what(), "attempt to decode a value not in base64 char set");
    }
  }
}

TEST(LinkedMap, NewestFirstTouchAndRemove) {
  Utils::LinkedMap<unsigned, std::string> m;
  m.insert(1, "one");
  m.insert(2, "two");
  m.insert(3, "three");
  auto keys = [&] {
    std::vector<unsigned> k;
    for (auto& e : m)
      k.push_back(e.first);
    return k;
  };
  EXPECT_EQ(keys(), (std::vector<unsigned>{3, 2, 1}));
  EXPECT_EQ(m.tail().first, 1u);

  ASSERT_NE(m.find(1), nullptr);
  EXPECT_EQ(keys(), (std::vector<unsigned>{3, 2, 1}));  // find does not reorder
  EXPECT_EQ(*m.touch(1), "one");
  EXPECT_EQ(keys(), (std::vector<unsigned>{1, 3, 2}));
  EXPECT_EQ(m.touch(9), nullptr);

  m.insert(2, "TWO");  // replaces and moves to the head
  EXPECT_EQ(keys(), (std::vector<unsigned>{2, 1, 3}));
  EXPECT_EQ(*m.find(2), "TWO");
  EXPECT_EQ(m.size(), 3u);

  m.removeTail();
  EXPECT_FALSE(m.contains(3));
  EXPECT_TRUE(m.remove(1));
  EXPECT_FALSE(m.remove(1));
  EXPECT_EQ(keys(), (std::vector<unsigned>{2}));
  m.clear();
  EXPECT_TRUE(m.empty());
}

TEST(RWLock, WritersExcludeReaders) {
  Utils::RWLock lock;
  long a = 0, b = 0;
  bool torn = false;
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        Utils::RWLock::WriteGuard g(lock);
        ++a;
        ++b;
      }
    });
  for (int r = 0; r < 2; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        Utils::RWLock::ReadGuard g(lock);
        if (a != b)
          torn = true;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(a, 40000);
}

TEST(AppendURLPath, ExactlyOneSlash) {
  struct Case {
    const char* url;
    const char* path;
    const char* result;
  };
  const Case cases[] = {
      {"http://h/api", "v4/x", "http://h/api/v4/x"},
      {"http://h/api/", "/v4", "http://h/api/v4"},
      {"http://h/api/", "v4", "http://h/api/v4"},
      {"http://h/api", "/v4", "http://h/api/v4"},
      {"http://h/api", "", "http://h/api"},
      {"", "x", "/x"},
  };
  for (const auto& c : cases) {
    std::string url = c.url;
    appendURLPath(url, c.path);
    EXPECT_EQ(url, c.result) << c.url << " + " << c.path;
  }
}
