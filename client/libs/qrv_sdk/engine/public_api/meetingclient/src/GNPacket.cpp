#include "meetingclient/src/GNPacket.h"

#include <type_traits>

#include "common/Exception.h"

namespace tb {

namespace {

[[noreturn]] void wrongType() { throw Exception("GNPacket: wrong entry type"); }

template <class T>
void writeScalar(Buffer& buffer, T value) {
  using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;
  auto bits = static_cast<U>(value);
  uint8_t bytes[sizeof(U)];
  for (size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
  buffer.append(bytes, sizeof(U));
}

template <class T>
T readScalar(Buffer& buffer) {
  using U = std::make_unsigned_t<std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>>;
  uint8_t bytes[sizeof(U)];
  buffer.read(bytes, sizeof(U));
  U bits = 0;
  for (size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
  if constexpr (std::is_same_v<T, bool>)
    return bits != 0;
  else
    return static_cast<T>(bits);
}

// A scalar field: bool, uint8, int32, uint32, an enumeration or int64.
template <class T>
class GNPktEntry : public GNPktStream {
 public:
  explicit GNPktEntry(T initial = T{}) : m_value(initial) {}
  void read(Buffer& buffer) override {
    if constexpr (std::is_enum_v<T>)
      m_value = static_cast<T>(readScalar<std::underlying_type_t<T>>(buffer));
    else
      m_value = readScalar<T>(buffer);
  }
  void write(Buffer& buffer) const override {
    if constexpr (std::is_enum_v<T>)
      writeScalar(buffer, static_cast<std::underlying_type_t<T>>(m_value));
    else
      writeScalar(buffer, m_value);
  }
  int64_t getInt() const override { return static_cast<int64_t>(m_value); }
  void setInt(int64_t value) override {
    if constexpr (std::is_same_v<T, bool>)
      m_value = value != 0;
    else
      m_value = static_cast<T>(value);
  }

 private:
  T m_value;
};

// A sequence field: a uint32 count, then the elements.
template <class T>
class GNPktArrayEntry : public GNPktStream {
 public:
  void read(Buffer& buffer) override {
    auto count = readScalar<uint32_t>(buffer);
    // A count that the bytes left cannot hold fails before anything is
    // allocated for it.
    if (count > buffer.unread() / sizeof(T)) throw Exception("Failed to fetch data from buffer");
    m_values.clear();
    m_values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) m_values.push_back(readScalar<T>(buffer));
  }
  void write(Buffer& buffer) const override {
    writeScalar(buffer, static_cast<uint32_t>(m_values.size()));
    for (T v : m_values) writeScalar(buffer, v);
  }
  std::vector<uint8_t> getBytes() const override {
    if constexpr (sizeof(T) == 1)
      return std::vector<uint8_t>(m_values.begin(), m_values.end());
    else
      wrongType();
  }
  void setBytes(const uint8_t* bytes, size_t n) override {
    if constexpr (sizeof(T) == 1) {
      if (n && reinterpret_cast<const T*>(bytes) == m_values.data()) return;
      m_values.assign(bytes, bytes + n);
    } else {
      (void)bytes, (void)n;
      wrongType();
    }
  }
  std::vector<int32_t> getInts() const override {
    if constexpr (std::is_same_v<T, int32_t>)
      return m_values;
    else
      wrongType();
  }

 private:
  std::vector<T> m_values;
};

using Bool = GNPktEntry<bool>;
using U8 = GNPktEntry<uint8_t>;
using I32 = GNPktEntry<int32_t>;
using U32 = GNPktEntry<uint32_t>;
using I64 = GNPktEntry<int64_t>;
using Chars = GNPktArrayEntry<char>;
using Bytes = GNPktArrayEntry<uint8_t>;
using Ints = GNPktArrayEntry<int32_t>;

}  // namespace

int64_t GNPktStream::getInt() const { wrongType(); }
void GNPktStream::setInt(int64_t) { wrongType(); }
std::vector<uint8_t> GNPktStream::getBytes() const { wrongType(); }
void GNPktStream::setBytes(const uint8_t*, size_t) { wrongType(); }
std::vector<int32_t> GNPktStream::getInts() const { wrongType(); }

GNPktStream& GNPacket::entry(size_t index) const {
  if (index >= m_entries.size()) throw Exception("GNPacket: wrong entry index");
  return *m_entries[index];
}

std::string GNPacket::getText(size_t index) const {
  auto b = getBytes(index);
  return std::string(b.begin(), b.end());
}

void GNPacket::setText(size_t index, const std::string& text) {
  entry(index).setBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void GNPacket::readFields(Buffer& buffer) {
  for (auto& e : m_entries) e->read(buffer);
}

void GNPacket::serialize(Buffer& buffer) const {
  writeScalar(buffer, kStartMarker);
  writeScalar(buffer, static_cast<uint32_t>(m_type));
  for (auto& e : m_entries) e->write(buffer);
  writeScalar(buffer, kEndMarker);
}

std::vector<uint8_t> GNPacket::bytes() const {
  Buffer buffer;
  serialize(buffer);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

GNInfoBlockPkt::GNInfoBlockPkt() : GNPacket(1001) {
  add<Bytes>();
  add<I64>();
  add<GNPktEntry<Reason>>(Reason::None);
}
GNSessionStatusPkt::GNSessionStatusPkt() : GNPacket(1005) { add<I32>(0); }
GNScreenBlocksPkt::GNScreenBlocksPkt() : GNPacket(1006) {
  add<I32>(0);
  add<Ints>();
  add<Ints>();
  add<Bytes>();
  add<U8>(0);
}
GNDropPkt::GNDropPkt() : GNPacket(1007) { add<U32>(0); }
GNCompoundMsgPkt::GNCompoundMsgPkt() : GNPacket(1020) {
  add<U32>(0);
  add<I32>(1);
  add<Chars>();
}
GNEndOfFramePkt::GNEndOfFramePkt() : GNPacket(1023) { add<U32>(0); }
GNParticipantClickPkt::GNParticipantClickPkt() : GNPacket(1024) {
  add<U32>(0);
  add<I32>(0);
  add<I32>(0);
}
GNCapabilitiesPkt::GNCapabilitiesPkt() : GNPacket(1025) {
  add<U32>(0);
  add<Bool>(false);
  add<Bool>(false);
}
GNDirectorPromotePkt::GNDirectorPromotePkt() : GNPacket(1100) {
  add<U32>(0);
  add<U32>(0);
}
GNDirectorPromoteStatusPkt::GNDirectorPromoteStatusPkt() : GNPacket(1101) {
  add<U32>(0);
  add<U32>(0);
  add<U32>(0);
}
GNDirectorKeyboardEventPkt::GNDirectorKeyboardEventPkt() : GNPacket(1102) {
  add<Chars>();
  add<Bool>(false);
  add<U32>(0);
  add<U32>(0);
  add<Bool>(false);
}
GNDirectorMouseEventPkt::GNDirectorMouseEventPkt() : GNPacket(1103) {
  add<I32>(0);
  add<I32>(0);
  add<U32>(0);
  add<I32>(0);
  add<I32>(0);
  add<I32>(0);
}
GNDirectorScrollWheelEventPkt::GNDirectorScrollWheelEventPkt() : GNPacket(1104) {
  add<I32>(0);
  add<I32>(0);
  add<U32>(0);
}
GNDirectorClipboardContentPkt::GNDirectorClipboardContentPkt() : GNPacket(1105) {
  add<U32>(0);
  add<Bytes>();
  add<Bytes>();
}
GNPresenterCursorPkt::GNPresenterCursorPkt() : GNPacket(1106) {
  add<Bytes>();
  add<I32>(0);
  add<I32>(0);
}
GNPresenterTakeControlPkt::GNPresenterTakeControlPkt() : GNPacket(1107) {}
GNPresenterReleaseControlPkt::GNPresenterReleaseControlPkt() : GNPacket(1108) {}
GNDirectorRequestPkt::GNDirectorRequestPkt() : GNPacket(1109) {
  add<U32>(0);
  add<U32>(0);
}
GNRemoteWhiteBoardAllowedPkt::GNRemoteWhiteBoardAllowedPkt() : GNPacket(1200) { add<Bool>(false); }
GNWhiteBoardModePkt::GNWhiteBoardModePkt() : GNPacket(1201) { add<I32>(0); }
GNWhiteBoardActionPkt::GNWhiteBoardActionPkt() : GNPacket(1202) { add<I32>(0); }

namespace {

std::shared_ptr<GNPacket> makeKind(uint32_t type) {
  switch (type) {
    case 1001: return std::make_shared<GNInfoBlockPkt>();
    case 1005: return std::make_shared<GNSessionStatusPkt>();
    case 1006: return std::make_shared<GNScreenBlocksPkt>();
    case 1007: return std::make_shared<GNDropPkt>();
    case 1020: return std::make_shared<GNCompoundMsgPkt>();
    case 1023: return std::make_shared<GNEndOfFramePkt>();
    case 1024: return std::make_shared<GNParticipantClickPkt>();
    case 1025: return std::make_shared<GNCapabilitiesPkt>();
    case 1100: return std::make_shared<GNDirectorPromotePkt>();
    case 1101: return std::make_shared<GNDirectorPromoteStatusPkt>();
    case 1102: return std::make_shared<GNDirectorKeyboardEventPkt>();
    case 1103: return std::make_shared<GNDirectorMouseEventPkt>();
    case 1104: return std::make_shared<GNDirectorScrollWheelEventPkt>();
    case 1105: return std::make_shared<GNDirectorClipboardContentPkt>();
    case 1106: return std::make_shared<GNPresenterCursorPkt>();
    case 1107: return std::make_shared<GNPresenterTakeControlPkt>();
    case 1108: return std::make_shared<GNPresenterReleaseControlPkt>();
    case 1109: return std::make_shared<GNDirectorRequestPkt>();
    case 1200: return std::make_shared<GNRemoteWhiteBoardAllowedPkt>();
    case 1201: return std::make_shared<GNWhiteBoardModePkt>();
    case 1202: return std::make_shared<GNWhiteBoardActionPkt>();
    default: return nullptr;
  }
}

}  // namespace

std::shared_ptr<GNPacket> deserialize(Buffer& buffer) {
  if (readScalar<uint32_t>(buffer) != GNPacket::kStartMarker)
    throw Exception("GNPacket deserialization error: wrong start MB");
  auto packet = makeKind(readScalar<uint32_t>(buffer));
  if (!packet) throw Exception("GNPacket deserialization error: unknown packet type");
  packet->readFields(buffer);
  if (readScalar<uint32_t>(buffer) != GNPacket::kEndMarker)
    throw Exception("GNPacket deserialization error: wrong end MB");
  return packet;
}

}  // namespace tb
