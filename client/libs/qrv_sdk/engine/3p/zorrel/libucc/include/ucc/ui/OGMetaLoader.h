// The link preview's page load: a GET of a linked page that reads at most
// 64 KiB of an HTML reply and takes its Open Graph title, description and
// image (and <title> as the fallback title) from it. The page's address came
// from a message, so the load runs under the network client's address
// policy; it follows redirects (never from https to http) and fails after
// 20 s overall, however slowly the page trickles in. Exactly one of
// onCompleted and onFailed ends each load.
//
// Threads: made and started anywhere; every hook, the parsing and the log
// run on the loop given to the constructor (the network worker). The values
// are written there before the end is reported and only read afterwards.
// Reference counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/BaseHTTPLoader.h"
#include "ucc/ui/OGPage.h"

namespace ASIO {
class AddressPolicy;
}

namespace UCC::UI {

class IOWait;

class OGMetaLoader : public ASIO::BaseHTTPLoader {
 public:
  static constexpr uint32_t kTimeoutMs = 20000;

  OGMetaLoader(ASIO::EventLoop& loop, std::shared_ptr<const ASIO::AddressPolicy> policy);

  // Stores the address and starts the GET. A start that throws is logged
  // and reported as failed (on the loop).
  void start(const std::string& url);
  // Tests shorten the overall limit; on the model's clock (UIClock).
  void setTimeoutMs(uint32_t ms) { m_timeoutMs = ms; }

  const std::string& url() const { return m_url; }
  const std::string& charset() const { return m_page.charset; }
  const std::string& title() const { return m_page.title; }
  const std::string& ogTitle() const { return m_page.ogTitle; }
  const std::string& ogDescription() const { return m_page.ogDescription; }
  const std::string& ogImage() const { return m_page.ogImage; }
  bool stopped() const { return m_stopped; }

 protected:
  ~OGMetaLoader() override;

  // Values taken from elsewhere (an earlier result) without a load.
  void setValues(const std::string& url, const std::string& title, const std::string& description,
                 const std::string& image);

  void onBodyData(uint32_t count) override;
  void onStateChanged() override;
  void onLoadError(const std::string& text) override;
  virtual void onCompleted();
  virtual void onFailed();

 private:
  void onBody();
  void onState();
  void finish(bool completed);
  // og:image is resolved against the page's final address; only an http or
  // https address stays.
  void resolveImage();

  std::string m_url;
  OGPage m_page;
  bool m_stopped = false;
  bool m_notHTML = false;
  bool m_checkHeaders = true;
  bool m_timedOut = false;
  bool m_ended = false;
  uint32_t m_timeoutMs = kTimeoutMs;
  std::unique_ptr<IOWait> m_deadline;
};

}  // namespace UCC::UI
