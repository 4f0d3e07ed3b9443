#include "om/ChatMessageKindNames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace chat_message_kind_names_test {

TEST(ChatMessageKindNames, KindsAndTheirNames) {
  struct Row {
    int32_t kind;
    const char* name;
  };
  const Row rows[] = {{0, "unknown"}, {1, "join"}, {2, "leave"}, {3, "text"}, {4, "call"}};
  for (const Row& row : rows) EXPECT_EQ(OM::chatMessageKindNames.at(row.kind), row.name);
  EXPECT_EQ(OM::chatMessageKindNames.size(), 5u);
  for (int32_t kind : {-1, 5})
    EXPECT_THROW(OM::chatMessageKindNames.at(kind), std::out_of_range) << kind;
}

}  // namespace chat_message_kind_names_test
