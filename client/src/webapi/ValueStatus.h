// The result of one web-service call: its status and, only with Ok, the record.
#pragma once

#include <cstdint>
#include <memory>

namespace WebAPI {

enum CallStatus : int32_t {
  HttpOutOfRange = -1,  // HTTP 600 and above; also a call the proxy refused
  Ok = 0,
  Denied = 1,        // "retcode" 1
  BadToken = 2,      // HTTP 400
  Failed = 3,        // any other failure
  Unauthorized = 4,  // HTTP 401, or a record that could not be read
  Retcode5 = 5,      // "retcode" 5
  Retcode17 = 6,     // "retcode" 17
  Retcode6 = 7,      // "retcode" 6
};

// A small value: copies share the record. value is set exactly when status
// is Ok.
template <class T>
struct ValueStatus {
  CallStatus status = Failed;
  std::shared_ptr<T> value;
};

}  // namespace WebAPI
