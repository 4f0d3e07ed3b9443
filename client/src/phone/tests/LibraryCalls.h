// Library calls for the softphone's tests: made as the phone service would
// report them, over a network client whose processor never starts, so their
// commands are written down instead of sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Processor.h"
#include "common/RefObj.h"
#include "spc/ACall.h"
#include "spc/ACallImpl.h"
#include "spc/NetClient.h"

namespace phone_test {

using Lines = std::vector<std::string>;

class RecordingImpl : public SPC::ACallImpl {
 public:
  explicit RecordingImpl(std::shared_ptr<Lines> journal) : ACallImpl("SPC"), log(std::move(journal)) {}
  void answer(SPC::NetClient*, bool ttd, const std::string& destination) override {
    log->push_back("answer " + std::to_string(ttd) + " " + destination);
  }
  void drop(SPC::NetClient*) override { log->push_back("drop"); }
  void detach(SPC::NetClient*, bool session) override { log->push_back("detach " + std::to_string(session)); }
  void getSBC(SPC::NetClient*, std::string& out) const override { out = "wss://gateway.test/ws"; }
  void getHostConferenceId(SPC::NetClient*, std::string& out) const override { out = "900_" + remote + "_host"; }
  std::shared_ptr<Lines> log;
};

// Keeps the calls it made until it goes; whatever holds one of them must
// let it go first.
class LibraryCalls {
 public:
  SPC::ACall* make(uint64_t id, int32_t direction, int32_t status, const std::string& remote,
                   const std::string& destination = "cconf:") {
    auto* impl = new RecordingImpl(commands);
    impl->id = id;
    impl->direction = direction;
    impl->status = status;
    impl->remote = remote;
    impl->remoteName = "Far " + remote;
    impl->setDestination(destination);
    auto* call = new SPC::ACall(net_.as<SPC::NetClient>(), impl);
    held_.push_back(RefObj::Ptr::adopt(call));
    return call;
  }
  static void setStatus(SPC::ACall* call, int32_t status) { call->impl()->status = status; }
  // The commands of every call, in order.
  std::shared_ptr<Lines> commands = std::make_shared<Lines>();

 private:
  ASIO::Processor processor_{"PHONE"};  // never started
  RefObj::Ptr net_ = RefObj::Ptr::adopt(new SPC::NetClient(processor_, nullptr));
  std::vector<RefObj::Ptr> held_;
};

}  // namespace phone_test
