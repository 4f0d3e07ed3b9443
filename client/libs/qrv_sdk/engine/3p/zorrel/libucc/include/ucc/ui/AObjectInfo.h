// The common base of what a persona's resolver keeps about an object of the
// chat service (a user, a guest, a chat): its kind, a serial number and the
// flag word that drives the resolver's work. syncUI is the one path by which
// an information reaches the chat client's loop: a clone made on the
// network worker, so the two sides never share an object.
//
// Threads: masters are read and written on the network worker only; a
// clone posted to the chat client's loop is used there only. Reference
// counts and the serial counter are atomic.
#pragma once

#include <cstdint>

#include "common/RefObj.h"

namespace UCC::UI {

class NetClient;
class Resolver;

class AObjectInfo : public RefObj {
 public:
  enum Kind : uint32_t { kUser = 1, kGuest = 2, kChat = 3 };

  // Flag bits; 0 to 2 are the base's, the others the chat information's.
  static constexpr uint32_t kResolved = 0x001;
  static constexpr uint32_t kUnlocked = 0x002;   // never cleared
  static constexpr uint32_t kUISynced = 0x004;   // cleared by every change
  static constexpr uint32_t kLoaded = 0x100;     // the server record was applied
  static constexpr uint32_t kRemoved = 0x200;
  static constexpr uint32_t kInSync = 0x400;     // set when the connection dropped
  static constexpr uint32_t kReResolve = 0x800;  // re-resolution due at the next lookup

  explicit AObjectInfo(uint32_t kind);

  bool resolved() const { return (flags & kResolved) != 0; }
  bool unlocked() const { return (flags & kUnlocked) != 0; }
  bool uiSynced() const { return (flags & kUISynced) != 0; }
  void setResolved(bool on) { on ? flags |= kResolved : flags &= ~kResolved; }
  // The UI no longer has the current state.
  void markChanged() { flags &= ~kUISynced; }

  // True while the information still needs data from the server.
  virtual bool needsInfo() const { return !resolved(); }
  // Recomputes the resolved bit from what the information depends on.
  virtual void updateResolved(Resolver& r) = 0;
  // Sets the unlocked bit; true when the UI lacks the current state.
  virtual bool unlock();
  // A new copy with a count of 1, carrying kind, serial and flags.
  virtual AObjectInfo* clone() = 0;
  // On the chat client's loop, with a clone: hands it to the persona's model.
  virtual void applyToUI(NetClient& client, uint64_t personaId) = 0;
  // After a user's copy was posted: serves a second UI client (none here).
  virtual void applyToSecondClient(Resolver& r) { (void)r; }

  // Posts a clone to the chat client's loop when the information is
  // resolved, unlocked and changed since the last one; otherwise nothing.
  void syncUI(Resolver& r);

  // Object informations alive in the process.
  static int32_t liveCount();

  const uint32_t kind;
  const uint32_t serial;  // a copy keeps its master's
  uint32_t flags = 0;

 protected:
  AObjectInfo(const AObjectInfo& other);
  ~AObjectInfo() override;
};

}  // namespace UCC::UI
