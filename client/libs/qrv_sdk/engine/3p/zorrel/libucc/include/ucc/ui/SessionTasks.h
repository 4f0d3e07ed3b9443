// The resolver's own tasks: the one that shows a newly made information
// once it is resolved, those that tell the chat client's loop how the
// session comes up (logged in, a sub channel ready, a session ready), and
// the one that hands a request's progress to its tracker.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/ResolvTask.h"

namespace UCC::UI {

class AObjectInfo;
class AUserInfo;

// Holds an information locked (hidden from the UI) until it has run, so
// that objects appear on the UI side in queue order.
class UnlockObjectTask : public ResolvTask {
 public:
  explicit UnlockObjectTask(AObjectInfo* info);
  bool isReady(Resolver& r) override;
  void exec(NetClient& client, Resolver& r) override;
  void drop() override;
  std::string describe() const override;

 private:
  RefObj::Ptr m_info;
};

class LoginOkTask : public ResolvTask {
 public:
  bool isReady(Resolver&) override { return true; }
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override { return "LoginOk"; }
};

class SubChannelTask : public ResolvTask {
 public:
  SubChannelTask(uint64_t personaId, uint32_t channel, std::string name)
      : m_persona(personaId), m_channel(channel), m_name(std::move(name)) {}
  void requestObjects(Resolver& r) override;
  bool isReady(Resolver& r) override;
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override;

 private:
  uint64_t m_persona;
  uint32_t m_channel;
  std::string m_name;
  AUserInfo* m_user = nullptr;  // held by the resolver
};

class SessionReadyTask : public ResolvTask {
 public:
  SessionReadyTask(uint64_t personaId, uint32_t channel) : m_persona(personaId), m_channel(channel) {}
  bool isReady(Resolver&) override { return true; }
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override { return "SessionReadyTask"; }

 private:
  uint64_t m_persona;
  uint32_t m_channel;
};

}  // namespace UCC::UI
