/*
 * Keeps the whiteboard's items, orders them in histories, and turns them into records and back. An
 * item can sit in two linked lists at once, the global one and its user's, and each list holds its
 * own reference. A State of number and version tells how much a canvas or receiver already has;
 * Path::draw, Path::serialize and ItemWriter::write use it to handle just the rest. For a path the
 * version equals the number of points, which ties those methods to applyUpdate. UserHistory also
 * owns the user's arrow and keeps the records needed to bring it back.
 */
#include "libglintor/WhiteBoardItems.h"

#include <cstddef>
#include <algorithm>
#include <cmath>

#include "common/Exception.h"
#include "common/Logger.h"
#include "libglintor/WhiteBoardItemWriter.h"
#include "libglintor/WhiteBoardPainter.h"

namespace WhiteBoard {

Item::Item(uint32_t k, uint32_t n, uint32_t o) : kind(k), number(n), owner(o) {
  QRV_LOG(::Log::MA2, "Item[%p]::Item(%u, %u, %u)", static_cast<void*>(this), kind, number, owner);
}

Item::~Item() {
  QRV_LOG(::Log::MA2, "Item[%p]::~Item(%u, %u, %u, %u)", static_cast<void*>(this), kind, number, version, owner);
}

// The defaults make an item inert: it takes no points, draws nothing, lies far from everything and
// has no payload. Clear overrides none of them, so its record is the bare header.
bool Item::addPoint(int32_t, int32_t, int32_t, int32_t, Painter*) { return false; }
void Item::draw(Painter&, State) {}
void Item::serialize(ItemWriter&, State) const {}
void Item::applyUpdate(const uint8_t*, size_t) {}
uint32_t Item::distanceTo(int32_t, int32_t) const { return kFarAway; }

void UndoItem::serialize(ItemWriter& writer, State) const {
  writer.putU32(target.number);
  writer.putU32(target.version);
}

// A removal made by UserHistory::arrowRemoved keeps the unset position and colour 0, so it goes
// out as (-1000, -1000, 0).
void ArrowItem::serialize(ItemWriter& writer, State) const {
  writer.putU32(static_cast<uint32_t>(x));
  writer.putU32(static_cast<uint32_t>(y));
  writer.putU32(colour);
}

// The arrows in the list belong to the clear; whoever takes one back must also remove its pointer
// from the list, or it is deleted here.
Clear::~Clear() {
  for (Arrow* a : arrows) delete a;
}

void Path::drawSegment(Painter& painter, int64_t x, int64_t y, int64_t dx, int64_t dy) {
  // The margins cover the brushes' reach: the size 21 eraser reaches 10 pixels from the line and
  // the size 4 pen 2. The extra 1 makes right and bottom exclusive, as Arrow::meets expects.
  const int64_t widen = eraser() ? 12 : 3;
  // Arrows must be hidden before the stroke changes the pixels, because a shown arrow keeps a
  // saved copy of what lies under it, and that copy would miss the new stroke.
  painter.hideArrowsOver(std::min(x, x + dx) - widen, std::min(y, y + dy) - widen, std::max(x, x + dx) + widen + 1,
                         std::max(y, y + dy) + widen + 1);
  painter.graphics().segment(x, y, dx, dy, eraser());
}

// Steps are stored in 16 bits, so the two ends must lie within that range of each other. The
// stored step is also the one drawn, so the picture matches a later redraw from points. A null
// painter records the point without drawing.
bool Path::addPoint(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Painter* painter) {
  const auto dx = static_cast<int16_t>(x1 - x0), dy = static_cast<int16_t>(y1 - y0);
  points.emplace_back(dx, dy);
  ++version;
  if (painter) {
    painter->graphics().setPenColour(colour);
    drawSegment(*painter, x0, y0, dx, dy);
  }
  return true;
}

// Here state is what the canvas already shows. Older paths are skipped, and for the path it names
// only the points past its version are drawn.
void Path::draw(Painter& painter, State state) {
  if (number < state.number) return;
  const size_t skip = number == state.number ? state.version : 0;
  painter.graphics().setPenColour(colour);
  // A path without points is a single dot, drawn once: if state already names this path, the dot
  // is there.
  if (points.empty()) {
    if (number == state.number) return;
    const int64_t widen = eraser() ? 12 : 3;
    painter.hideArrowsOver(startX - widen, startY - widen, startX + widen + 1, startY + widen + 1);
    painter.graphics().point(startX, startY, eraser());
    return;
  }
  // Positions summed in 64 bits: starts and steps come from peers.
  int64_t x = startX, y = startY;
  for (size_t i = 0; i < points.size(); ++i) {
    const int64_t dx = points[i].first, dy = points[i].second;
    // Skipped steps still have to move the position. With five points and version 3, the first
    // three are only summed and segments four and five are drawn from the right place.
    if (i >= skip) drawSegment(painter, x, y, dx, dy);
    x += dx;
    y += dy;
  }
}

void Path::serialize(ItemWriter& writer, State state) const {
  size_t from = 0;
  // Version 0 counts as not having the start, so colour, width and start are sent again. The
  // reader expects them exactly when the record's count equals its version, which is the case when
  // counting from 0.
  if (state.number == number && state.version > 0) {
    from = state.version;
  } else {
    writer.putU32(colour);
    writer.putU32(static_cast<uint32_t>(width));
    writer.putU32(static_cast<uint32_t>(startX));
    writer.putU32(static_cast<uint32_t>(startY));
  }
  for (size_t i = from; i < points.size(); ++i) {
    writer.putU16(static_cast<uint16_t>(points[i].first));
    writer.putU16(static_cast<uint16_t>(points[i].second));
  }
}

// A record carries count points that lead from version base to recordVersion. Its version may not
// be smaller than its count, or base would wrap around.
void Path::applyUpdate(const uint8_t* data, size_t size) {
  if (size < kRecordHeader) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
  const uint32_t count = readU16(data + 2);
  const uint32_t recordVersion = readU32(data + 8);
  const uint8_t* payload = data + kRecordHeader;
  size_t payloadSize = size - kRecordHeader;
  if (count > recordVersion) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
  const uint32_t base = recordVersion - count;
  const uint32_t ours = version;
  // A record that starts from version 0 has 16 bytes of colour, width and start ahead of its
  // points.
  if (count == recordVersion) {
    if (payloadSize < 16) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(payloadSize));
    // The fields are taken over only by a path still at version 0 or from a newer record, so a
    // late duplicate changes nothing.
    if (ours == 0 || recordVersion > ours) {
      const uint32_t c = readU32(payload);
      // Colour 0 marks the eraser and must stay 0; other colours are made opaque.
      colour = c == 0 ? 0 : (c | 0xFF000000u);
      width = static_cast<int32_t>(readU32(payload + 4));
      startX = static_cast<int32_t>(readU32(payload + 8));
      startY = static_cast<int32_t>(readU32(payload + 12));
    }
    payload += 16;
    // A record starting past our version would leave a gap in the points, so it is dropped and the
    // path stays as it was.
    payloadSize -= 16;
  } else if (base > ours) {
    LOG_PNC("WB::Path receive %u.(%u => %u) but our version is %u", number, base, recordVersion, ours);
    return;
  }
  // Old records are ignored, but 0 => 0 on an empty path passes: it brings the start of a path
  // that has no points yet.
  if (recordVersion <= ours && !(ours == 0 && recordVersion == 0)) {
    LOG_WRN("WB::Path ignore update %u.(%u => %u) for our version %u", number, base, recordVersion, ours);
    return;
  }
  // Holding the payload to exactly four bytes per point keeps the loop below inside the data.
  if (payloadSize != size_t{4} * count)
    Exception::raisef("Receive %u path payload, expected %u", static_cast<unsigned>(payloadSize), 4 * count);
  uint32_t skip = 0;
  if (base < ours) {
    LOG_WRN("WB::Path skip update %u.(%u => %u) few points for our version %u", number, base, recordVersion, ours);
    // Overlapping points are already here. At version 5 a record 3 => 8 has count 5, so two are
    // skipped, three are appended and the version becomes 8.
    skip = ours - base;
  }
  for (uint32_t i = skip; i < count; ++i)
    points.emplace_back(static_cast<int16_t>(readU16(payload + 4 * i)), static_cast<int16_t>(readU16(payload + 4 * i + 2)));
  version = recordVersion;
}

