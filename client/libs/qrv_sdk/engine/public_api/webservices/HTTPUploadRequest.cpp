#include "webservices/HTTPUploadRequest.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/Logger.h"

namespace tb {

namespace {

// Skips empty blocks: an empty write would never be reported as written, and
// the pump would stall.
template <class Next>
Utils::Buffer* nextNonEmpty(Next next) {
  Utils::Buffer* chunk = next();
  while (chunk && chunk->size() == 0) {
    chunk->release();
    chunk = next();
  }
  return chunk;
}

// A form's blocks queued for the connection at a time, and reported once:
// each time the queue empties costs a write, a wake-up of the loop and a
// progress report, well above the copying of this many bytes.
constexpr uint64_t kQueuedPerPump = 256 * 1024;

}  // namespace

// ---------------------------------------------------------------------------
// The file as the body

HTTPUploadRequest::HTTPUploadRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params,
                                     HTTPRequestDelegate* delegate)
    : HTTPRequest(loop, plugin, std::move(params), delegate) {
  m_data.path = m_params.uploadFile;
  m_data.name = std::string(UploadData::fileName(m_data.path));
  LOG_EVT("Uploading: %s", m_params.uploadFile.c_str());
}

void HTTPUploadRequest::start() {
  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { startStep(); });
}

void HTTPUploadRequest::startStep() {
  if (m_uploadState >= 200) return;
  m_uploadState = Preparing;
  if (!m_data.open()) {
    int error = errno;
    LOG_WRN("Error opening file: %i%s", error, std::strerror(error));
    failUpload("Failed to open file");
    return;
  }
  m_data.rewind();
  m_uploadState = Sending;
  try {
    run();
  } catch (const std::exception& e) {
    failUpload(e.what());
  }
}

void HTTPUploadRequest::failUpload(const std::string& text) {
  reportFailure(text);
  m_uploadState = Failed;
  close();
}

void HTTPUploadRequest::writeRequestHead(std::string& out, int64_t) {
  HTTPRequest::writeRequestHead(out, static_cast<int64_t>(m_data.size()));
}

void HTTPUploadRequest::onAllBuffersWriten(ASIO::IOStream*) {
  if (m_uploadState >= 200 || getState() != StateRequestSent || !m_stream) return;
  // After the last byte the data hands out empty chunks: the body is complete.
  Utils::Buffer* chunk = m_data.nextChunk();
  if (chunk && chunk->size() > 0) {
    m_stream->sendBuffer(chunk);
    if (m_params.uploadProgress) reportProgress(m_data.bytesRead, m_data.size());
    return;
  }
  if (chunk) chunk->release();
  if (!chunk && m_data.readError) failUpload(std::strerror(errno));
}

// ---------------------------------------------------------------------------
// The file as a form part

HTTPMultipartUploadRequest::HTTPMultipartUploadRequest(ASIO::EventLoop& loop, Plugin* plugin,
                                                       Params params, HTTPRequestDelegate* delegate)
    : HTTPMultipartUploadRequest(loop, plugin, std::move(params), delegate,
                                 std::make_unique<Protocols::HTTP::MultipartFormData>()) {}

HTTPMultipartUploadRequest::HTTPMultipartUploadRequest(
    ASIO::EventLoop& loop, Plugin* plugin, Params params, HTTPRequestDelegate* delegate,
    std::unique_ptr<Protocols::HTTP::MultipartFormData> form)
    : HTTPRequest(loop, plugin, std::move(params), delegate), m_form(std::move(form)) {}

void HTTPMultipartUploadRequest::start() {
  m_uploadState = HTTPUploadRequest::Started;
  const std::string name(UploadData::fileName(m_params.uploadFile));
  LOG_DBG("SC start file uploading [%s] [%s]", m_params.uploadFile.c_str(), name.c_str());
  m_filePart = m_form->addFile("data", m_params.uploadFile.c_str(), name.c_str(), "");
  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { startStep(); });
}

void HTTPMultipartUploadRequest::startStep() {
  if (m_uploadState >= 200) return;
  m_uploadState = HTTPUploadRequest::Preparing;
  // The file is searched for the boundary block by block as it goes out,
  // rather than read whole once more before the request starts.
  const uint64_t total = m_form->chooseBoundaryAsSent();
  if (total == UINT64_MAX || total > static_cast<uint64_t>(INT64_MAX)) {
    failUpload("Failed to open file");
    return;
  }
  m_totalLength = static_cast<int64_t>(total);
  setMethod(Protocols::HTTP::METHOD_POST);
  setContentType("multipart/form-data; boundary=" + m_form->boundary());
  m_uploadState = HTTPUploadRequest::Sending;
  try {
    run();
  } catch (const std::exception& e) {
    failUpload(e.what());
  }
}

void HTTPMultipartUploadRequest::failUpload(const std::string& text) {
  reportFailure(text);
  m_uploadState = HTTPUploadRequest::Failed;
  close();
}

void HTTPMultipartUploadRequest::writeRequestHead(std::string& out, int64_t) {
  ASIO::HTTPLoader::writeRequestHead(out, m_totalLength);
}

void HTTPMultipartUploadRequest::onAllBuffersWriten(ASIO::IOStream*) {
  if (m_uploadState >= 200 || getState() != StateRequestSent || !m_stream) return;
  Utils::Buffer* chunk = nullptr;
  for (uint64_t queued = 0; queued < kQueuedPerPump;) {
    chunk = nextNonEmpty([this] { return m_form->nextChunk(); });
    if (!chunk) break;
    queued += chunk->size();
    m_sent += chunk->size();
    m_stream->sendBuffer(chunk);
  }
  if (m_params.uploadProgress && m_sent > m_reported) {
    m_reported = m_sent;
    reportProgress(m_sent, static_cast<uint64_t>(m_totalLength));
  }
  // A full queue: the rest follows once it is written. An empty block
  // otherwise: the body is whole, or a part failed, or a block held the
  // boundary (the blocks queued before it go with the dropped connection).
  if (chunk) return;
  if (const auto* failed = m_form->failedPart()) {
    failUpload(failed->errorText().empty() ? std::strerror(errno) : failed->errorText());
    return;
  }
  if (m_form->boundaryFound()) sendAgain();
}

void HTTPMultipartUploadRequest::sendAgain() {
  // The block that holds the boundary has not gone out, but the server
  // would take the body so far, under the old boundary, for one whose end
  // is still to come: the connection is dropped with the body unfinished,
  // which the server discards, and the whole request goes again.
  LOG_INF("Upload boundary found in [%s]; sending again with a new one", m_params.uploadFile.c_str());
  const uint64_t total = m_form->redrawBoundary();
  if (total == UINT64_MAX || total > static_cast<uint64_t>(INT64_MAX)) {
    const auto* failed = m_form->failedPart();
    failUpload(failed && !failed->errorText().empty() ? failed->errorText() : "Failed to read file");
    return;
  }
  m_totalLength = static_cast<int64_t>(total);
  m_sent = 0;
  setContentType("multipart/form-data; boundary=" + m_form->boundary());
  restart(true);
}

}  // namespace tb
