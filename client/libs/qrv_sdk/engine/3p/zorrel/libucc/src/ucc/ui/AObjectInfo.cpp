/*
 * Numbers and counts info objects and hands snapshots of them to the UI. syncUI() sends only a
 * resolved, unlocked object whose kUISynced is not yet set, and it posts a clone so that the
 * queued call works on an object of its own.
 */
#include "ucc/ui/AObjectInfo.h"

#include <atomic>

#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

namespace {

std::atomic<uint32_t> g_serial{0};
std::atomic<int32_t> g_live{0};

}  // namespace

AObjectInfo::AObjectInfo(uint32_t kind) : kind(kind), serial(g_serial.fetch_add(1) + 1) { g_live.fetch_add(1); }

// The copy keeps the serial, so a clone can be matched to its source, but it starts with a fresh
// RefObj base.
AObjectInfo::AObjectInfo(const AObjectInfo& other)
    : RefObj(), kind(other.kind), serial(other.serial), flags(other.flags) {
  g_live.fetch_add(1);
}

AObjectInfo::~AObjectInfo() { g_live.fetch_sub(1); }

int32_t AObjectInfo::liveCount() { return g_live.load(); }

// Returns true while kUISynced is unset, which is when syncUI() can still have work to do.
bool AObjectInfo::unlock() {
  const uint32_t before = flags;
  flags |= kUnlocked;
  return (before & kUISynced) == 0;
}

void AObjectInfo::syncUI(Resolver& r) {
  if (!resolved() || !unlocked() || uiSynced())
    return;
  flags |= kUISynced;
  RefObj::Ptr copy = RefObj::Ptr::adopt(clone());
  if (NetClient* net = r.netClient()) {
    const uint64_t persona = r.personaId();
    RefObj::Ptr hold(net);
    // post() runs the call only while the client root is attached; the copy
    // goes with the call in every case.
    net->post(0, [hold, copy, persona] { copy.as<AObjectInfo>()->applyToUI(*hold.as<NetClient>(), persona); });
  }
  if (kind == kUser)
    applyToSecondClient(r);
}

}  // namespace UCC::UI
