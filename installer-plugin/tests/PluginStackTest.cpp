/*
 * Drives push, pop and clear directly on a local top pointer and checks order, truncation,
 * refusals and the read limit. Each stack starts as a null pointer and is empty again at the end,
 * so no node outlives its test.
 */
#include "PluginStack.h"

#include <gtest/gtest.h>

namespace {

using Installer::StackNode;

TEST(PluginStack, PopsInReverseOrderOfPushes) {
  StackNode* top = nullptr;
  ASSERT_TRUE(Installer::pushString(&top, 16, u"first"));
  ASSERT_TRUE(Installer::pushString(&top, 16, u"second"));
  EXPECT_EQ(Installer::popString(&top, 16), u"second");
  EXPECT_EQ(Installer::popString(&top, 16), u"first");
  // Popping the bottom node stores its null next in the top pointer, which is what the following
  // pop recognises as empty.
  EXPECT_EQ(top, nullptr);
  EXPECT_EQ(Installer::popString(&top, 16), std::nullopt);
}

TEST(PluginStack, PushCutsTextSoTheZeroFits) {
  struct Case {
    int stringSize;
    const char16_t* stored;
  };
  const Case cases[] = {{1, u""}, {3, u"ab"}, {7, u"abcdef"}, {100, u"abcdef"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stringSize);
    StackNode* top = nullptr;
    ASSERT_TRUE(Installer::pushString(&top, c.stringSize, u"abcdef"));
    // This is the last unit the node has room for. With size 100 it lies well past the text and is
    // zero from the allocation.
    EXPECT_EQ(top->text[c.stringSize - 1], u'\0');
    EXPECT_EQ(Installer::popString(&top, c.stringSize), c.stored);
  }
}

TEST(PluginStack, RefusesWhatCannotHoldAString) {
  StackNode* top = nullptr;
  EXPECT_FALSE(Installer::pushString(nullptr, 16, u"x"));
  EXPECT_FALSE(Installer::pushString(&top, 0, u"x"));
  EXPECT_FALSE(Installer::pushString(&top, -5, u"x"));
  EXPECT_EQ(top, nullptr);
  EXPECT_EQ(Installer::popString(nullptr, 16), std::nullopt);
}

TEST(PluginStack, PopReadsNoFurtherThanTheStringSize) {
  // A node written by someone else with a larger size: the pop keeps within
  // the size it was given even though the text runs on.
  StackNode* top = nullptr;
  ASSERT_TRUE(Installer::pushString(&top, 64, u"abcdefgh"));
  EXPECT_EQ(Installer::popString(&top, 4), u"abcd");
  // The whole node is gone although only 4 of its 8 characters were read; the rest is not left for
  // another pop.
  EXPECT_EQ(top, nullptr);
}

TEST(PluginStack, ClearFreesEveryNode) {
  StackNode* top = nullptr;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Installer::pushString(&top, 8, u"x"));
  Installer::clearStack(&top);
  EXPECT_EQ(top, nullptr);  // leaks would show under the leak checker
}

}  // namespace
