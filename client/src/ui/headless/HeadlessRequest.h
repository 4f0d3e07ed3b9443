// A request as a headless window makes it: plain state that tests set and
// read (what was asked, how it was answered).
//
// Threading: the count is atomic; everything else is for the UI thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ui/engine/Request.h"

namespace uie::headless {

class HeadlessRequest final : public Request {
 public:
  // A new request holding one reference for the caller.
  static HeadlessRequest* make(std::string url, uint32_t type = kRequestGet,
                               std::vector<NameValue> params = {},
                               std::vector<NameValue> headers = {},
                               std::vector<uint8_t> body = {});

  long addRef() override { return ++count_; }
  long release() override;

  std::string url() const override { return url_; }
  uint32_t type() const override { return type_; }
  std::vector<NameValue> parameters() const override { return params_; }
  std::vector<NameValue> headers() const override { return headers_; }
  std::vector<uint8_t> data() const override { return body_; }

  void setReceivedDataType(const std::string& mimeType) override { mimeType_ = mimeType; }
  void setReceivedDataEncoding(const std::string& encoding) override { encoding_ = encoding; }
  void succeeded(int status, const uint8_t* data, size_t length) override;
  void failed(int status) override;

  bool answered() const { return answered_; }
  bool ok() const { return ok_; }
  int status() const { return status_; }
  const std::vector<uint8_t>& received() const { return received_; }
  std::string receivedText() const { return std::string(received_.begin(), received_.end()); }
  const std::string& mimeType() const { return mimeType_; }
  const std::string& encoding() const { return encoding_; }

 private:
  HeadlessRequest() = default;
  ~HeadlessRequest() override = default;

  std::atomic<long> count_{1};
  std::string url_;
  uint32_t type_ = kRequestGet;
  std::vector<NameValue> params_;
  std::vector<NameValue> headers_;
  std::vector<uint8_t> body_;
  bool answered_ = false;
  bool ok_ = false;
  int status_ = 0;
  std::vector<uint8_t> received_;
  std::string mimeType_;
  std::string encoding_;
};

// Holds one reference on a request.
class RequestRef {
 public:
  explicit RequestRef(HeadlessRequest* adopted = nullptr) : r_(adopted) {}
  RequestRef(const RequestRef& o) : r_(o.r_) {
    if (r_) r_->addRef();
  }
  RequestRef& operator=(const RequestRef& o) {
    if (o.r_) o.r_->addRef();
    if (r_) r_->release();
    r_ = o.r_;
    return *this;
  }
  ~RequestRef() {
    if (r_) r_->release();
  }
  HeadlessRequest* operator->() const { return r_; }
  HeadlessRequest* get() const { return r_; }

 private:
  HeadlessRequest* r_;
};

}  // namespace uie::headless
