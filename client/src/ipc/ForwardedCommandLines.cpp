/*
 * Decides for each forwarded command line whether it runs now, waits or is turned away, and tells
 * the sender which. Kept lines are run in order of arrival, and closing drops them.
 */
#include "ipc/ForwardedCommandLines.h"

#include "common/Logger.h"
#include "ipc/UniqueInstance.h"

namespace IPC {

namespace {

void answerWith(const Answer& answer, const char* text) {
  if (answer) answer(text);
}

}  // namespace

void ForwardedCommandLines::take(const std::string& text, const Answer& answer) {
  if (closed_) {
    LOG_WRN("[command line] The program is closing: a forwarded command line is turned away");
    answerWith(answer, UniqueInstance::kAnswerClosing);
    return;
  }
  if (!hooks_.busy()) {
    // Kept lines go first: they came earlier.
    runKept();
    // Asked again because a kept line may have made the program busy, or runKept() may have
    // returned at once with lines still waiting.
    if (kept_.empty() && !hooks_.busy()) {
      // Answered before the run, so the sender does not wait for the command to finish.
      answerWith(answer, UniqueInstance::kAnswerTaken);
      hooks_.run(text);
      return;
    }
  }
  if (!hooks_.boxShown()) {
    LOG_WRN("[exit] Busy -> reject instance message handling");
    answerWith(answer, UniqueInstance::kAnswerBusy);
    return;
  }
  if (kept_.size() >= kMaxKept) {
    LOG_WRN("[command line] %zu forwarded command lines wait already; one more is turned away", kept_.size());
    answerWith(answer, UniqueInstance::kAnswerFull);
    return;
  }
  kept_.push_back(text);
  LOG_INF("[command line] a forwarded command line waits until the box is closed (%zu waiting)", kept_.size());
  answerWith(answer, UniqueInstance::kAnswerKept);
}

void ForwardedCommandLines::runKept() {
  // A hook can lead back here; the outer loop then carries on with the rest.
  if (running_) return;
  running_ = true;
  // A kept line may close the program (a link whose alert offers the exit):
  // the rest is dropped then, not run.
  while (!closed_ && !kept_.empty() && !hooks_.busy()) {
    // Moved out before the run: the hook may call close(), which clears the queue and would leave
    // a reference into it dangling.
    const std::string text = std::move(kept_.front());
    kept_.pop_front();
    hooks_.run(text);
  }
  running_ = false;
}

void ForwardedCommandLines::close() {
  closed_ = true;
  if (kept_.empty()) return;
  LOG_WRN("[command line] The program is closing: %zu waiting command line%s dropped", kept_.size(),
          kept_.size() == 1 ? "" : "s");
  kept_.clear();
}

void ForwardedCommandLines::reopen() {
  if (!closed_) return;
  closed_ = false;
  LOG_INF("[command line] The close was called off: forwarded command lines are taken again");
}

}  // namespace IPC
