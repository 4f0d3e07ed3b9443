// A web-service result: the value and the call's status (0 success).
#pragma once

namespace WebAPI {

template <class T>
struct ValueStatus {
  T value{};
  int status = -1;
};

}  // namespace WebAPI
