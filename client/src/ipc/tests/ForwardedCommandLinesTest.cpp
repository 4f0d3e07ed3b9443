/*
 * Drives ForwardedCommandLines through a fake program and checks which lines ran, what their
 * senders were told and how many lines stayed kept. One test replays short scripts of steps from a
 * table, the other fills the store past its limit. Everything runs synchronously on the test's
 * thread, so the order of the recorded texts and answers is exact.
 */
#include "ipc/ForwardedCommandLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/UniqueInstance.h"

namespace forwarded_command_lines_test {

using IPC::ForwardedCommandLines;
using IPC::UniqueInstance;
using Strings = std::vector<std::string>;

// A program whose busy state and box the test sets; a command line "box"
// shows a box when it runs, as a link that ends in an alert does, and
// "quit" closes the program.
struct Program {
  // Set apart from box, because a program that is busy without a box turns lines away while one
  // behind a box keeps them.
  bool busy = false;
  bool box = false;
  Strings ran;
  Strings answers;

  // An open box also counts as busy. The callbacks hold this, so a Program must stay where it was
  // made; the member comes last so that the fields they use exist before it and outlive it. "quit"
  // calls close from inside a running line.
  ForwardedCommandLines lines{{[this] { return busy || box; }, [this] { return box; },
                               [this](const std::string& text) {
                                 ran.push_back(text);
                                 if (text == "box") box = true;
                                 if (text == "quit") lines.close();
                               }}};
  void take(const std::string& text) {
    lines.take(text, [this](const std::string& answer) { answers.push_back(answer); });
  }
};

TEST(ForwardedCommandLines, RunKeepOrTurnAway) {
  struct Step {
    enum { take, closeBox, busy, free, close, reopen } what;
    std::string text;
  };
  struct Case {
    const char* label;
    std::vector<Step> steps;
    Strings ran;
    Strings answers;
    // Lines still kept after the last step. In the case where a kept line shows a box again, the
    // second "box" runs on closeBox and blocks "a", which leaves 1.
    size_t kept;
  };
  // Answers are listed in the order they were given, and a kept line is answered once: running it
  // later adds to ran but not to answers.
  const Case cases[] = {
      {"free: run at once", {{Step::take, "a"}, {Step::take, "b"}}, {"a", "b"}, {"taken", "taken"}, 0},
      {"behind a box: kept, run in order once it closes",
       {{Step::take, "box"}, {Step::take, "a"}, {Step::take, "b"}, {Step::closeBox, ""}},
       {"box", "a", "b"},
       {"taken", "kept", "kept"},
       0},
      {"busy without a box: turned away",
       {{Step::busy, ""}, {Step::take, "a"}, {Step::free, ""}, {Step::take, "b"}},
       {"b"},
       {"busy", "taken"},
       0},
      {"a kept line that shows a box again leaves the rest kept",
       {{Step::take, "box"}, {Step::take, "box"}, {Step::take, "a"}, {Step::closeBox, ""}},
       {"box", "box"},
       {"taken", "kept", "kept"},
       1},
      {"a line taken while lines are kept runs after them",
       {{Step::take, "box"}, {Step::take, "a"}, {Step::closeBox, ""}, {Step::take, "b"}},
       {"box", "a", "b"},
       {"taken", "kept", "taken"},
       0},
      {"closing: the kept lines are dropped, later ones turned away",
       {{Step::take, "box"}, {Step::take, "a"}, {Step::take, "b"}, {Step::close, ""}, {Step::closeBox, ""},
        {Step::take, "c"}},
       {"box"},
       {"taken", "kept", "kept", "closing"},
       0},
      {"a kept line that closes the program drops the rest",
       {{Step::take, "box"}, {Step::take, "quit"}, {Step::take, "a"}, {Step::closeBox, ""}},
       {"box", "quit"},
       {"taken", "kept", "kept"},
       0},
      {"a close called off takes lines again",
       {{Step::take, "box"}, {Step::take, "a"}, {Step::close, ""}, {Step::reopen, ""}, {Step::closeBox, ""},
        {Step::take, "c"}},
       {"box", "c"},
       {"taken", "kept", "taken"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Program p;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::take: p.take(step.text); break;
        // The box has to be cleared before runKept, which would otherwise still find it open.
        case Step::closeBox: p.box = false; p.lines.runKept(); break;
        case Step::busy: p.busy = true; break;
        case Step::free: p.busy = false; break;
        case Step::close: p.lines.close(); break;
        case Step::reopen: p.lines.reopen(); break;
      }
    }
    EXPECT_EQ(p.ran, c.ran);
    EXPECT_EQ(p.answers, c.answers);
    EXPECT_EQ(p.lines.kept(), c.kept);
  }
}

TEST(ForwardedCommandLines, KeepsABoundedNumber) {
  Program p;
  p.take("box");
  // "box" ran and took answers[0], so line i has its answer at i + 1. The last two of these lines
  // are beyond the limit.
  for (size_t i = 0; i < ForwardedCommandLines::kMaxKept + 2; ++i) p.take(std::to_string(i));
  EXPECT_EQ(p.lines.kept(), ForwardedCommandLines::kMaxKept);
  // An assertion that stops the test, since the indexes below rely on this size.
  ASSERT_EQ(p.answers.size(), ForwardedCommandLines::kMaxKept + 3);
  EXPECT_EQ(p.answers[ForwardedCommandLines::kMaxKept], UniqueInstance::kAnswerKept);
  EXPECT_EQ(p.answers[ForwardedCommandLines::kMaxKept + 1], UniqueInstance::kAnswerFull);
  EXPECT_EQ(p.answers.back(), UniqueInstance::kAnswerFull);
  // A line without a sender waiting is handled the same, unanswered.
  p.lines.take("late", {});
  p.box = false;
  p.lines.runKept();
  EXPECT_EQ(p.ran.size(), 1 + ForwardedCommandLines::kMaxKept);
  // Kept texts are numbered from 0, so the last one to run is kMaxKept - 1; neither the two
  // refused lines nor "late" ran.
  EXPECT_EQ(p.ran.back(), std::to_string(ForwardedCommandLines::kMaxKept - 1));
}

}  // namespace forwarded_command_lines_test
