// Runs a callable on the session worker's event loop and waits, at most a
// given number of seconds, for its result. For calls from the application's
// threads that need an answer from the meeting client, which lives on that
// loop.
//
// The result is (value, done); it keeps the default value of T (0, false,
// the invalid call id -1, an empty list) with done false when there is no
// loop, when the limit passed, or when the callable threw. On the loop's own
// thread the callable runs at once (posting would wait for itself). A job
// that runs after its caller gave up stores into a state nobody reads: it
// owns its copy of the callable and its share of the state, nothing of the
// caller's stack.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace tb {

namespace detail {

template <class T>
struct PostAndWaitState {
  std::mutex mutex;
  std::condition_variable finishedEvent;
  bool finished = false;
  std::optional<T> value;
  std::exception_ptr error;
};

struct Nothing {};

}  // namespace detail

// (value, done); for T = void the flag alone.
template <class T>
using PostAndWaitResult = std::conditional_t<std::is_void_v<T>, bool, std::pair<T, bool>>;

template <class T, class F>
PostAndWaitResult<T> postAndWait(boost::asio::io_context* loop, F callable, int64_t limitSeconds) {
  if constexpr (std::is_void_v<T>) {
    return postAndWait<detail::Nothing>(
               loop,
               [callable = std::move(callable)]() mutable {
                 callable();
                 return detail::Nothing{};
               },
               limitSeconds)
        .second;
  } else {
    std::pair<T, bool> result{T{}, false};
    if (!loop) return result;
    auto state = std::make_shared<detail::PostAndWaitState<T>>();
    auto job = [state, callable = std::move(callable)]() mutable {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        // What the callable holds is released before the caller wakes, so
        // a caller never races the worker for the last reference.
        F run = std::move(callable);
        value.emplace(run());
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> guard(state->mutex);
      state->value = std::move(value);
      state->error = error;
      state->finished = true;
      state->finishedEvent.notify_all();
    };
    // A handler of this loop waiting for a job posted behind itself would
    // wait out the whole limit.
    if (loop->get_executor().running_in_this_thread())
      job();
    else
      boost::asio::post(*loop, std::move(job));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    std::unique_lock<std::mutex> guard(state->mutex);
    state->finishedEvent.wait_until(guard, deadline, [&] { return state->finished; });
    if (state->finished && !state->error && state->value) {
      result.first = std::move(*state->value);
      result.second = true;
    }
    return result;
  }
}

}  // namespace tb
