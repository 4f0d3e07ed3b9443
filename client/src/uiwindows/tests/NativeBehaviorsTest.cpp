#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/engine/Behavior.h"
#include "uiwindows/WindowNames.h"

namespace {

TEST(NativeBehaviors, TheFourNamesResolveAndNothingElseDoes) {
  std::vector<std::string> list;
  for (auto* f = sciter::behavior_factory::head(); f; f = f->next()) list.push_back(f->name());
  EXPECT_EQ(list, (std::vector<std::string>{"whiteboard", "ui-window", "image-provider",
                                            "ucc-video-stream"}));

  for (const char* name : {"ucc-video-stream", "image-provider", "ui-window", "whiteboard"}) {
    const auto* f = uie::findBehaviorFactory(name);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_STREQ(f->name(), name);
  }
  for (const char* name : {"video", "Whiteboard", "ui-window ", ""})
    EXPECT_EQ(uie::findBehaviorFactory(name), nullptr) << name;
}

TEST(WindowNames, MatchTheWindowIdsOfThePages) {
  const auto& n = Controllers::windowNames;
  const std::vector<std::string_view> names{n.main,  n.mainProxy,  n.highlight,
                                            n.share, n.whiteboard, n.si2s};
  EXPECT_EQ(names, (std::vector<std::string_view>{"main", "main-proxy", "highlight", "share",
                                                  "whiteboard", "si2s"}));
  EXPECT_EQ(Controllers::windowOpenedEvent, "window-opened");
  EXPECT_EQ(Controllers::windowClosedEvent, "window-closed");
}

}  // namespace
