// The HTTP loader with one optional plug-in (authentication) that can add
// request headers, watch the reply and restart the request. Every step first
// consults the plug-in; without one each behaves as BaseHTTPLoader's.
//
// Threads and lifetime: see BaseHTTPLoader. The plug-in's operations run on
// the loader's loop.
#pragma once

#include <cstdint>
#include <string>

#include "common/BaseHTTPLoader.h"

namespace ASIO {

class HTTPLoader : public BaseHTTPLoader {
 public:
  class Plugin {
   public:
    virtual ~Plugin() = default;
    virtual void attach(HTTPLoader* loader) { m_loader = loader; }
    virtual void release() { delete this; }
    virtual void onResponseStatus(Utils::StrRef, uint32_t, Utils::StrRef) {}
    virtual void onResponseHeader(Utils::StrRef, Utils::StrRef) {}
    // false: the loader does not go on with this reply.
    virtual bool onResponseHeaderDone() { return true; }
    virtual void onRedirect() {}
    // May change the announced length; true: the plug-in wrote the head.
    virtual bool writeRequestHead(std::string&, int64_t&) { return false; }
    // Appends header lines; true: the plug-in also ended the header block.
    virtual bool addRequestHeaders(std::string&) { return false; }
    // true: the plug-in sent the request itself.
    virtual bool sendRequest(HTTPLoader*, IOStream*) { return false; }
    // false stops the loader's own processing of this reply.
    virtual bool processResponseHeader(HTTPLoader*, const char*, uint32_t) { return true; }

    HTTPLoader* loader() const { return m_loader; }

   protected:
    // Sends the request again: on a new connection, or on the current one
    // once the reply being read has been thrown away. Only while attached.
    void restartLoader(bool newConnection);

    HTTPLoader* m_loader = nullptr;
  };

  // Takes the plug-in (may be null) over.
  HTTPLoader(EventLoop& loop, Plugin* plugin, uint32_t readBlockSize);

  // Detaches the old plug-in and attaches the new one. With deferredRelease
  // the old one is released from the loop (a plug-in may replace itself from
  // inside its own operation) and null is answered; otherwise the caller
  // owns the old plug-in.
  Plugin* setPlugin(Plugin* plugin, bool deferredRelease);
  Plugin* getPlugin() const { return m_plugin; }

 protected:
  ~HTTPLoader() override;

  void writeRequestHead(std::string& out, int64_t contentLength) override;
  void writeHeaderTail(std::string& out) override;
  void onResponseCreated() override;
  void onResponseStatus(Utils::StrRef line, uint32_t status, Utils::StrRef reason) override;
  void onResponseHeader(Utils::StrRef name, Utils::StrRef value) override;
  bool onResponseHeaderDone() override;
  void sendRequest() override;
  bool processResponseHeader(const char* header, uint32_t length) override;
  bool canRedirect() override;
  // Credentials never follow a redirect to another scheme, host or port.
  void onRedirectAccepted(const Protocols::HTTP::URL& from,
                          const Protocols::HTTP::URL& to) override;

 private:
  Plugin* m_plugin;
};

}  // namespace ASIO
