// The static-object manager: process-wide library objects registered during
// static initialisation, created in create-priority order when the SDK starts
// and destroyed in destroy-priority order when it is released.
//
// Threads: registration runs during static initialisation; createAll and
// destroyAll run on the thread that starts or releases the SDK. No lock.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace Utils {

class SOM {
 public:
  class Handler {
   public:
    Handler(int32_t createPriority, int32_t destroyPriority)
        : m_createPriority(createPriority), m_destroyPriority(destroyPriority) {}
    virtual ~Handler() = default;
    virtual void create() = 0;
    virtual void destroy() = 0;
    int32_t createPriority() const { return m_createPriority; }
    int32_t destroyPriority() const { return m_destroyPriority; }

   private:
    const int32_t m_createPriority;
    const int32_t m_destroyPriority;
  };

  // Created on first use, with its self handler first in line.
  static SOM& instance();

  // A manager of its own, without the self handler (the process uses
  // instance()).
  SOM();
  virtual ~SOM();
  SOM(const SOM&) = delete;
  SOM& operator=(const SOM&) = delete;

  // Takes ownership; equal priorities keep registration order.
  void addHandler(Handler* handler);
  // Registers a create function with both priorities set to priority.
  bool addFunction(std::function<void()> create, int32_t priority);
  // Creates the handlers registered since the previous call.
  void createAll();
  // Destroys and deletes every created handler.
  void destroyAll();

  size_t waitingCount() const { return m_createList.size(); }
  size_t createdCount() const { return m_destroyList.size(); }

 private:
  std::list<Handler*> m_createList;   // by create priority, ascending
  std::list<Handler*> m_destroyList;  // by destroy priority, descending
};

// Hands the manager to a process-wide owner when first created, so that the
// manager is deleted at process exit.
class SOMSelfHandler : public SOM::Handler {
 public:
  explicit SOMSelfHandler(SOM* manager) : Handler(0, 0), m_manager(manager) {}
  void create() override;
  void destroy() override {}

 private:
  SOM* m_manager;
};

class FunctionSOMHandler : public SOM::Handler {
 public:
  FunctionSOMHandler(int32_t createPriority, int32_t destroyPriority,
                     std::function<void()> create, std::function<void()> destroy)
      : Handler(createPriority, destroyPriority),
        m_create(std::move(create)),
        m_destroy(std::move(destroy)) {}
  void create() override {
    if (m_create) m_create();
  }
  void destroy() override {
    if (m_destroy) m_destroy();
  }

 private:
  std::function<void()> m_create;
  std::function<void()> m_destroy;
};

// Keeps a default-constructed T in a process-wide slot between createAll and
// destroyAll.
template <class T>
class StdSOMHandler : public SOM::Handler {
 public:
  StdSOMHandler(int32_t createPriority, int32_t destroyPriority, T** slot)
      : Handler(createPriority, destroyPriority), m_slot(slot) {}
  void create() override { *m_slot = new T; }
  void destroy() override {
    delete *m_slot;
    *m_slot = nullptr;
  }

 private:
  T** m_slot;
};

}  // namespace Utils
