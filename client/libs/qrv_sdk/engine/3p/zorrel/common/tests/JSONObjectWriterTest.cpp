/*
 * Compares the exact text that ObjectWriter appends to a caller's string: separators, escapes, and
 * a closing brace written once, by close() or at scope end.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/JSONTree.h"

namespace json_object_writer_test {

TEST(JSONObjectWriterTest, MembersInOrderWithEscapes) {
  std::string out;
  {
    JSON::ObjectWriter w(out);
    w.add("a", "1");
    w.add("b", "say \"hi\"");
    w.close();
    w.close();  // once only
  }
  EXPECT_EQ(out, R"({"a":"1","b":"say \"hi\""})");
}

TEST(JSONObjectWriterTest, EmptyObjectAndClosingAtScopeEnd) {
  std::string out = "x=";
  { JSON::ObjectWriter w(out); }
  EXPECT_EQ(out, "x={}");
}

TEST(JSONObjectWriterTest, ControlBytesEscapedAndUtf8Kept) {
  std::string out;
  JSON::ObjectWriter w(out);
  w.add("n\nl", std::string("\x01\x1f\xc3\xa9\\", 5));
  w.close();
  EXPECT_EQ(out, "{\"n\\nl\":\"\\u0001\\u001f\xc3\xa9\\\\\"}");
}

TEST(JSONObjectWriterTest, NestedWriterAfterMembers) {
  std::string out;
  JSON::ObjectWriter outer(out);
  outer.add("k", "v");
  {
    // The inner scope has to end before outer.close(), or its closing brace would land after the
    // outer one. The nested writer adds a comma but no member name.
    JSON::ObjectWriter inner(outer);
    inner.add("i", "j");
  }
  outer.close();
  EXPECT_EQ(out, R"({"k":"v",{"i":"j"}})");
}

}  // namespace json_object_writer_test
