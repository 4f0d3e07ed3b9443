#include "webservices/HTTPRequest.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Files.h"
#include "common/HTTPSecrets.h"
#include "common/Logger.h"
#include "common/QueryString.h"
#include "ncrypt/Hash.h"
#include "webservices/HTTPUploadRequest.h"
#include "webservices/LowerHex.h"

namespace tb {

namespace {

constexpr uint32_t kReceiveStep = 4096;
constexpr size_t kLoggedBodyBytes = 256;
// A streamed file asks the system to start writing it out after this many
// new bytes, so that the sync at delivery has little left to wait for.
constexpr uint64_t kWritebackStep = 256 * 1024;
// From this size on a streamed file's digest is made beside its sync rather
// than before it.
constexpr uint64_t kOverlappedHashBytes = 256 * 1024;

std::shared_mutex g_defaultProxyLock;
std::string g_defaultProxy;  // guarded by g_defaultProxyLock

std::string masked(const std::string& text) { return Protocols::HTTP::maskSecrets(text); }

void makeError(HTTPRequest::Response& response, const std::string& text) {
  response.text = text;
  response.type = HTTPRequest::Error;
}

}  // namespace

struct HTTPRequest::Reply {
  bool ok = false;
  std::string text;
};

struct HTTPRequest::BodyFile {
  explicit BodyFile(std::string path) : temporary(std::move(path)) {}
  ~BodyFile() { discard(); }
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // Closes and removes a file that was not delivered.
  void discard() {
    if (!file) return;
    std::fclose(file);
    file = nullptr;
    Utils::unlink(temporary);
  }
  // Starts writing out what was written so far, without waiting for it.
  void startWriteback() {
    unsynced = 0;
    if (file && std::fflush(file) == 0) ::sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  const std::string temporary;
  FILE* file = nullptr;
  bool started = false;  // a body began, or delivery made the file itself
  bool writeFailed = false;
  uint64_t unsynced = 0;
  uint64_t written = 0;
};

namespace {

// The MD5 of the first size bytes of an open file, read back from it (from
// the page cache, as it was just written); false when a read fails.
bool hashFile(int fd, uint64_t size, std::string& text) {
  NCrypt::MD5Hash md5;
  std::vector<char> block(256 * 1024);
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
    const ssize_t n = ::pread(fd, block.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    md5.update(block.data(), static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  uint8_t digest[NCrypt::MD5Hash::kDigestSize];
  md5.getValue(digest);
  text = web::detail::lowerHex(digest, sizeof digest);
  return true;
}

// Whether the name still names the regular file open as fd, itself and not
// through a link: only the file a request wrote may be renamed over its
// target. A link found at the temporary name (left there or put there) was
// followed when the file was opened, so the bytes went elsewhere and the
// rename would put the link in the target's place.
bool namesOpenFile(int fd, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Syncs a written file and gives its MD5. The digest is made here rather
// than as the body arrives, off the thread that reads the network; for a
// large file it is made while the sync waits for the disk.
bool syncAndHash(int fd, uint64_t size, std::string& text) {
  bool synced = false;
  std::thread sync;
  if (size >= kOverlappedHashBytes) {
    try {
      sync = std::thread([fd, &synced] { synced = ::fsync(fd) == 0; });
    } catch (const std::system_error&) {
      // No thread to spare: one after the other.
    }
  }
  if (!sync.joinable()) {
    const bool hashed = hashFile(fd, size, text);
    return ::fsync(fd) == 0 && hashed;
  }
  const bool hashed = hashFile(fd, size, text);
  sync.join();
  return synced && hashed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Params

void HTTPRequest::Params::prepareHeaders() {
  // The loader writes the body's Content-Type itself; left among the extra
  // headers it would go out twice, possibly with two different values. So
  // it is taken out for every request whose body the loader writes, with or
  // without a body, and whatever the case of its name.
  if ((method == "post" && !upload) || method == "patch") {
    contentType.clear();
    for (auto it = headers.begin(); it != headers.end();) {
      if (strcasecmp(it->first.c_str(), "Content-Type") == 0) {
        if (contentType.empty()) contentType = it->second;
        it = headers.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (headers.empty()) return;
  headerText.clear();
  for (const auto& [name, value] : headers) {
    headerText += name;
    headerText += ": ";
    headerText += value;
    headerText += "\r\n";
  }
}

void HTTPRequest::Params::configureLoader(HTTPRequest& request) const {
  using Protocols::HTTP::QueryString;
  auto withQuery = [this] {
    QueryString query(url.c_str(), '?');
    for (const auto& [name, value] : parameters) query.addParam(name.c_str(), value.c_str());
    return query.text();
  };
  auto form = [this] {
    QueryString query("", '\0');
    for (const auto& [name, value] : parameters) query.addParam(name.c_str(), value.c_str());
    return query.text();
  };

  std::string target = url;
  if (method == "get") {
    request.setMethod(Protocols::HTTP::METHOD_GET);
    target = withQuery();
  } else if (method == "post" && upload) {
    // The file is the body: parameters can only travel in the query.
    request.setMethod(Protocols::HTTP::METHOD_POST);
    target = withQuery();
  } else if (method == "post") {
    request.setMethod(Protocols::HTTP::METHOD_POST);
    if (!parameters.empty() && !body.empty()) {
      target = withQuery();
      request.setBody(body);
      request.setContentType(contentType.empty() ? "application/x-www-form-urlencoded" : contentType);
    } else if (!parameters.empty()) {
      request.setBody(form());
      request.setContentType("application/x-www-form-urlencoded");
    } else if (!body.empty()) {
      request.setBody(body);
      if (contentType.empty()) {
        LOG_WRN("Set POST body with the default content type.");
        request.setContentType("application/x-www-form-urlencoded");
      } else {
        request.setContentType(contentType);
      }
    } else {
      // No body: the loader sends a length of 0, and the type once if given.
      request.setContentType(contentType);
    }
  } else if (method == "patch") {
    request.setMethod(Protocols::HTTP::METHOD_PATCH);
    target = withQuery();
    if (!body.empty()) {
      request.setBody(body);
      if (contentType.empty()) {
        LOG_WRN("Set PATCH body with the default content type.");
        request.setContentType("application/json");
      } else {
        request.setContentType(contentType);
      }
    }
  } else if (method == "delete") {
    request.setMethod(Protocols::HTTP::METHOD_DELETE);
  } else {
    request.setMethod(Protocols::HTTP::METHOD_GET);
  }
  // Without a URL the loader refuses to run, which is the error callers see.
  if (!target.empty()) request.setURL(target);

  if (!proxyHost.empty() && proxyPort > 0) {
    request.m_proxyHost = proxyHost;
    request.m_proxyPort = static_cast<uint32_t>(proxyPort);
    return;
  }
  std::string defaultProxy = getDefaultProxyText();
  if (!defaultProxy.empty()) request.setProxy(defaultProxy);
}

// ---------------------------------------------------------------------------
// Making and starting

HTTPRequest::HTTPRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params,
                         HTTPRequestDelegate* delegate)
    : HTTPLoader(loop, plugin, kReceiveStep), m_params(std::move(params)), m_delegate(delegate) {
  if (m_params.resultType == File && !m_params.outputFile.empty())
    m_bodyFile = std::make_unique<BodyFile>(m_params.outputFile + ".part");
  setStreamBody(m_params.downloadProgress || m_bodyFile);
}

HTTPRequest::~HTTPRequest() { LOG_EVT("Deleting HTTP request to %s", masked(m_params.url).c_str()); }

HTTPRequest::Ptr HTTPRequest::create(Params prepared, ASIO::EventLoop* loop,
                                     HTTPRequestDelegate* delegate) {
  // A released SDK has no loop left to run on.
  if (!loop) Exception::raise("No event loop to run the HTTP request on");
  if (!prepared.authKind.empty() && prepared.bearerToken.empty() &&
      (prepared.user.empty() || prepared.password.empty()))
    LOG_WRN("Missing credentials for auth: %s", prepared.authKind.c_str());
  prepared.prepareHeaders();

  Plugin* plugin =
      createAuth(prepared.authKind, prepared.user, prepared.password, prepared.bearerToken);
  HTTPRequest* raw;
  if (!prepared.upload)
    raw = new HTTPRequest(*loop, plugin, std::move(prepared), delegate);
  else if (prepared.multipart)
    raw = new HTTPMultipartUploadRequest(*loop, plugin, std::move(prepared), delegate);
  else
    raw = new HTTPUploadRequest(*loop, plugin, std::move(prepared), delegate);
  Ptr request = Ptr::adopt(raw);

  raw->m_params.configureLoader(*raw);
  if (raw->m_params.addressPolicy) raw->setAddressPolicy(raw->m_params.addressPolicy);
  raw->setIOTimeOut(raw->m_params.ioTimeout > 0 ? static_cast<uint32_t>(raw->m_params.ioTimeout) : 0);
  try {
    raw->start();
  } catch (const std::exception& e) {
    LOG_WRN("Error starting HTTP request: %s", e.what());
    throw;
  }
  return request;
}

void HTTPRequest::start() { run(); }

void HTTPRequest::setDefaultProxy(const std::string& proxy) {
  std::unique_lock<std::shared_mutex> guard(g_defaultProxyLock);
  g_defaultProxy = proxy;
}

std::string HTTPRequest::getDefaultProxyText() {
  std::shared_lock<std::shared_mutex> guard(g_defaultProxyLock);
  return g_defaultProxy;
}

// ---------------------------------------------------------------------------
// Cancelling and reporting

bool HTTPRequest::cancel() {
  // Waits for a report in progress on the loop, so that the caller may
  // destroy the delegate once this returns.
  std::lock_guard<std::recursive_mutex> guard(m_reportLock);
  if (m_cancelled.exchange(true)) return true;
  closeAsync();
  return false;
}

void HTTPRequest::abort(const std::string& text) {
  RefObj::Ptr self(this);
  getEventLoop().post([self, this, text] {
    if (getState() < StateFailed) reportFailure(text);
    cancel();
  });
}

template <class Call>
void HTTPRequest::notify(Call&& call) {
  std::lock_guard<std::recursive_mutex> guard(m_reportLock);
  if (m_cancelled.load() || !m_delegate) return;
  call(*m_delegate);
}

void HTTPRequest::reportFailure(const std::string& text) {
  if (m_cancelled.load()) return;
  const ResponseHdr* header = BaseHTTPLoader::getResponse();
  int32_t status = m_failedStatus ? m_failedStatus : (header ? static_cast<int32_t>(header->status()) : 0);
  LOG_EVT("Status code: httpStatus=%d", status);
  int32_t code = status > 200 ? status : 600 + static_cast<int32_t>(getState());
  if (m_failureReported) return;
  m_failureReported = true;
  notify([&](HTTPRequestDelegate& d) { d.onRequestFailed(Ptr(this), text, code); });
}

void HTTPRequest::reportProgress(uint64_t done, uint64_t total) {
  notify([&](HTTPRequestDelegate& d) { d.onProgress(Ptr(this), done, total); });
}

// ---------------------------------------------------------------------------
// Loader steps

void HTTPRequest::writeRequestHead(std::string& out, int64_t contentLength) {
  HTTPLoader::writeRequestHead(out, contentLength);
  out += m_params.headerText;
}

void HTTPRequest::onBodyData(uint32_t count) {
  m_received += count;
  if (m_bodyFile) {
    std::lock_guard<std::mutex> guard(m_bodyFileLock);
    writeBodyFile();
  }
  if (!m_params.downloadProgress) return;
  const ResponseHdr* header = BaseHTTPLoader::getResponse();
  uint64_t total = header && !header->chunked ? header->contentLength : 0;
  reportProgress(m_received, total);
}

void HTTPRequest::onStateChanged() {
  HTTPLoader::onStateChanged();
  const uint32_t state = getState();
  if (state == StateBody && m_bodyFile) openBodyFile();
  if (state < 100) return;
  if (m_bodyFile) {
    std::lock_guard<std::mutex> guard(m_bodyFileLock);
    if (state == StateFinished) {
      // The rest is written out by the sync at delivery, off this thread.
      writeBodyFile();
    } else {
      // A load that failed gives no file: what it wrote goes at once.
      m_bodyFile->discard();
    }
  }
  if (state == StateFinished) {
    QRV_LOG(Log::DG2, "Finished State");
    const ResponseHdr* header = BaseHTTPLoader::getResponse();
    if (header && header->status() >= 200 && header->status() <= 299)
      notify([&](HTTPRequestDelegate& d) { d.onRequestDone(Ptr(this)); });
    return;
  }
  if (getURL())
    LOG_FLT("MyHTTPLoader[%p] data not received for URL [%s]", static_cast<void*>(this),
            loggableURL().c_str());
}

void HTTPRequest::onLoadError(const std::string& text) {
  HTTPLoader::onLoadError(text);
  reportFailure(text);
}

bool HTTPRequest::isStatusOK() {
  if (HTTPLoader::isStatusOK()) return true;
  if (const ResponseHdr* header = BaseHTTPLoader::getResponse())
    m_failedStatus = static_cast<int32_t>(header->status());
  return false;
}

// ---------------------------------------------------------------------------
// The reply

HTTPRequest::Reply HTTPRequest::takeReply(bool force) {
  const ResponseHdr* header = BaseHTTPLoader::getResponse();
  const bool replied = header && header->status() != 0;
  const std::string media = replied ? header->mediaType : std::string();
  std::string body;
  // Only a finished reply has a body; otherwise the buffer may hold a header.
  if (replied && getState() == StateFinished) {
    Utils::Buffer& buffer = getReadBuffer();
    body.assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  }
  const bool json = media == "application/json" || media == "text/json";
  const bool text = media.rfind("text/", 0) == 0 || media.find("+xml") != std::string::npos ||
                    (media.empty() && body.empty());
  if (json || text) return {true, std::move(body)};
  if (force && (media.empty() || media == "application/octet-stream")) {
    LOG_EVT("Forcing responce to be a string, size=%zu", body.size());
    return {true, std::move(body)};
  }
  LOG_WRN("Response is not string: Content-Type=%s", replied ? header->contentType.c_str() : "");
  return {};
}

std::shared_ptr<HTTPRequest::Response> HTTPRequest::getResponse(ResultType wish) {
  std::lock_guard<std::mutex> guard(m_responseLock);
  if (!m_response) m_response = buildResponse(wish);
  return m_response;
}

std::shared_ptr<HTTPRequest::Response> HTTPRequest::buildResponse(ResultType wish) {
  const ResponseHdr* header = BaseHTTPLoader::getResponse();
  ResultType type;
  if (wish == Text || wish == Json || wish == File) {
    type = wish;
  } else if (wish == Auto && m_params.resultType != Auto) {
    type = m_params.resultType;
  } else {
    const std::string media = header ? header->mediaType : std::string();
    if (media == "application/json" || media == "text/json")
      type = Json;
    else if (media.rfind("text/", 0) == 0 || media.find("+xml") != std::string::npos)
      type = Text;
    else
      type = File;
  }

  auto response = std::make_shared<Response>();
  response->status = header ? static_cast<int32_t>(header->status()) : 0;
  if (m_bodyFile && type != File) takeBodyFileBack();
  switch (type) {
    case Json: {
      Reply reply = takeReply(false);
      if (!reply.ok) break;
      // The arguments are built only when the level is on.
      LOG_EVT("Loaded data: %s", masked(reply.text).c_str());
      if (m_params.resultType == Text)
        deliverText(*response);
      else
        makeError(*response, "not suppored: JSON expected");
      break;
    }
    case Text:
      deliverText(*response);
      break;
    case File:
      deliverFile(*response);
      break;
    default:
      break;
  }
  return response;
}

void HTTPRequest::startFileWrites(const std::vector<Ptr>& requests) {
  for (const Ptr& request : requests) request->startBodyFileWriteback();
}

void HTTPRequest::startBodyFileWriteback() {
  if (m_params.outputFile.empty() || !m_params.syncFile || getState() != StateFinished) return;
  std::lock_guard<std::mutex> guard(m_bodyFileLock);
  if (!m_bodyFile || !m_bodyFile->file || m_bodyFile->writeFailed) return;
  writeBodyFile();
  m_bodyFile->startWriteback();
}

void HTTPRequest::deliverText(Response& response) {
  Reply reply = takeReply(true);
  if (!reply.ok) {
    makeError(response, "cannot convert to text");
    return;
  }
  response.text = std::move(reply.text);
  response.type = Text;
  if (response.text.empty()) return;
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::DBG)) {
    // Masked before it is cut, so that a cut cannot leave part of a secret.
    std::string shown = masked(response.text);
    if (shown.size() > kLoggedBodyBytes) {
      shown.resize(kLoggedBodyBytes);
      shown += "...";
    }
    LOG_DBG("Response body:%s", shown.c_str());
  }
}

void HTTPRequest::deliverFile(Response& response) {
  const std::string& path = m_params.outputFile;
  if (path.empty()) return;
  // A load that failed or still runs has no reply to give: a file made from
  // it would replace the old one with a wrong one.
  if (getState() != StateFinished) {
    if (m_bodyFile) {
      std::lock_guard<std::mutex> guard(m_bodyFileLock);
      m_bodyFile->discard();
    }
    makeError(response, "Cannot write data to file: " + path);
    return;
  }
  if (m_bodyFile) {
    deliverStreamedFile(response);
    return;
  }
  std::string body;
  {
    Utils::Buffer& buffer = getReadBuffer();
    body.assign(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  }
  // Written beside the target and renamed over it, so that a crash or a
  // failed write keeps the old file whole.
  const std::string temporary = path + ".part";
  FILE* file = Utils::fopen(temporary, "wb");
  if (!file) {
    makeError(response, "Cannot open output file for writing: " + path);
    return;
  }
  LOG_EVT("Opened %s", path.c_str());
  bool ok = std::fwrite(body.data(), 1, body.size(), file) == body.size();
  ok = std::fflush(file) == 0 && ok;
  if (m_params.syncFile) ok = ::fsync(fileno(file)) == 0 && ok;
  ok = ok && namesOpenFile(fileno(file), temporary);
  ok = std::fclose(file) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    Utils::unlink(temporary);
    makeError(response, "Cannot write data to file: " + path);
    return;
  }
  response.type = File;
  if (!m_params.bodyDigest) return;
  NCrypt::MD5Hash md5;
  md5.update(body.data(), body.size());
  uint8_t digest[NCrypt::MD5Hash::kDigestSize];
  md5.getValue(digest);
  response.text = web::detail::lowerHex(digest, sizeof digest);
}

void HTTPRequest::openBodyFile() {
  std::lock_guard<std::mutex> guard(m_bodyFileLock);
  BodyFile& body = *m_bodyFile;
  // A body after a restart replaces whatever an earlier one wrote.
  body.discard();
  body.writeFailed = false;
  body.unsynced = 0;
  body.written = 0;
  body.started = true;
  // Read back as well: its digest is taken from it at delivery.
  body.file = Utils::fopen(body.temporary, "w+b");
  if (body.file) LOG_EVT("Opened %s", m_params.outputFile.c_str());
}

void HTTPRequest::writeBodyFile() {
  Utils::Buffer& buffer = getReadBuffer();
  const uint32_t size = buffer.size();
  if (size == 0) return;
  BodyFile& body = *m_bodyFile;
  if (body.file && !body.writeFailed) {
    if (std::fwrite(buffer.data(), 1, size, body.file) == size) {
      body.written += size;
      body.unsynced += size;
      if (body.unsynced >= kWritebackStep && m_params.syncFile) body.startWriteback();
    } else {
      body.writeFailed = true;
    }
  }
  // Taken: the read buffer never holds the whole body.
  buffer.setSize(0);
}

void HTTPRequest::takeBodyFileBack() {
  std::lock_guard<std::mutex> guard(m_bodyFileLock);
  BodyFile& body = *m_bodyFile;
  if (getState() != StateFinished || !body.file || body.writeFailed) {
    body.discard();
    return;
  }
  writeBodyFile();
  std::string bytes;
  if (std::fflush(body.file) == 0) {
    std::ifstream in;
    Utils::openInFile(in, body.temporary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  body.discard();
  if (bytes.size() > UINT32_MAX) return;
  Utils::Buffer& buffer = getReadBuffer();
  buffer.setSize(0);
  buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void HTTPRequest::deliverStreamedFile(Response& response) {
  const std::string& path = m_params.outputFile;
  std::unique_lock<std::mutex> guard(m_bodyFileLock);
  BodyFile& body = *m_bodyFile;
  if (!body.started) {
    // A reply without a body still gives its (empty) file.
    guard.unlock();
    openBodyFile();
    guard.lock();
  }
  if (!body.file) {
    makeError(response, "Cannot open output file for writing: " + path);
    return;
  }
  writeBodyFile();
  // Synced before the rename, so that a crash keeps the old file whole
  // rather than leaving a target that was never fully written.
  std::string digest;
  bool ok = !body.writeFailed;
  ok = std::fflush(body.file) == 0 && ok;
  if (m_params.bodyDigest && m_params.syncFile)
    ok = ok && syncAndHash(fileno(body.file), body.written, digest);
  else if (m_params.bodyDigest)
    ok = ok && hashFile(fileno(body.file), body.written, digest);
  else if (m_params.syncFile)
    ok = ok && ::fsync(fileno(body.file)) == 0;
  ok = ok && namesOpenFile(fileno(body.file), body.temporary);
  ok = std::fclose(body.file) == 0 && ok;
  body.file = nullptr;
  if (!ok || std::rename(body.temporary.c_str(), path.c_str()) != 0) {
    Utils::unlink(body.temporary);
    makeError(response, "Cannot write data to file: " + path);
    return;
  }
  response.text = std::move(digest);
  response.type = File;
}

}  // namespace tb