// Takes the nearest segment, then subtracts the stroke's margin, so 0 means the stroke is hit. For
// a pen step (10, 0) from (0, 0) and the point (5, 8) the distance is 8 and the result 5.
uint32_t Path::distanceTo(int32_t px, int32_t py) const {
  double best = 1e18;
  const double x = px, y = py;
  double ax = startX, ay = startY;
  if (points.empty()) best = std::hypot(x - ax, y - ay);
  for (const auto& [dx, dy] : points) {
    const double bx = ax + dx, by = ay + dy;
    const double len2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    double d;
    // t is where the point projects onto the segment, 0 at its start and 1 at its end. A zero step
    // has no direction, and t = 0 avoids dividing by zero.
    const double t = len2 == 0 ? 0 : ((x - ax) * dx + (y - ay) * dy) / len2;
    if (t <= 0) d = std::hypot(x - ax, y - ay);
    else if (t >= 1) d = std::hypot(x - bx, y - by);
    else d = std::fabs((x - ax) * dy - (y - ay) * dx) / std::sqrt(len2);
    best = std::min(best, d);
    ax = bx;
    ay = by;
  }
  const double rounded = std::round(best) - (eraser() ? 12 : 3);
  if (rounded <= 0) return 0;
  // The limit is applied before the conversion, so the double fits into 32 bits.
  return rounded >= kFarAway ? kFarAway : static_cast<uint32_t>(rounded);
}

