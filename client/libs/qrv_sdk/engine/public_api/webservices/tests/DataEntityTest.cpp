#include "webservices/DataEntity.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tb::web {
namespace {

data_entity fromText(const std::string& text) {
  string_entity reply;
  reply.text = text;
  data_entity entity;
  entity = reply;
  return entity;
}

TEST(DataEntityTest, ErrorFields) {
  struct Case {
    const char* label;
    std::string text;
    bool valid;
    int32_t retcode;
    std::string error, description;
  };
  const Case cases[] = {
      {"empty text", "", false, 0, "", ""},
      {"retcode 0 with error", "  {\"retcode\":0,\"error\":\"x\"}  ", true, 0, "", ""},
      {"too old", R"({"retcode":12,"error":"request_is_too_old"})", true, 12, "request_is_too_old", ""},
      {"full", R"({"retcode":3,"error":"e","error_description":"d"})", true, 3, "e", "d"},
      {"description without error", R"({"retcode":5,"error_description":"d"})", true, 5, "", ""},
      {"first of two retcodes", R"({"retcode":7,"retcode":0,"error":"e"})", true, 7, "e", ""},
      {"array root", "[1,2]", true, 0, "", ""},
      {"not json", "<html>", false, 0, "", ""},
      // Members of the wrong kind count as absent.
      {"string retcode", R"({"retcode":"12","error":"e"})", true, 0, "", ""},
      {"fraction retcode", R"({"retcode":1.5,"error":"e"})", true, 0, "", ""},
      {"huge retcode", R"({"retcode":99999999999,"error":"e"})", true, 0, "", ""},
      {"object error", R"({"retcode":4,"error":{"a":1},"error_description":"d"})", true, 4, "", ""},
      {"number description", R"({"retcode":4,"error":"e","error_description":5})", true, 4, "e", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    data_entity entity = fromText(c.text);
    EXPECT_EQ(entity.isValid(), c.valid);
    entity.parseError();
    EXPECT_EQ(entity.retcode, c.retcode);
    EXPECT_EQ(entity.error, c.error);
    EXPECT_EQ(entity.errorDescription, c.description);
  }
}

TEST(DataEntityTest, ParseErrorsAreRapidJsonCodes) {
  data_entity trailing = fromText("{}x");
  EXPECT_FALSE(trailing.isValid());
  EXPECT_EQ(trailing.document().GetParseError(), rapidjson::kParseErrorDocumentRootNotSingular);
  EXPECT_EQ(trailing.document().GetErrorOffset(), 2u);

  data_entity blank = fromText(" \t\r\n");
  EXPECT_FALSE(blank.isValid());
  EXPECT_EQ(blank.document().GetParseError(), rapidjson::kParseErrorDocumentEmpty);

  // Text after a zero byte is not parsed.
  data_entity zero = fromText(std::string("{\"retcode\":2}\0garbage", 21));
  EXPECT_TRUE(zero.isValid());
}

TEST(DataEntityTest, ObjectIsParsedOnceOtherRootsEveryTime) {
  data_entity object = fromText(R"({"retcode":1})");
  object.parse();
  object.text = "[]";
  EXPECT_TRUE(object.parse().IsObject());  // kept: parsed once

  data_entity array = fromText("[1,2]");
  EXPECT_TRUE(array.parse().IsArray());
  array.text = R"({"retcode":9,"error":"e"})";
  array.parseError();  // an array root is parsed again
  EXPECT_EQ(array.retcode, 9);
  EXPECT_EQ(array.error, "e");
}

TEST(DataEntityTest, AssignmentCopiesReplyButNotDocument) {
  data_entity parsed = fromText(R"({"retcode":8,"error":"e"})");
  parsed.result = string_entity::Refused;
  parsed.status = 401;
  parsed.parseError();

  data_entity copy;
  copy = parsed;
  EXPECT_EQ(copy.result, string_entity::Refused);
  EXPECT_EQ(copy.status, 401);
  EXPECT_EQ(copy.getText(), parsed.text);
  EXPECT_TRUE(copy.document().IsNull());
  EXPECT_EQ(copy.retcode, 0);
  EXPECT_TRUE(copy.error.empty());
  copy.parseError();
  EXPECT_EQ(copy.retcode, 8);

  std::ostringstream out;
  out << copy;
  EXPECT_EQ(out.str(), parsed.text);
}

}  // namespace
}  // namespace tb::web
