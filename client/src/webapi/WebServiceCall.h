// One web-service call issued through the facade and the result it delivered.
// Each call task holds one by value; the handler of the latest request refers
// back to it, and a destroyed call detaches its handler so that a late reply
// only logs "skip the respond result".
#pragma once

#include <memory>
#include <type_traits>

#include "async/TaskList.h"
#include "common/Logger.h"
#include "webapi/Service.h"
#include "webapi/ValueStatus.h"

namespace WebAPI {

// The facade of the running application (empty before init and in tests
// that install none).
std::shared_ptr<Service> currentService();

template <class M>
struct ServiceMemberTraits;

template <class P, class T>
struct ServiceMemberTraits<void (Service::*)(const P&, Callback<T>)> {
  using Params = P;
  using Result = T;
};

template <class P, class T>
struct ServiceMemberTraits<void (Service::*)(P, Callback<T>)> {
  using Params = P;
  using Result = T;
};

// M is the type of the facade member the call goes through.
//
// Thread: UI thread only. The handler is shared with the facade's copies of
// the result callback, which are made and dropped on the SDK's worker too;
// its target is touched only on the UI thread.
template <class M>
class WebServiceCall {
 public:
  using Params = typename ServiceMemberTraits<M>::Params;
  using Result = typename ServiceMemberTraits<M>::Result;
  using Value = ValueStatus<Result>;

  class ResponseHandler : public std::enable_shared_from_this<ResponseHandler> {
   public:
    explicit ResponseHandler(WebServiceCall* call) : target(call) {}

    Callback<Result> makeCallback() {
      std::shared_ptr<ResponseHandler> self = this->shared_from_this();
      return [self](Value value) { self->onResponse(std::move(value)); };
    }

    void onResponse(Value value) {
      if (!target) {
        LOG_WRN("skip the respond result");
        return;
      }
      target->done = true;
      target->result = std::move(value);
      target->waker.wake();
    }

    WebServiceCall* target;
  };

  WebServiceCall() { result.status = static_cast<CallStatus>(-2); }
  ~WebServiceCall() { detach(); }
  WebServiceCall(const WebServiceCall&) = delete;
  WebServiceCall& operator=(const WebServiceCall&) = delete;

  // Issues one request through the given facade member. The previous
  // request's handler is detached, so a late reply to it cannot complete
  // this newer request. The previous result stays until the new one comes.
  void call(const Params& params, M member) {
    done = false;
    detach();
    waker = async::waker::current();
    handler = std::make_shared<ResponseHandler>(this);
    Callback<Result> callback = handler->makeCallback();
    std::shared_ptr<Service> service = currentService();
    if (!service) {
      // Never answered: the owner's task waits, as for any request the
      // facade does not send.
      LOG_WRN("[task_ws] No web service: the request is not sent");
      return;
    }
    ((*service).*member)(params, std::move(callback));
  }

  Value result;
  bool done = false;
  std::shared_ptr<ResponseHandler> handler;
  // The waited-on job that issued the request: its answer steps it soon.
  async::waker waker;

 private:
  void detach() {
    if (handler) handler->target = nullptr;
    handler.reset();
  }
};

}  // namespace WebAPI
