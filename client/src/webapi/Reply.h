// Reply handling: a raw reply of the web-service proxy becomes a typed
// ValueStatus delivered on the UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <boost/function.hpp>

#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "webapi/ValueStatus.h"
#include "webapi/webdata/Records.h"
#include "webapi/webdata/Serialization.h"
#include "webservices/DataEntity.h"

namespace WebAPI {

template <class T>
using ResultCallback = boost::function<void(ValueStatus<T>)>;

// The status of a non-zero "retcode": 1 Denied, 5 Retcode5, 6 Retcode6,
// 17 Retcode17, any other Failed.
CallStatus statusFromRetcode(int32_t retcode);

// The status of an HTTP status other than 200: 400 BadToken, 401
// Unauthorized, 600 and above HttpOutOfRange, any other Failed.
CallStatus statusFromHttp(int32_t httpStatus);

// Any thread: posts the callback with the result to the UI thread, where it
// runs in posting order with everything else posted there.
template <class T>
void postResult(const ResultCallback<T>& callback, const ValueStatus<T>& result) {
  Application::runOnUIThread([callback, result] { callback(result); });
}

// What parseReply needs of a reply before the record is read: the outcome
// when it ends before the record, otherwise the value to read it from.
// document must outlive the returned pointer.
struct ReplyRoot {
  CallStatus status = Failed;
  const rapidjson::Value* value = nullptr;  // set only when status is Ok
};
ReplyRoot findReplyRoot(const tb::web::string_entity& reply, tb::web::data_entity& envelope,
                        const std::optional<std::string>& root, bool readRetcode);

// The reply handler of one call: decides the outcome, reads the record when
// the call succeeded, and posts exactly one ValueStatus to callback. root
// names the member of the reply that holds the record (none: the whole
// reply); readRetcode tells whether a non-zero "retcode" fails the call.
// Runs on the SDK's worker; callback runs on the UI thread.
template <class T>
void parseReply(const std::shared_ptr<tb::web::string_entity>& reply, const std::optional<std::string>& root,
                bool readRetcode, const ResultCallback<T>& callback) {
  ValueStatus<T> result;
  if (!reply) {
    result.status = Failed;
    postResult(callback, result);
    return;
  }
  tb::web::data_entity envelope;
  const ReplyRoot found = findReplyRoot(*reply, envelope, root, readRetcode);
  result.status = found.status;
  if (found.status == Ok) {
    try {
      auto record = std::make_shared<T>();
      web::serialization::read(*record, *found.value, root ? root->c_str() : "");
      result.value = std::move(record);
    } catch (const std::runtime_error& e) {
      LOG_WRN("Parse JSON failed: %s", e.what());
      result.status = Unauthorized;
    }
  }
  postResult(callback, result);
}

}  // namespace WebAPI