Arrow::Arrow(uint32_t o) : owner(o) { QRV_LOG(::Log::MA1, "WB: Arrow[%p]::Arrow()", static_cast<void*>(this)); }
Arrow::~Arrow() { QRV_LOG(::Log::MA1, "WB: Arrow[%p]::~Arrow()", static_cast<void*>(this)); }

void Arrow::placeAt(int32_t x, int32_t y) {
  // Centres come from peers: far enough to be off any board, never near the
  // ends of the integer range.
  constexpr int32_t kFar = 1 << 24;
  x = std::clamp(x, -kFar, kFar);
  y = std::clamp(y, -kFar, kFar);
  // 31 and 21 are half the bitmap's size; recordArrow adds the same halves back, so a recorded
  // centre restores to the same place.
  left = x - 31;
  top = y - 21;
  right = left + kArrowWidth;
  bottom = top + kArrowHeight;
}

uint32_t Arrow::distanceTo(int32_t x, int32_t y) const {
  return (x >= left && x <= right && y >= top && y <= bottom) ? 0 : kFarAway;
}

void GlobalHistory::add(Item* item) {
  item->addRef();
  item->globalPrev = m_last;
  item->globalNext = nullptr;
  if (m_last) m_last->globalNext = item;
  else m_first = item;
  m_last = item;
  // A clear empties the picture, so nothing is visible until the next item is added, which then
  // becomes the first visible one.
  if (item->kind == Item::kClear) {
    m_firstVisible = nullptr;
    LOG_DBG("Set first visible item to NULL (%p)", static_cast<void*>(item));
  } else if (!m_firstVisible) {
    m_firstVisible = item;
    LOG_DBG("Set Item %p as first visible item", static_cast<void*>(item));
  }
}

// The item must be in this list: with both links null, a stranger would reset both ends.
void GlobalHistory::remove(Item* item) {
  if (item == m_firstVisible) {
    m_firstVisible = item->globalNext;
    LOG_DBG("Move first visible item to %p", static_cast<void*>(m_firstVisible));
  }
  if (item->globalPrev) item->globalPrev->globalNext = item->globalNext;
  else m_first = item->globalNext;
  if (item->globalNext) item->globalNext->globalPrev = item->globalPrev;
  else m_last = item->globalPrev;
  item->globalPrev = item->globalNext = nullptr;
  // Removing a clear brings back what it covered. In A, C1, B, C2, D, removing C2 walks back over
  // D and B and stops at C1, so the picture starts at B. With no clear left it starts at the first
  // item.
  if (item->kind == Item::kClear) {
    // The earliest item after the last remaining clear.
    Item* candidate = nullptr;
    Item* it = m_last;
    for (; it && it->kind != Item::kClear; it = it->globalPrev) candidate = it;
    m_firstVisible = it ? candidate : m_first;
    LOG_DBG("Change first visible item to %p", static_cast<void*>(m_firstVisible));
  }
  // Comes last, because dropping the list's reference may destroy the item.
  item->release();
}

void GlobalHistory::drawFrom(Painter& painter, State state) {
  for (Item* it = m_firstVisible; it; it = it->globalNext)
    if (it->visible) it->draw(painter, state);
}

void GlobalHistory::clear() {
  while (m_first) {
    Item* it = m_first;
    m_first = it->globalNext;
    it->globalPrev = it->globalNext = nullptr;
    it->release();
  }
  m_last = m_firstVisible = nullptr;
}

// The list, arrowRecord and pendingRemoval each hold a reference of their own, so a record that is
// in the list and also pointed to is released once for each.
UserHistory::~UserHistory() {
  while (last) removeLast()->release();
  delete arrow;
  releaseArrowRecord();
  if (pendingRemoval) pendingRemoval->release();
}

void UserHistory::append(Item* item) {
  item->addRef();
  item->userPrev = last;
  item->userNext = nullptr;
  if (last) last->userNext = item;
  else first = item;
  last = item;
  ++m_count;
  if (item->kind == Item::kPath) points += item->version;
}

// Does not release: the list's reference passes to the caller. An item with no predecessor that is
// not first is taken as not being here, and the count stays unchanged.
void UserHistory::unlink(Item* item) {
  if (item->userPrev) item->userPrev->userNext = item->userNext;
  else if (first == item) first = item->userNext;
  else return;  // not in this history
  if (item->userNext) item->userNext->userPrev = item->userPrev;
  else last = item->userPrev;
  item->userPrev = item->userNext = nullptr;
  --m_count;
}

