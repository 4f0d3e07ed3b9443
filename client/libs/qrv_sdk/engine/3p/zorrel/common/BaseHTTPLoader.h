// The library's HTTP/1.1 client: one object loads one URL at a time over its
// own connection (TLS for https and wss, optionally through an HTTP proxy),
// writes the request, reads the status line and headers and collects the
// body, sized by Content-Length, chunked, or read until the server closes.
// Where the reply's head and body end is decided by a ReplyParser, so the
// same bytes give the same result however they arrive.
// It is the protocol of the top stream of that connection.
//
// Threads: a loader belongs to the event loop given to its constructor; every
// stream callback, the load step, restart and close run there. run() and
// closeAsync() may be called from any thread: they only post work.
// Lifetime: reference-counted. The creator holds one reference, a posted step
// holds one until it has run, and the connection holds one through the
// protocol until it lets the protocol go.
//
// Subclasses (the program's web requests) override the steps below; the
// names in brackets are older names of the same steps, which are called
// from them, so overriding either works.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>

#include "common/Buffer.h"
#include "common/HTTPHeader.h"
#include "common/HTTPReplyParser.h"
#include "common/HTTPURL.h"
#include "common/IProtocol.h"
#include "common/RefObj.h"

namespace ASIO {

class AddressPolicy;
class EventLoop;
class Error;
class IOStream;
class ClientConnection;

class BaseHTTPLoader : public RefObj, public Protocols::IProtocol {
 public:
  enum State : uint32_t {
    StateIdle = 0,
    StateConnecting = 1,
    StateConnected = 2,    // request being sent
    StateRequestSent = 3,  // reading the reply header
    StateBody = 4,
    StateFailed = 101,
    StateFinished = 102,
    StateClosed = 103,
  };
  enum FailureKind : uint32_t { FailureConnection = 1, FailureResponse = 2 };

  // A chain of redirects longer than this fails the load.
  static constexpr uint32_t kMaxRedirects = 10;
  // An announced body length is reserved up to this size at once; beyond it
  // the buffer grows as data arrives.
  static constexpr uint32_t kMaxBodyReserve = 8 * 1024 * 1024;
  // A reply header that has not ended within this many bytes fails the load.
  static constexpr uint32_t kMaxHeaderSize = 256 * 1024;

  struct Proxy {
    std::string host;
    uint32_t port = 0;
  };

  // The reply header. Its texts are copies: the read buffer the header was
  // parsed from is reused for the body.
  class ResponseHdr : public Protocols::HTTP::Response {
   public:
    BaseHTTPLoader* listener = nullptr;
    std::string reasonText;
    uint64_t contentLength = 0;
    bool hasContentLength = false;
    bool chunked = false;
    std::string location;
    std::string contentType;
    std::string mediaType;
    std::string charset;

    void reset();

   protected:
    void onFirstLine(Utils::StrRef line) override;
    // Names are matched without regard to case. Throws Exception on an
    // unsupported transfer encoding or a malformed length.
    void onHeader(Utils::StrRef name, Utils::StrRef value) override;
  };

  BaseHTTPLoader(EventLoop& loop, uint32_t readBlockSize);
  BaseHTTPLoader(const BaseHTTPLoader&) = delete;
  BaseHTTPLoader& operator=(const BaseHTTPLoader&) = delete;

  // Both bases have a release; the reference count's is the object's.
  using RefObj::release;

  // Throws Exception "Malformed URL '%s'" (or the refusal of user
  // information) and keeps the old URL then.
  void setURL(const std::string& text);
  // "host:port"; throws Exception "BaseHTTPLoader[%p] - malformend proxy
  // address [%s]" and keeps the old proxy then.
  void setProxy(const std::string& text);
  // The process-wide default proxy; an empty host (or port 0) means none.
  static Proxy getDefaultProxy();
  // The system's proxy as found by proxy discovery (an empty host or port 0
  // for none); every connection made afterwards uses it.
  static void setDefaultProxy(const Proxy& proxy);

  void setMethod(uint32_t method) { m_method = method; }
  void setBody(std::string body) { m_body = std::move(body); }
  void setContentType(std::string type) { m_contentType = std::move(type); }
  // POST with a form body.
  void setPostData(std::string body);
  void setPostData(std::string body, std::string contentType);
  void setIOTimeOut(uint32_t seconds) { m_ioTimeout = seconds; }
  // With the check off the TLS transport gets no server name, and only the
  // certificate chain is verified: an explicit opt-out for this loader.
  void setServerNameCheck(bool on) { m_serverNameCheck = on; }
  void setStreamBody(bool on) { m_streamBody = on; }
  void setConnectionHeader(const char* value) { m_connectionHeader = value; }
  void setLogBodyReads(bool on) { m_logBodyReads = on; }
  // Every address the target's host resolves to, on the first request and
  // after each redirect, must pass the policy; the connection goes to the
  // checked addresses. Behind a proxy the target is looked up and checked
  // before the request goes to the proxy. A refusal fails the load.
  void setAddressPolicy(std::shared_ptr<const AddressPolicy> policy) { m_addressPolicy = std::move(policy); }

  // Starts the load. Throws Exception without a URL or when not idle.
  void run();
  // Ends the load at once; on the loader's loop only.
  void close();
  // Posts close(); from any thread.
  void closeAsync();

  uint32_t getState() const { return m_state; }
  uint32_t getMethod() const { return m_method; }
  const Protocols::HTTP::URL* getURL() const { return m_url.get(); }
  const ResponseHdr* getResponse() const { return m_response.get(); }
  Utils::Buffer& getReadBuffer() { return m_readBuffer; }
  uint64_t getBodyReceived() const { return m_bodyReceived; }
  const std::string& getBody() const { return m_body; }
  const std::string& getContentType() const { return m_contentType; }
  EventLoop& getEventLoop() const { return m_loop; }
  Proxy getProxy() const { return {m_proxyHost, m_proxyPort}; }

