#include "common/IOError.h"

#include <cerrno>

#include <boost/asio/error.hpp>

#include "common/Logger.h"

namespace ASIO {

namespace {
// The aborted-operation code the log texts were written for; a system error
// of the I/O library reports the same condition as ECANCELED here.
constexpr int32_t kAbortedCode = 995;
}  // namespace

Error::Error(const boost::system::error_code& ec)
    : isSystem(true),
      endOfStream(ec == boost::asio::error::eof),
      code(ec.value()),
      message(ec.message()) {}

Error::Error(std::string text, int32_t errorCode)
    : code(errorCode), message(std::move(text)) {}

Error::Error(std::string text) : message(std::move(text)) {}

bool Error::isCanceled() const {
  return code == kAbortedCode || (isSystem && code == ECANCELED);
}

void Error::print(const char* first, const char* operation) const {
  if (isCanceled()) {
    LOG_FLT("%s error on %s - canceled", first, operation);
    return;
  }
  LOG_FLT("%s error on %s - %s", first, operation, message.c_str());
}

}  // namespace ASIO
