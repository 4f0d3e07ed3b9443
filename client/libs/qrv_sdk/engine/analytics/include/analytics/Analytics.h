// The SDK's analytics entry point: owns the back-ends made from the
// application's settings, queues events that go out later in groups of at
// most ten per period, hands events that must go at once straight to the
// back-ends, keeps the context attributes the back-ends add to every event,
// and answers the attribute names each back-end uses.
//
// Threads: post, send, setContext, keyName, init and close run on the
// caller's thread; the timer and the delivery pass run on the event loop
// given to init. One non-recursive lock guards the whole state; a delivery
// pass holds it while the back-ends build and start their requests.
// Lifetime: the timer's handler holds the state, not the dispatcher, so the
// dispatcher may be destroyed while its loop still runs.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "analytics/Event.h"
#include "analytics/IProvider.h"

namespace tb::Analytics {

class Dispatcher {
 public:
  // Back-end kinds; AllProviders is a delivery target only.
  enum Kind : int { Qrv = 0, Dravel = 1, Ga = 2, AllProviders = 3 };
  using Settings = std::map<int, ProviderSettings>;
  static constexpr std::chrono::milliseconds kDefaultPeriod{30000};
  static constexpr size_t kEventsPerPass = 10;

  explicit Dispatcher(std::chrono::milliseconds period = kDefaultPeriod);
  // Closes an open dispatcher; queued events are dropped undelivered.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Makes and initialises the back-ends in ascending kind and arms the timer.
  // False at the first back-end whose init fails: the ones made before stay,
  // and no timer exists.
  bool init(ASIO::EventLoop* loop, const Settings& settings);
  // Queued for a later pass. Without a timer (init failed) the event is
  // dropped with a warning.
  void post(int target, const Event& event, const Handlers& handlers);
  // Handed at once to every back-end the target names (the handlers are
  // called once per back-end).
  void send(int target, const Event& event, const Handlers& handlers);
  void setContext(const Attributes& context);
  // The name back-end `kind` gives to attribute kind `attribute`; empty
  // without such a back-end.
  std::string keyName(int kind, int attribute) const;
  // Cancels the timer and every request in flight. A timer that cannot be
  // cancelled is logged and the close goes on.
  void close();

  // Kind 0, 1 or 2 bound to the loop given to init; null for any other.
  virtual std::shared_ptr<ProviderBase> createProvider(int kind);

  // Test hook: replaces the timer's cancellation inside close (which may
  // throw boost::system::system_error).
  void setTimerCancelHook(std::function<void()> hook);

  size_t queued() const;
  std::shared_ptr<ProviderBase> provider(int kind) const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace tb::Analytics