  // Protocol side.
  void onConnected(IOStream* stream) override;
  bool onDataReceived(IOStream* stream, uint8_t*& data, uint32_t& size) override;
  void onError(IOStream* stream, uint32_t op, const Error& error) override;
  void onDisconnected(IOStream* stream) override;
  void release(IOStream* stream) override;
  bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;

 protected:
  ~BaseHTTPLoader() override;

  virtual void writeRequestHead(std::string& out, int64_t contentLength);
  virtual void writeRequestTail(std::string& out);  // [writeHeaderTail]
  virtual void writeHeaderTail(std::string& out);
  virtual ResponseHdr* createResponse();
  virtual void onResponseCreated() {}
  virtual void onResponseStatus(Utils::StrRef line, uint32_t status, Utils::StrRef reason);
  virtual void onResponseHeader(Utils::StrRef name, Utils::StrRef value);
  virtual bool onResponseHeaderDone() { return true; }
  virtual void connect(Protocols::IProtocol* protocol);
  virtual void closeStream(const std::shared_ptr<ClientConnection>& connection);
  // Sends the request again. On the same connection the current reply is
  // first read to its end and thrown away; a reply that cannot be followed
  // by another on its connection (no length or chunks, HTTP/1.0,
  // "Connection: close") makes it a new connection instead.
  virtual void restart(bool newConnection);
  virtual void sendRequest();
  virtual bool processResponseHeader(const char* header, uint32_t length);
  virtual void reserveBody();  // [prepareReceiveBuffer]
  virtual void prepareReceiveBuffer();
  // Body bytes that have just become available, after those already in the
  // read buffer; only with the stream-body flag.
  virtual void onBodyData(uint32_t count);
  virtual void onStateChanged();
  virtual void onLoadError(const std::string& text);
  virtual void onFailure(uint32_t kind, int32_t code, const std::string& text);  // [onLoadFailed]
  virtual void onLoadFailed(uint32_t kind, int32_t code, const std::string& text);
  virtual bool canRedirect() { return true; }
  // The new URL of an accepted redirect, before the request is restarted.
  virtual void onRedirectAccepted(const Protocols::HTTP::URL& from,
                                  const Protocols::HTTP::URL& to);
  virtual bool isSuccess();  // [isStatusOK]
  virtual bool isStatusOK();
  // Back to idle for reuse; the URL, body and reply are forgotten.
  virtual void reset();

  void setState(uint32_t state) { m_state = state; }
  // Sets the state and tells onStateChanged.
  void changeState(uint32_t state);
  // The name or address a connection to the URL looks up.
  static std::string connectHost(const Protocols::HTTP::URL& url);
  // The URL as it may be logged.
  std::string loggableURL() const;
  bool proxyInUse() const { return !m_proxyHost.empty() && m_proxyPort != 0; }

  std::string m_proxyHost;
  uint32_t m_proxyPort = 0;
  uint32_t m_ioTimeout = 0;
  bool m_serverNameCheck = true;
  uint32_t m_method = Protocols::HTTP::METHOD_GET;
  std::unique_ptr<Protocols::HTTP::URL> m_url;
  uint32_t m_state = StateIdle;
  std::string m_body;
  std::string m_contentType;
  const char* m_connectionHeader = "close";
  EventLoop& m_loop;
  std::shared_ptr<ClientConnection> m_connection;
  Utils::Buffer m_readBuffer;
  bool m_streamBody = false;
  std::unique_ptr<ResponseHdr> m_response;
  uint64_t m_bodyReceived = 0;
  bool m_logBodyReads = true;
  std::shared_ptr<const AddressPolicy> m_addressPolicy;

 private:
  friend class ResponseHdr;

  void loadStep();
  // Behind a proxy: looks the target up, checks it, then connects.
  void checkTargetThenConnect();
  void connectChecked();
  // The policy's verdict on one address of the target, logged when refused.
  static bool addressAllowed(const AddressPolicy& policy, const void* loader, const std::string& host,
                             const std::string& address, uint16_t port);
  // The stream this loader is the protocol of; it holds one reference.
  void detachFromStream();
  void finish();
  void fail(uint32_t kind, int32_t code, const std::string& text);
  // Runs the reply framing over the read buffer from `start` (the bytes
  // before it are body bytes already kept); false ends the reads.
  bool readReply(uint32_t start);
  // The head of the final reply has ended; false ends the reads.
  bool headerStep();
  // The discarded reply has ended with `leftover` bytes after it.
  bool discardedReplyDone(uint32_t leftover);
  // A body cut by the end of the stream, or an error, reported by the stream.
  bool isCleanEnd(const Error& error) const;
  // Grows the read buffer when it is full; geometric, so that a long body
  // costs linear time.
  void ensureFreeSpace();

  const uint32_t m_readBlockSize;
  uint32_t m_redirects = 0;
  // Decides where the reply's head and body end; the read buffer then holds
  // only body bytes.
  Protocols::HTTP::ReplyParser m_parser{kMaxHeaderSize};
  // The head the reply header was parsed from: the response's views point
  // into it.
  std::string m_headText;
  // The reply being read is thrown away up to its end (a restart on the same
  // connection, or a reply a step did not accept).
  bool m_discardReply = false;
  // The top stream of the connection: the loader is its protocol.
  std::shared_ptr<IOStream> m_top;
};

}  // namespace ASIO
