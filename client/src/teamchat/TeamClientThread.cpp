/*
 * Keeps the single team-chat worker in a file-level pointer, made on first request and cleared at
 * tear-down. Nothing locks the pointer, so its users must share one thread.
 */
#include "teamchat/TeamClientThread.h"

#include "application/ProcessValues.h"
#include "common/Logger.h"

namespace Team {

namespace {
TeamClientThread* g_thread = nullptr;  // UI thread
}

TeamClientThread::TeamClientThread(const std::string& name) : ASIO::Processor(name) {
  LOG_INF("TeamClientThread::TeamClientThread() with name: %s", name.c_str());
}

TeamClientThread* TeamClientThread::instance() {
  if (!g_thread) g_thread = new TeamClientThread(teamWorkerName);
  return g_thread;
}

void TeamClientThread::destroyInstance() {
  if (!g_thread) return;
  // Waiting comes first, so the loop has ended before its object is deleted.
  g_thread->stop(true);
  delete g_thread;
  g_thread = nullptr;
}

bool TeamClientThread::exists() { return g_thread != nullptr; }

}  // namespace Team
