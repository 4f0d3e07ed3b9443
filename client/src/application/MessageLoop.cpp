#include "application/MessageLoop.h"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "application/MessageWindow.h"
#include "async/TaskList.h"
#include "common/Logger.h"

namespace Application {

namespace {

// The timer only has to end the wait; dispatching it does nothing else.
gboolean onLoopTimer(gpointer) { return G_SOURCE_CONTINUE; }

}  // namespace

int runMessageLoop() {
  MessageWindow* window = MessageWindow::current();
  if (!window) {
    LOG_FLT("[app] No message window, the message loop cannot run");
    return -1;
  }
  auto* context = static_cast<GMainContext*>(window->context());
  async::task_list& tasks = async::task_list::global();
  for (;;) {
    // The loop wakes when the task list next has work of its own: an idle
    // client, or one whose jobs wait for a distant deadline or for a call
    // from outside, does not wake for nothing.
    GSource* timer = nullptr;
    if (const async::TickMs due = tasks.dueAt(); due != async::job::kDueNever) {
      const async::TickMs at = async::now();
      const async::TickMs delay = due > at ? std::min<async::TickMs>(due - at, kLoopTimerMaxMs) : 0;
      timer = g_timeout_source_new(static_cast<guint>(delay));
      g_source_set_callback(timer, onLoopTimer, nullptr, nullptr);
      g_source_attach(timer, context);
    }
    g_main_context_iteration(context, TRUE);
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    if (auto code = window->takeQuit()) return *code;
    tasks.step();
  }
}

int runApplication(IAppPhases& app, std::function<int()> messageLoop) {
  app.init();
  if (app.start()) {
    messageLoop();
    app.stop();
  }
  app.finalize();
  messageLoop = nullptr;
  return 0;
}

}  // namespace Application
