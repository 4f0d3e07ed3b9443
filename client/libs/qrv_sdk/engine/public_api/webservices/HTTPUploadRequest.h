// Requests that send a local file as their body: plainly, or as the one part
// "data" of a multipart/form-data body. The file is read as the connection
// empties its queue (one chunk, or a form's blocks up to 256 KiB), never held
// whole.
//
// Threads: as HTTPRequest; the start step and the body pump run on the
// request's loop.
#pragma once

#include <cstdint>
#include <memory>

#include "common/MultipartFormData.h"
#include "webservices/HTTPRequest.h"
#include "webservices/UploadData.h"

namespace tb {

class HTTPUploadRequest : public HTTPRequest {
 public:
  enum UploadState : int32_t { Made = 0, Started = 1, Preparing = 2, Sending = 3, Failed = 500 };

  HTTPUploadRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params,
                    HTTPRequestDelegate* delegate);

 protected:
  void start() override;
  void writeRequestHead(std::string& out, int64_t contentLength) override;
  void onAllBuffersWriten(ASIO::IOStream* stream) override;

 private:
  void startStep();
  void failUpload(const std::string& text);

  int32_t m_uploadState = Made;
  UploadData m_data;
};

class HTTPMultipartUploadRequest : public HTTPRequest {
 public:
  HTTPMultipartUploadRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params,
                             HTTPRequestDelegate* delegate);

 protected:
  // With a form of the caller's kind (one that draws boundaries of its own).
  HTTPMultipartUploadRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params,
                             HTTPRequestDelegate* delegate,
                             std::unique_ptr<Protocols::HTTP::MultipartFormData> form);

  void start() override;
  // The form's own head: no extra headers.
  void writeRequestHead(std::string& out, int64_t contentLength) override;
  void onAllBuffersWriten(ASIO::IOStream* stream) override;

 private:
  void startStep();
  void failUpload(const std::string& text);

  // The file held the boundary: the request goes again with a new one.
  void sendAgain();

  int64_t m_totalLength = 0;
  uint64_t m_sent = 0;
  uint64_t m_reported = 0;  // progress never goes back when the body is sent again
  std::unique_ptr<Protocols::HTTP::MultipartFormData> m_form;
  Protocols::HTTP::MultipartFormData::FilePart* m_filePart = nullptr;
  int32_t m_uploadState = HTTPUploadRequest::Made;
};

}  // namespace tb
