// A data request of a page (its address, method, parameters, headers and
// body) and the answer it waits for. The engine makes one for every resource
// a window loads; the host either answers it through its resource loading or
// keeps it and answers later (the pages' web requests).
//
// Threading: requests are reference-counted atomically, so a worker may keep
// one, but they are read and answered on the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uie {

enum RequestType : uint32_t {
  kRequestGet = 1,
  kRequestPost = 2,
  kRequestPut = 3,
  kRequestDelete = 4,
  kRequestPatch = 5,
};

struct NameValue {
  std::u16string name;
  std::u16string value;
};

class Request {
 public:
  virtual long addRef() = 0;
  virtual long release() = 0;

  virtual std::string url() const = 0;  // UTF-8
  virtual uint32_t type() const = 0;    // RequestType or another code
  virtual std::vector<NameValue> parameters() const = 0;
  virtual std::vector<NameValue> headers() const = 0;
  virtual std::vector<uint8_t> data() const = 0;

  virtual void setReceivedDataType(const std::string& mimeType) = 0;
  virtual void setReceivedDataEncoding(const std::string& encoding) = 0;
  // The answer; a request is answered once, later answers are ignored.
  virtual void succeeded(int status, const uint8_t* data, size_t length) = 0;
  virtual void failed(int status) = 0;

 protected:
  virtual ~Request() = default;
};

}  // namespace uie
