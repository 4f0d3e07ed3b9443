// The SIP engine in the least form the service and the client need until
// the signalling channels are built: the "WSSIP" worker that reports its
// start and stop to the VoIP service, and notify, which hands each notice to
// the installed sink (none drops it with a log line).
//
// Threads: notify may be called from any thread; the sink runs on the
// caller's thread under the engine's sink lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "common/Processor.h"
#include "voip/src/Notice.h"

namespace gn {

class SIPEngine : public ASIO::Processor {
 public:
  using Sink = std::function<void(const Notice&)>;

  // The process-wide engine, created on first use.
  static std::shared_ptr<SIPEngine> instance();
  // The engine if one exists.
  static std::shared_ptr<SIPEngine> existing();
  // Drops the process-wide engine (the service has joined its thread).
  static void release();

  // Where notices go; tests install a recorder. Kept across engines.
  static void setSink(Sink sink);
  // Makes the next engines stop before they report their start.
  static void setFailStart(bool fail);

  SIPEngine();
  ~SIPEngine() override;

  void notify(const Notice& notice);

 protected:
  void onStart() override;
  void onStop() override;
};

}  // namespace gn
