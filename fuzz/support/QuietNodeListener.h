// A data-protocol session's listener that ignores every event: the fuzz
// targets look at what the session does with hostile bytes, not at what it
// reports.
#pragma once

#include <cstdint>

#include "libnode/IEventListener.h"

namespace Fuzz {

class QuietNodeListener : public DP::IEventListener {
 public:
  void detstroyEventListener() override {}
  void onSrvConnectionChanged(uint32_t) override {}
  void onCnfJoined(uint32_t) override {}
  void onCnfKicked(uint32_t) override {}
  void onCnfDeclined(const char*, const char*) override {}
  void onAddNewNode(uint32_t, uint32_t) override {}
  void onGetNodeInfo(uint32_t, uint32_t) override {}
  void onNodeLeave(uint32_t, uint32_t) override {}
  void onNodeData(uint32_t, RefObj::Ptr&) override {}
  void onDCNodeData(const Utils::StrRef&, const void*, uint32_t) override {}
  void onStrmStarted(uint32_t, uint32_t) override {}
  void onStrmJoined(uint32_t, uint32_t) override {}
  void onStrmData(uint32_t, uint32_t) override {}
  void onStrmRData(uint32_t, uint32_t) override {}
  void onStrmStoped(uint32_t, uint32_t) override {}
  void onStrmDeclined(uint32_t, const char*, const char*) override {}
};

}  // namespace Fuzz