Item* UserHistory::removeLast() {
  Item* item = last;
  if (item) unlink(item);
  return item;
}

bool UserHistory::setArrow(Arrow* a) {
  if (arrow) return false;
  arrow = a;
  return true;
}

Arrow* UserHistory::getOrCreateArrow() {
  if (!arrow) arrow = new Arrow(user);
  return arrow;
}

void UserHistory::releaseArrowRecord() {
  if (arrowRecord) arrowRecord->release();
  arrowRecord = nullptr;
}

// Replaces the previous arrow record with one at the end of the history that holds the arrow's
// current centre, colour and number. Without an arrow nothing happens.
void UserHistory::recordArrow() {
  if (!arrow) return;
  ArrowItem* record = arrowRecord;
  if (record) {
    unlink(record);  // the history's reference goes with the old record
    record->release();
  }
  releaseArrowRecord();
  record = new ArrowItem(0, user);
  record->number = arrow->itemNumber;
  record->x = arrow->left + kArrowWidth / 2;
  record->y = arrow->top + kArrowHeight / 2;
  record->colour = arrow->colour;
  append(record);
  arrowRecord = record;  // keeps the creator's reference
  // A removal is outdated once the arrow is placed again. It is released twice, for the history's
  // reference and for the creator's one kept in arrowRemoved.
  if (pendingRemoval) {
    unlink(pendingRemoval);
    pendingRemoval->release();
    pendingRemoval->release();
    pendingRemoval = nullptr;
  }
}

// The removal enters the history as an item of its own, while arrowRecord stays, so that
// restoreArrowFromHistory can rebuild the deleted arrow. An earlier pending removal loses only the
// creator's reference.
void UserHistory::arrowRemoved(uint32_t number) {
  auto* record = new ArrowItem(number, user);
  append(record);
  if (pendingRemoval) pendingRemoval->release();
  pendingRemoval = record;  // keeps the creator's reference
  delete arrow;
  arrow = nullptr;
}

// Undoing the pending removal first drops the reference to it. The arrow is then rebuilt from
// arrowRecord and stays owned by this history; null means one already exists or none was recorded.
Arrow* UserHistory::restoreArrowFromHistory(Item* undone) {
  if (undone && undone == pendingRemoval) {
    pendingRemoval->release();
    pendingRemoval = nullptr;
  }
  if (arrow) {
    LOG_PNC("WB: UserHistory restoreArrowFromHistory - arrow already exists");
    return nullptr;
  }
  if (!arrowRecord) {
    LOG_PNC("WB: UserHistory restoreArrowFromHistory - arrow item not found");
    return nullptr;
  }
  arrow = new Arrow(user);
  arrow->placeAt(arrowRecord->x, arrowRecord->y);
  arrow->colour = arrowRecord->colour;
  arrow->itemNumber = arrowRecord->number;
  return arrow;
}

void UserHistory::setVisibleBack(Item* from, bool visible) {
  for (Item* it = from; it && it->kind != Item::kClear; it = it->userPrev) {
    // When hiding, an already hidden item ends the walk. Showing goes on up to the clear, which is
    // itself left unchanged.
    if (!visible && !it->visible) break;
    it->visible = visible;
  }
}

// Here state is what the receiver has, and false means no bytes were added. For a path at version
// 8 and a receiver at version 5 of it, count is 3 and the payload 12 bytes; a receiver at an
// earlier number gets all 8 points and the start, 48 bytes.
bool ItemWriter::write(const Item& item, State state) {
  uint32_t count = 0;
  if (item.number < state.number) return false;
  if (item.number == state.number) {
    if (item.version == state.version) return false;
    if (item.version < state.version) {
      LOG_PNC("Try write item %u.%u, last state is %u.%u", item.number, item.version, state.number, state.version);
      return false;
    }
    count = item.version - state.version;
  } else {
    count = item.version;
  }
  putU16(item.kind);
  putU16(count);
  putU32(item.number);
  putU32(item.version);
  item.serialize(*this, state);
  return true;
}

void ItemWriter::putU16(uint32_t v) {
  // grow may move the buffer, so a pointer from data() does not outlive further writes.
  if (m_used + 2 > m_capacity) grow(m_used + 2);
  m_data[m_used++] = static_cast<uint8_t>(v);
  m_data[m_used++] = static_cast<uint8_t>(v >> 8);
}

void ItemWriter::putU32(uint32_t v) {
  putU16(v & 0xFFFF);
  putU16(v >> 16);
}

void ItemBuffer::grow(size_t size) {
  m_buffer.resize(size);
  // resize may reallocate, so the base class's pointer has to be fetched again. Bytes already
  // written are kept.
  m_data = m_buffer.data();
  m_capacity = size;
}

}  // namespace WhiteBoard
