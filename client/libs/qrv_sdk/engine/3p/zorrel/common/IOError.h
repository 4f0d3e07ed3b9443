// The error record every stream hands to its protocol.
#pragma once

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

namespace ASIO {

class Error {
 public:
  // From an error of the I/O library: a system error.
  explicit Error(const boost::system::error_code& ec);
  // Errors of our own: code -1 for exception texts and connect failures,
  // 138 for "IO Timeout", 0 for errors a protocol reports.
  Error(std::string message, int32_t code);
  explicit Error(std::string message);
  virtual ~Error() = default;

  // Logs at FLT "<first> error on <operation> - <message>", or "- canceled"
  // for an aborted operation.
  void print(const char* first, const char* operation) const;
  // An operation the program itself aborted (a cancelled wait or socket).
  bool isCanceled() const;
  // The peer ended the stream cleanly (end of file on a socket, or the close
  // alert of a TLS connection), as opposed to a reset or a failure.
  bool isEndOfStream() const { return endOfStream; }

  bool isSystem = false;
  bool endOfStream = false;
  int32_t code = 0;
  std::string message;
};

}  // namespace ASIO
