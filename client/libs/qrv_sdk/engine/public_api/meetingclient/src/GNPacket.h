// The screen-sharing signalling packets that attendees exchange beside the
// shared picture (pause, whiteboard state, remote control). One packet on
// the wire, all numbers little-endian, no length field:
//   uint32 43690 (start marker), uint32 type, the fields in order, uint32
//   48059 (end marker).
// Scalars take their width; a sequence is a uint32 element count and the
// elements. A kind only fills in its type and fields; deserialize turns
// received bytes back into the kind of their type.
//
// Thread: plain values owned by one call on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/src/GNBuffer.h"

namespace tb {

// One field of a packet. The typed accessors throw Exception for a field of
// another type (the caller's own mistake).
class GNPktStream {
 public:
  virtual ~GNPktStream() = default;
  virtual void read(Buffer& buffer) = 0;
  virtual void write(Buffer& buffer) const = 0;

  // Integer fields (int32, uint32, enumerations, int64) and one-byte fields
  // (bool, uint8).
  virtual int64_t getInt() const;
  virtual void setInt(int64_t value);
  // Byte and char sequences.
  virtual std::vector<uint8_t> getBytes() const;
  virtual void setBytes(const uint8_t* bytes, size_t n);
  // int32 sequences.
  virtual std::vector<int32_t> getInts() const;
};

class GNPacket {
 public:
  // The markers around every packet.
  static constexpr uint32_t kStartMarker = 43690;
  static constexpr uint32_t kEndMarker = 48059;

  GNPacket() = default;
  explicit GNPacket(int32_t type) : m_type(type) {}
  GNPacket(const GNPacket&) = delete;
  GNPacket& operator=(const GNPacket&) = delete;
  virtual ~GNPacket() = default;

  int32_t type() const { return m_type; }
  size_t entryCount() const { return m_entries.size(); }

  // By field index; an index past the fields throws Exception "GNPacket:
  // wrong entry index".
  int64_t getInt(size_t index) const { return entry(index).getInt(); }
  void setInt(size_t index, int64_t value) { entry(index).setInt(value); }
  bool getBool(size_t index) const { return entry(index).getInt() != 0; }
  std::vector<uint8_t> getBytes(size_t index) const { return entry(index).getBytes(); }
  std::string getText(size_t index) const;
  void setBytes(size_t index, const std::vector<uint8_t>& bytes) { entry(index).setBytes(bytes.data(), bytes.size()); }
  void setText(size_t index, const std::string& text);
  std::vector<int32_t> getInts(size_t index) const { return entry(index).getInts(); }

  // Reads every field in order from the buffer (deserialize's middle step).
  void readFields(Buffer& buffer);
  // Appends the packet's wire form.
  void serialize(Buffer& buffer) const;
  // The wire form as its own byte string.
  std::vector<uint8_t> bytes() const;

 protected:
  template <class Field, class... Args>
  void add(Args&&... args) {
    m_entries.push_back(std::make_unique<Field>(std::forward<Args>(args)...));
  }

 private:
  GNPktStream& entry(size_t index) const;

  int32_t m_type = 0;
  std::vector<std::unique_ptr<GNPktStream>> m_entries;
};

// Reads one packet from the buffer's unread bytes; bytes after its end
// marker are left unread. Throws Exception "GNPacket deserialization
// error: wrong start MB", "... unknown packet type", "... wrong end MB", or
// "Failed to fetch data from buffer" when the bytes end inside the packet;
// nothing is allocated for a sequence longer than the bytes left.
std::shared_ptr<GNPacket> deserialize(Buffer& buffer);

// The 21 kinds. Field indexes are the positions in each constructor.
class GNInfoBlockPkt : public GNPacket {
 public:
  enum Reason : int32_t { None = 0 };
  enum { kData, kValue, kReason };
  GNInfoBlockPkt();
};
// status: 1 sharing runs, 0 paused.
class GNSessionStatusPkt : public GNPacket {
 public:
  enum { kStatus };
  GNSessionStatusPkt();
};
class GNScreenBlocksPkt : public GNPacket {
 public:
  enum { kBlocksHeader, kBlockList1, kBlockList2, kBlockBytes, kScreenStateFlags };
  GNScreenBlocksPkt();
};
class GNDropPkt : public GNPacket {
 public:
  enum { kDropId };
  GNDropPkt();
};
class GNCompoundMsgPkt : public GNPacket {
 public:
  enum { kMsgId, kMsgCount, kMessage };
  GNCompoundMsgPkt();
};
class GNEndOfFramePkt : public GNPacket {
 public:
  enum { kFrameId };
  GNEndOfFramePkt();
};
class GNParticipantClickPkt : public GNPacket {
 public:
  enum { kParticipantId, kClickValue1, kClickValue2 };
  GNParticipantClickPkt();
};
class GNCapabilitiesPkt : public GNPacket {
 public:
  enum { kCapabilitiesId, kCapability1, kCapability2 };
  GNCapabilitiesPkt();
};
class GNDirectorPromotePkt : public GNPacket {
 public:
  enum { kToWhom, kFromWho };
  GNDirectorPromotePkt();
};
class GNDirectorPromoteStatusPkt : public GNPacket {
 public:
  enum { kToWhom, kStatus, kDirectorId };
  GNDirectorPromoteStatusPkt();
};
class GNDirectorKeyboardEventPkt : public GNPacket {
 public:
  enum { kCharacters, kKeyDown, kKeyCode, kModifiers, kAutoRepeat };
  GNDirectorKeyboardEventPkt();
};
class GNDirectorMouseEventPkt : public GNPacket {
 public:
  enum { kEventType, kButton, kFlags, kX, kY, kClickCount };
  GNDirectorMouseEventPkt();
};
class GNDirectorScrollWheelEventPkt : public GNPacket {
 public:
  enum { kValue, kDelta, kFlags };
  GNDirectorScrollWheelEventPkt();
};
class GNDirectorClipboardContentPkt : public GNPacket {
 public:
  enum { kFormat, kText, kData };
  GNDirectorClipboardContentPkt();
};
class GNPresenterCursorPkt : public GNPacket {
 public:
  enum { kImage, kParam1, kParam2 };
  GNPresenterCursorPkt();
};
class GNPresenterTakeControlPkt : public GNPacket {
 public:
  GNPresenterTakeControlPkt();
};
class GNPresenterReleaseControlPkt : public GNPacket {
 public:
  GNPresenterReleaseControlPkt();
};
class GNDirectorRequestPkt : public GNPacket {
 public:
  enum { kToWhom, kFromWho };
  GNDirectorRequestPkt();
};
class GNRemoteWhiteBoardAllowedPkt : public GNPacket {
 public:
  enum { kAllowed };
  GNRemoteWhiteBoardAllowedPkt();
};
// mode: 1 whiteboard, 0 screen.
class GNWhiteBoardModePkt : public GNPacket {
 public:
  enum { kMode };
  GNWhiteBoardModePkt();
};
// action: 1 to 3, 0 none.
class GNWhiteBoardActionPkt : public GNPacket {
 public:
  enum { kAction };
  GNWhiteBoardActionPkt();
};

}  // namespace tb
