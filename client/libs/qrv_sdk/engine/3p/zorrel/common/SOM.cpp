/*
 * Keeps handlers in two sorted lists: addHandler files them by create priority, createAll runs
 * them and moves them to the destroy list, and destroyAll runs and deletes them from there.
 * Between calls a handler sits in one list only, so the destructor frees each once, without
 * calling destroy.
 */
#include "common/SOM.h"

#include <algorithm>

namespace Utils {

namespace {
std::shared_ptr<SOM> g_owner;
}

SOM& SOM::instance() {
  static SOM* manager = [] {
    auto* som = new SOM;
    som->addHandler(new SOMSelfHandler(som));
    return som;
  }();
  return *manager;
}

SOM::SOM() = default;

SOM::~SOM() {
  for (Handler* h : m_createList) delete h;
  for (Handler* h : m_destroyList) delete h;
}

void SOMSelfHandler::create() {
  if (!g_owner) g_owner.reset(m_manager);
}

void SOM::addHandler(Handler* handler) {
  // Stops at the first strictly greater priority: adding 5 to 0, 5, 9 lands after the earlier 5.
  auto at = std::find_if(m_createList.begin(), m_createList.end(), [&](Handler* h) {
    return h->createPriority() > handler->createPriority();
  });
  m_createList.insert(at, handler);
}

bool SOM::addFunction(std::function<void()> create, int32_t priority) {
  addHandler(new FunctionSOMHandler(priority, priority, std::move(create), nullptr));
  return true;
}

void SOM::createAll() {
  for (Handler* handler : m_createList) {
    handler->create();
    auto at = std::find_if(m_destroyList.begin(), m_destroyList.end(), [&](Handler* h) {
      return h->destroyPriority() < handler->destroyPriority();
    });
    m_destroyList.insert(at, handler);
  }
  m_createList.clear();
}

void SOM::destroyAll() {
  for (Handler* handler : m_destroyList) {
    handler->destroy();
    delete handler;
  }
  m_destroyList.clear();
}

}  // namespace Utils
