// One HTTP/1.1 request of the SDK's web layer, described by a Params record,
// run by the base library's loader and reported to a delegate: done, failed
// (with a code: the HTTP status above 200, else 600 plus the loader's state)
// and, on demand, progress.
//
// Threads: create, cancel, abort, getResponse and setDefaultProxy may be
// called on any thread; everything else, every delegate call included, runs
// on the event loop the request was made with.
// Lifetime: reference-counted (RefObj). Its creator, its container and each
// posted step hold references. The delegate is not owned and must outlive the
// request's reports: cancel() returns only once no report is in progress on
// another thread, and none follows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/HTTPLoader.h"
#include "common/RefObj.h"

namespace ASIO {
class AddressPolicy;
}

namespace ASIO {
class EventLoop;
}

namespace tb {

// A typed holder of one reference to a RefObj-derived object.
template <class T>
class RefPtr : public RefObj::Ptr {
 public:
  RefPtr() = default;
  explicit RefPtr(T* object) : RefObj::Ptr(object) {}
  static RefPtr adopt(T* object) {
    RefPtr p;
    static_cast<RefObj::Ptr&>(p) = RefObj::Ptr::adopt(object);
    return p;
  }
  T* get() const { return as<T>(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  bool operator==(const RefPtr& other) const { return RefObj::Ptr::get() == other.RefObj::Ptr::get(); }
};

class HTTPRequest : public ASIO::HTTPLoader {
 public:
  enum ResultType : int32_t { Auto = 0, Text = 1, Json = 2, File = 3, Error = 4 };

  struct Params {
    ResultType resultType = Auto;
    // Ordered by name; sent in that order.
    std::map<std::string, std::string> parameters;
    std::map<std::string, std::string> headers;
    std::string outputFile;  // UTF-8
    std::string uploadFile;  // UTF-8
    std::string url;
    std::string method = "get";  // "get", "post", "patch" or "delete"
    std::string body;
    std::string user;
    std::string password;
    std::string bearerToken;
    std::string authKind;  // "auto", "ntlm", "basic", "bearer" or empty
    std::string headerText;   // derived by prepareHeaders
    std::string contentType;  // derived by prepareHeaders
    std::string proxyHost;
    int32_t proxyPort = 0;
    bool downloadProgress = false;
    bool uploadProgress = false;
    int32_t ioTimeout = 80;  // seconds; 0 sets none
    bool upload = false;
    bool multipart = false;
    // A File reply's text is the body's MD5; a caller that never reads it
    // turns this off and the text stays empty (the file is written and
    // synced all the same).
    bool bodyDigest = true;
    // A File reply's file is synced before it is renamed over its target, so
    // that a crash leaves the old file or the whole new one. A caller whose
    // file can be fetched again (a cache, a file read once and removed)
    // turns this off: it still appears under its name only whole, but a
    // crash may leave it damaged there.
    bool syncFile = true;
    // For URLs that came from outside: the addresses the target (and every
    // redirect) may resolve to. None checks nothing.
    std::shared_ptr<const ASIO::AddressPolicy> addressPolicy;

    // Moves the body's "Content-Type" header into contentType where the
    // loader writes it, and the other headers into headerText.
    void prepareHeaders();
    // Method, URL with query, body and proxy of the request.
    void configureLoader(HTTPRequest& request) const;
  };

  struct Response {
    virtual ~Response() = default;
    std::string text;
    int32_t status = 0;  // 0 when no reply header arrived
    ResultType type = Auto;
  };

  using Ptr = RefPtr<HTTPRequest>;

  class HTTPRequestDelegate {
   public:
    virtual ~HTTPRequestDelegate() = default;
    virtual void onRequestDone(const Ptr& request) = 0;
    virtual void onRequestFailed(const Ptr& request, const std::string& error, int32_t code) = 0;
    virtual void onProgress(const Ptr& request, uint64_t done, uint64_t total) = 0;
  };

  // Makes and starts the request on loop. Throws what making or starting
  // throws (no loop, a malformed default proxy, no URL). A caller that has
  // no further use for its params hands them over with std::move.
  static Ptr create(Params params, ASIO::EventLoop* loop, HTTPRequestDelegate* delegate);

  // The plug-in of an authentication kind (compared exactly), or null.
  static Plugin* createAuth(const std::string& kind, const std::string& user,
                            const std::string& password, const std::string& bearerToken);

  // The host:port every request without its own proxy uses; empty for none.
  static void setDefaultProxy(const std::string& proxy);
  static std::string getDefaultProxyText();

  // Closes the request on its loop; no report follows. True when it had
  // been cancelled before.
  bool cancel();
  // Ends a running request with one failure report (text, 600 plus the
  // loader's state) on its loop, then cancels it. Nothing is reported when
  // the request has ended or been cancelled by then.
  void abort(const std::string& text);
  bool isCancelled() const { return m_cancelled.load(); }

  // Built by the first call, as wished; later calls return the same one.
  // A request of result type File with an output file writes its body beside
  // the target (".part") as it arrives; its File delivery then syncs that
  // file, takes the body's MD5 from it and renames it over the target (a
  // Text or Json wish reads the body back instead). Only a finished request
  // delivers a file; the delivery waits for the disk, so it belongs off the
  // request's loop.
  std::shared_ptr<Response> getResponse(ResultType wish);
  // Starts writing out the files of finished File requests, all together and
  // without waiting, before their File deliveries sync and rename them one
  // by one: the writes of a batch then reach the disk together. Off the
  // requests' loop, as getResponse.
  static void startFileWrites(const std::vector<Ptr>& requests);

  const Params& params() const { return m_params; }
  int32_t failedStatus() const { return m_failedStatus; }

 protected:
  HTTPRequest(ASIO::EventLoop& loop, Plugin* plugin, Params params, HTTPRequestDelegate* delegate);
  ~HTTPRequest() override;

  virtual void start();

  void writeRequestHead(std::string& out, int64_t contentLength) override;
  void onBodyData(uint32_t count) override;
  void onStateChanged() override;
  void onLoadError(const std::string& text) override;
  bool isStatusOK() override;

  // One failure report at most; nothing once cancelled.
  void reportFailure(const std::string& text);
  void reportProgress(uint64_t done, uint64_t total);
  // Calls the delegate unless the request is cancelled, under the report
  // lock that cancel() takes.
  template <class Call>
  void notify(Call&& call);

  Params m_params;

 private:
  struct Reply;
  Reply takeReply(bool force);
  std::shared_ptr<Response> buildResponse(ResultType wish);
  void deliverText(Response& response);
  void deliverFile(Response& response);
  void deliverStreamedFile(Response& response);
  // The streamed body's file: (re)opened when a body starts, fed and
  // drained from the read buffer as bytes arrive.
  struct BodyFile;
  void openBodyFile();
  void writeBodyFile();
  // A finished body's file starts going to the disk, without waiting.
  void startBodyFileWriteback();
  // Puts a finished streamed body back into the read buffer and drops its
  // file, for a wish other than File.
  void takeBodyFileBack();

  HTTPRequestDelegate* const m_delegate;
  std::recursive_mutex m_reportLock;
  std::atomic<bool> m_cancelled{false};
  bool m_failureReported = false;  // on the loop
  int32_t m_failedStatus = 0;      // on the loop
  uint64_t m_received = 0;         // on the loop
  std::mutex m_responseLock;
  std::shared_ptr<Response> m_response;  // guarded by m_responseLock
  // Set at construction for a File request with an output file; written on
  // the loop, delivered by getResponse on any thread.
  std::mutex m_bodyFileLock;
  std::unique_ptr<BodyFile> m_bodyFile;  // guarded by m_bodyFileLock
};

}  // namespace tb
