#include "qrv4d/SCUploader.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/JSONTree.h"
#include "common/Logger.h"

namespace QRV4D {

namespace {

// The reply's member names are compared exactly.
bool named(const Utils::StrRef* key, const char* name) {
  const size_t n = std::strlen(name);
  return key && key->length() == n && std::memcmp(key->data(), name, n) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The reply

void SCUploader::JSONParser::onValue(const Utils::StrRef& value, uint32_t kind, const Utils::StrRef* key) {
  if (depth() != 1 || !key) return;
  if (kind != JSON::kString && kind != JSON::kNumber) return;
  if (named(key, "file_sid"))
    fileSid = value.str();
  else if (named(key, "publish_uri"))
    publishUri = value.str();
}

void SCUploader::JSONParser::reset() {
  resetDepth();
  fileSid.clear();
}

void SCUploader::readReply(const Utils::StrRef& body, JSONParser& parser) {
  parser.reset();
  {
    JSON::Parser reader(&parser, nullptr);
    reader.parse(body);
  }
  if (parser.fileSid.empty()) Exception::raisef("File SID not found in server response");
}

// ---------------------------------------------------------------------------
// Set-up

SCUploader::SCUploader(ASIO::EventLoop& loop, const StorageSettings& settings)
    : ASIO::HTTPLoader(loop, nullptr, 4096), m_settings(settings) {
  setIOTimeOut(30);
}

SCUploader::~SCUploader() = default;

void SCUploader::onUploadError(uint32_t, int32_t, const char*) {}
void SCUploader::onUploadStateChanged(UploadState) {}
void SCUploader::onUploadProgress(uint64_t) {}

void SCUploader::upload(const std::string& path, const std::string& fileName) {
  UploadState idle = Idle;
  if (!m_state.compare_exchange_strong(idle, Started))
    Exception::raisef("SCUploader[%p] already started", static_cast<void*>(this));
  LOG_DBG("SC start file uploading [%s] [%s]", path.c_str(), fileName.c_str());
  m_filePart = m_form.addFile("data", path.c_str(), fileName.c_str(), "");

  // {"name":..,"container_sid":..,"lifecycle_action":"delete","lifecycle_ttl":..}
  std::string description;
  {
    JSON::ObjectWriter object(description);
    object.add("name", m_filePart->fileName());
    object.add("container_sid", m_settings.containerSid);
    object.add("lifecycle_action", "delete");
    if (m_settings.ttl != 0) {
      object.separate();
      description += "\"lifecycle_ttl\":" + std::to_string(m_settings.ttl);
    } else {
      object.add("lifecycle_ttl", "2592000");
    }
  }
  LOG_DBG("SCUploader JSON: [%s]", description.c_str());
  m_form.addString(description.c_str(), "file_object", "application/json; charset=utf-8");

  // A plug-in installed by an earlier upload stays.
  if (!getPlugin()) setPlugin(createStorageAuth(m_settings), false);

  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { startStep(); });
}

void SCUploader::reset() {
  RefObj::Ptr self(this);
  getEventLoop().post([self, this] { ASIO::BaseHTTPLoader::reset(); });
  m_state = Idle;
  m_filePart = nullptr;
  m_contentLength = 0;
  m_sent = 0;
  m_form.reset();
  m_parser.fileSid.clear();
  m_parser.publishUri.clear();
}

// ---------------------------------------------------------------------------
// On the loop

void SCUploader::setState(UploadState state) {
  const UploadState previous = m_state.load();
  if (state == previous) return;
  m_state = state;
  onUploadStateChanged(previous);
  // The derived class may have moved on from the failure in the call.
  if (m_state.load() == Failed) close();
}

void SCUploader::failFile(int error) {
  onUploadError(ErrorFile, error, std::strerror(error));
  setState(Failed);
}

void SCUploader::startStep() {
  if (m_state.load() >= Done) return;
  setState(Preparing);
  const uint64_t length = m_form.chooseBoundary();
  const int error = errno;
  if (length == UINT64_MAX || length > static_cast<uint64_t>(INT64_MAX)) {
    m_contentLength = -1;
    failFile(error);
    return;
  }
  m_contentLength = static_cast<int64_t>(length);
  setMethod(Protocols::HTTP::METHOD_POST);
  setContentType("multipart/form-data; boundary=" + m_form.boundary());
  setState(Uploading);
  if (m_state.load() != Uploading) return;
  try {
    setURL(m_settings.url + "/files");
    run();
  } catch (const std::exception& e) {
    onUploadError(ErrorLoader, 0, e.what());
    setState(Failed);
  }
}

void SCUploader::writeRequestHead(std::string& out, int64_t) {
  ASIO::HTTPLoader::writeRequestHead(out, m_contentLength);
}

void SCUploader::onAllBuffersWriten(ASIO::IOStream*) {
  if (m_state.load() >= Done || getState() != StateRequestSent || !m_stream) return;
  // An empty block would never be reported as written and stall the pump.
  Utils::Buffer* block = m_form.nextChunk();
  while (block && block->size() == 0) {
    block->release();
    block = m_form.nextChunk();
  }
  if (block) {
    m_sent += block->size();
    m_stream->sendBuffer(block);
    onUploadProgress(m_sent);
    return;
  }
  if (m_form.failedPart()) failFile(errno);
}

void SCUploader::onStateChanged() {
  ASIO::HTTPLoader::onStateChanged();
  if (m_state.load() >= Done || getState() != StateFinished) return;
  Utils::Buffer& reply = getReadBuffer();
  const Utils::StrRef body(reinterpret_cast<const char*>(reply.data()), reply.size());
  LOG_DBG("JSON allocation response: %.*s", static_cast<int>(body.length()), body.data());
  try {
    readReply(body, m_parser);
  } catch (const std::exception& e) {
    onUploadError(ErrorReply, 0, e.what());
    setState(Failed);
    return;
  }
  setState(Done);
}

void SCUploader::onLoadFailed(uint32_t kind, int32_t code, const std::string& text) {
  ASIO::HTTPLoader::onLoadFailed(kind, code, text);
  const UploadState previous = m_state.load();
  if (previous >= Done) return;
  const uint32_t errorKind = kind == FailureConnection ? ErrorConnection
                             : kind == FailureResponse ? ErrorReply
                                                       : ErrorLoader;
  onUploadError(errorKind, code, text.c_str());
  if (m_state.load() == Failed) return;
  const UploadState before = m_state.load();
  m_state = Failed;
  onUploadStateChanged(before);
  if (m_state.load() == Failed) close();
}

}  // namespace QRV4D
