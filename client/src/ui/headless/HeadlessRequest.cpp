/*
 * Creates requests that start with one reference, deletes them when the last is released, and
 * records only the first answer given.
 */
#include "ui/headless/HeadlessRequest.h"

namespace uie::headless {

HeadlessRequest* HeadlessRequest::make(std::string url, uint32_t type,
                                       std::vector<NameValue> params,
                                       std::vector<NameValue> headers, std::vector<uint8_t> body) {
  auto* r = new HeadlessRequest;
  r->url_ = std::move(url);
  r->type_ = type;
  r->params_ = std::move(params);
  r->headers_ = std::move(headers);
  r->body_ = std::move(body);
  return r;
}

// The new count is kept in a local because the object, count included, may be gone by the time it
// is returned.
long HeadlessRequest::release() {
  const long left = --count_;
  if (left == 0) delete this;
  return left;
}

void HeadlessRequest::succeeded(int status, const uint8_t* data, size_t length) {
  // The first answer stands, so a failure after a success leaves the status and bytes as they
  // were.
  if (answered_) return;
  answered_ = true;
  ok_ = true;
  status_ = status;
  if (data) received_.assign(data, data + length);
}

void HeadlessRequest::failed(int status) {
  if (answered_) return;
  answered_ = true;
  ok_ = false;
  status_ = status;
}

}  // namespace uie::headless
