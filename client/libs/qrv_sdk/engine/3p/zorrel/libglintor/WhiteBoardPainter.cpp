/*
 * Implements a whiteboard painter and its two sides: the hosting one applies other users' records
 * to the real board, the remote one queues its own items and shows them on an overlay until the
 * host confirms them. Drawing input runs through startItem, moveItem and finishItem, guarded by
 * m_drawState: 0 is idle, 2 an open stroke, and on the remote side 1 and 3 mean an undo or a clear
 * waiting for the host. Arrows are kept apart from items: they are stamped over the image with the
 * covered pixels saved, so whatever paints beneath them must hide them first and call
 * redrawArrows() afterwards. Helpers here expect the caller to hold m_lock, which is not
 * recursive, while the public operations that touch shared state take it themselves.
 */
#include "libglintor/WhiteBoardPainter.h"

#include <cstddef>
#include <algorithm>
#include <mutex>

#include "common/Exception.h"
#include "common/Logger.h"

namespace WhiteBoard {

namespace {

// Both sides and the area are bounded. The product is formed in 64 bits because 65535 x 65535 does
// not fit in int32_t. With kMaxPixels at 67107840, 8192 x 8191 passes, while 8192 x 8192 =
// 67108864 is refused although each side is in range.
bool withinLimits(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= Painter::kMaxSide && height <= Painter::kMaxSide &&
         int64_t{width} * height <= Painter::kMaxPixels;
}

}  // namespace

// m_graphics is built from m_image, so m_image must stay declared before it in the class.
Painter::Painter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height, uint32_t background, bool hosting)
    : m_id(id), m_ownUser(ownUser), m_graphics(m_image, hosting ? background : 0xD0FFFFFFu), m_hosting(hosting) {
  QRV_LOG(::Log::MA1, "WhiteBoard::Painter[%p]::Painter(%u, %i, %i)", static_cast<void*>(this), id, width, height);
  m_image.setBackground(background);
  // A bad size does not fail construction: the board starts at 0x0, and a later resize() with a
  // valid size can still bring it up.
  if (!withinLimits(width, height)) {
    LOG_WRN("WhiteBoard::Painter[%p] refuses a board of %ix%i", static_cast<void*>(this), width, height);
    width = height = 0;
  }
  m_image.resize(width, height);
}

Painter::~Painter() { QRV_LOG(::Log::MA1, "WhiteBoard::Painter[%p]::~Painter()", static_cast<void*>(this)); }

void Painter::setTool(uint32_t tool) {
  std::unique_lock lock(m_lock);
  m_tool = tool;
}

void Painter::setColour(uint32_t colour) {
  std::unique_lock lock(m_lock);
  m_colour = colour;
}

uint32_t Painter::colour() const {
  std::shared_lock lock(m_lock);
  return m_colour;
}

// One request is held at a time; a second one made before the first is taken replaces its point.
void Painter::requestDrawInfo(int32_t x, int32_t y) {
  std::unique_lock lock(m_lock);
  m_drawInfoPending = true;
  m_drawInfoX = x;
  m_drawInfoY = y;
  ++m_revision;  // the stream's next flush takes it
}

// Takes the exclusive lock because it clears the flag. When it returns false, x and y are left as
// they were.
bool Painter::takeDrawInfoRequest(int32_t& x, int32_t& y) {
  std::unique_lock lock(m_lock);
  if (!m_drawInfoPending) return false;
  m_drawInfoPending = false;
  x = m_drawInfoX;
  y = m_drawInfoY;
  return true;
}

void Painter::setWidth(int32_t width) {
  std::unique_lock lock(m_lock);
  m_width = width;
}

// Takes no lock itself, since copyImageInto() does and the mutex must not be locked twice by one
// thread. The locals are there because that method writes through both pointers without a null
// check.
std::vector<uint32_t> Painter::copyImage(int32_t* width, int32_t* height) const {
  std::vector<uint32_t> out;
  int32_t w = 0, h = 0;
  copyImageInto(out, &w, &h);
  if (width) *width = w;
  if (height) *height = h;
  return out;
}

void Painter::copyImageInto(std::vector<uint32_t>& out, int32_t* width, int32_t* height) const {
  // One lock spans the size and the pixels, so a resize cannot slip between them.
  std::shared_lock lock(m_lock);
  *width = m_image.width();
  *height = m_image.height();
  out.assign(m_image.pixels(),
             m_image.pixels() + static_cast<size_t>(m_image.width()) * static_cast<size_t>(m_image.height()));
}

int32_t Painter::revision() const {
  std::shared_lock lock(m_lock);
  return m_revision;
}

uint32_t Painter::painterId() const {
  std::shared_lock lock(m_lock);
  return m_id;
}

bool Painter::onBoard(const Arrow& arrow) const { return std::find(m_board.begin(), m_board.end(), &arrow) != m_board.end(); }

void Painter::putOnBoard(Arrow& arrow) {
  if (!onBoard(arrow)) m_board.push_back(&arrow);
}

// Unlinks the arrow without freeing it, and does no harm if it is not on the board. Code that
// deletes an arrow has to call this first, or m_board would keep a dangling pointer.
void Painter::takeOffBoard(Arrow& arrow) {
  hideArrow(arrow);
  m_board.erase(std::remove(m_board.begin(), m_board.end(), &arrow), m_board.end());
}

// Puts back the pixels that showArrow() saved. That is right only while nothing has painted over
// the area since, which is why overlapping arrows come off newest first.
void Painter::hideArrow(Arrow& arrow) {
  if (!arrow.shown) return;
  for (int32_t y = 0; y < arrow.savedHeight; ++y)
    std::copy_n(arrow.saved.data() + static_cast<size_t>(y) * arrow.savedWidth, arrow.savedWidth,
                &m_image.at(arrow.savedLeft, arrow.savedTop + y));
  arrow.shown = false;
}

void Painter::showArrow(Arrow& arrow) {
  // An arrow that is already visible must come off first, or its own pixels would be saved as
  // background.
  hideArrow(arrow);
  // The bitmap is cached and rebuilt only when the colour has changed since it was made.
  if (arrow.bitmap.empty() || arrow.bitmapColour != arrow.colour) {
    LOG_DBG("WB: Arrow[%p] generate bitmap (%i, %i, %08X)", static_cast<void*>(&arrow), arrow.left, arrow.top, arrow.colour);
    arrow.bitmap = arrowBitmap(arrow.colour);
    arrow.bitmapColour = arrow.colour;
  }
  // Clips the arrow to the image. With left = -5, l becomes 0 and the saved width shrinks by 5;
  // the bitmap row is then read from column l - left = 5, so the visible part keeps its shape.
  const int32_t l = std::max(arrow.left, 0), t = std::max(arrow.top, 0);
  const int32_t r = std::min(arrow.right, m_image.width()), b = std::min(arrow.bottom, m_image.height());
  arrow.savedLeft = l;
  arrow.savedTop = t;
  arrow.savedWidth = std::max(r - l, 0);
  arrow.savedHeight = std::max(b - t, 0);
  arrow.saved.resize(static_cast<size_t>(arrow.savedWidth) * static_cast<size_t>(arrow.savedHeight));
  for (int32_t y = 0; y < arrow.savedHeight; ++y) {
    uint32_t* row = &m_image.at(l, t + y);
    std::copy_n(row, arrow.savedWidth, arrow.saved.data() + static_cast<size_t>(y) * arrow.savedWidth);
    const uint32_t* bits = arrow.bitmap.data() + static_cast<size_t>(t + y - arrow.top) * kArrowWidth + (l - arrow.left);
    // Zero pixels in the bitmap are transparent and leave the board showing through.
    for (int32_t x = 0; x < arrow.savedWidth; ++x)
      if (bits[x] != 0) row[x] = bits[x];
  }
  arrow.shown = true;
  m_image.modified = true;
}

// Does not add the arrow to m_board; callers do that first. The colour is set before showArrow(),
// which compares it with the cached bitmap's colour.
void Painter::drawArrowAt(Arrow& arrow, int32_t x, int32_t y, uint32_t colour) {
  hideArrow(arrow);
  arrow.colour = colour;
  arrow.placeAt(x, y);
  showArrow(arrow);
}

void Painter::hideArrowsOver(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // Limits the 64-bit bounds to half the int32_t range, so the narrowing cast cannot wrap and
  // later sums have headroom.
  auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  const int32_t l = clamp32(left), t = clamp32(top), r = clamp32(right), b = clamp32(bottom);
  for (size_t i = 0; i < m_board.size(); ++i) {
    if (!m_board[i]->shown || !m_board[i]->meets(l, t, r, b)) continue;
    // Newer arrows may have saved pixels of this one, so they all come off too, newest first. With
    // A, B, C on the board and only B in the way, C is hidden, then B, and A stays.
    for (size_t k = m_board.size(); k-- > i;) hideArrow(*m_board[k]);
    return;
  }
}

// Goes oldest first, so each arrow saves a background that already includes the older ones beneath
// it.
void Painter::redrawArrows() {
  for (Arrow* a : m_board)
    if (!a->shown) showArrow(*a);
}

// Rebuilds the picture from the history, which is how undo, clear and resize take effect, since
// drawn pixels cannot be taken back one by one.
void Painter::redraw() {
  m_image.fill();
  // The fill has wiped the arrows, so the flags are simply dropped. hideArrow() would write back
  // stale pixels, possibly at positions outside a resized image. This must precede drawFrom(), as
  // items being drawn may ask for arrows to be hidden.
  for (Arrow* a : m_board) a->shown = false;
  m_history.drawFrom(*this, {});
  redrawArrows();
  ++m_revision;
}

// Acts on an open stroke only; states 1 and 3 are left for the host's answer to end. Resetting
// m_current drops this reference, while the history keeps the item.
void Painter::finishStroke() {
  if (m_drawState != 2) return;
  m_drawState = 0;
  if (m_current) {
    const Item* item = m_current.as<Item>();
    LOG_DBG("New item %u:%u completed", item->number, item->version);
    m_current.reset();
  }
}

// Returns true when the picture changed. A new item is refused while a stroke is open or a request
// waits for the host.
bool Painter::startItem(int32_t x, int32_t y) {
  std::unique_lock lock(m_lock);
  if (m_drawState != 0) return false;
  if (m_tool == kPen || m_tool == kEraser) {
    m_lastX = x;
    m_lastY = y;
    m_drawState = 2;
    if (m_current) return false;
    // The eraser draws with colour 0. For the pen, the alpha is replaced: m_colour 0xFF000080
    // stays 0xFF000080 on the host but becomes 0xE8000080 on the overlay.
    const uint32_t colour = m_tool == kEraser ? 0 : ((m_hosting ? 0xFF000000u : 0xE8000000u) | (m_colour & 0xFFFFFF));
    auto* path = new Path(++m_itemCounter, m_ownUser, x, y, colour, m_width);
    // m_current takes over the reference from new; the history holds its own.
    m_current = RefObj::Ptr::adopt(path);
    m_history.add(path);
    // Must follow the assignment of m_current, which both overrides read.
    afterItemStarted();
    m_graphics.setPenColour(colour);
    path->draw(*this, {});
    redrawArrows();
    ++m_revision;
    return true;
  }
  // An arrow is placed in this one call: m_drawState stays 0, so a following moveItem() does
  // nothing.
  if (m_tool != kArrowTool) return false;
  Arrow* arrow = m_ownArrow;
  if (!arrow) {
    arrow = new Arrow(m_ownUser);
    m_ownArrow = arrow;
  }
  // Taking the arrow off and adding it again makes it the newest, and so the topmost, on the
  // board. A user has a single arrow, which is moved rather than duplicated.
  takeOffBoard(*arrow);
  m_board.push_back(arrow);
  arrow->itemNumber = ++m_itemCounter;
  drawArrowAt(*arrow, x, y, (m_hosting ? 0xFF000000u : 0x80000000u) | (m_colour & 0xFFFFFF));
  // Called after drawing because the remote override copies the arrow's final position and colour.
  arrowPlaced();
  ++m_revision;
  return true;
}

bool Painter::moveItem(int32_t x, int32_t y) {
  std::unique_lock lock(m_lock);
  if (m_drawState != 2) return false;
  bool added = false;
  if (m_current) {
    added = m_current.as<Item>()->addPoint(m_lastX, m_lastY, x, y, this);
    if (added) {
      ++m_revision;
      redrawArrows();
    }
  }
  // The last point moves on even if addPoint() declined this one, so the next segment starts from
  // the latest position.
  m_lastX = x;
  m_lastY = y;
  return added;
}

// Ending a stroke changes no pixels, hence the constant false.
bool Painter::finishItem() {
  std::unique_lock lock(m_lock);
  finishStroke();
  return false;
}

// True means the board now has the requested size, including when it already had it; a refused
// size leaves the old picture in place.
bool Painter::resize(int32_t width, int32_t height) {
  std::unique_lock lock(m_lock);
  if (width == m_image.width() && height == m_image.height()) {
    QRV_LOG(::Log::EVT, "WhiteBoard::Painter[%p]::resize(%i, %i) image size unchanged", static_cast<void*>(this), width, height);
    return true;
  }
  if (!withinLimits(width, height)) {
    LOG_WRN("WhiteBoard::Painter[%p] refuses a board of %ix%i", static_cast<void*>(this), width, height);
    return false;
  }
  m_image.resize(width, height);
  redraw();
  return true;
}

// Default for the hosting side, which has no items to send.
bool Painter::writeItems(ItemWriter&) { return false; }

void Painter::onRemoteData(uint32_t, const uint8_t*, size_t) {}

// ---- Hosting side ----

LocalPainter::LocalPainter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height, uint32_t background)
    : Painter(id, ownUser, width, height, background, true), m_own(ownUser) {}

// m_board merely borrows its arrows, so it is emptied before the histories go. m_ownArrow is not
// deleted here because it belongs to m_own.
LocalPainter::~LocalPainter() {
  std::unique_lock lock(m_lock);
  m_board.clear();
  m_current.reset();
  m_users.clear();
  m_history.clear();
}

void LocalPainter::afterItemStarted() { m_own.append(m_current.as<Item>()); }

void LocalPainter::arrowPlaced() {
  // startItem() may just have created the arrow, so the own history learns of it here. The two
  // pointers must name the same object before recordArrow().
  m_own.arrow = m_ownArrow;
  m_own.recordArrow();
}

// Creates the history on first use. The own user is served from m_own and has no entry in m_users,
// which is why lookups elsewhere test for m_ownUser separately.
UserHistory& LocalPainter::historyOf(uint32_t user) {
  if (user == m_ownUser) return m_own;
  auto& slot = m_users[user];
  if (!slot) {
    LOG_DBG("Create new WB history for user %u", user);
    slot = std::make_unique<UserHistory>(user);
  }
  return *slot;
}

// The flag keeps a user in the queue at most once; takeDirtyUser() clears it.
void LocalPainter::markDirty(UserHistory& h) {
  if (h.dirty) return;
  h.dirty = true;
  m_dirty.push_back(h.user);
}

void LocalPainter::hideUserItems(UserHistory& h, bool visible) {
  Item* from = h.last;
  // When hiding, the Clear has already been appended and is skipped; when showing again, it has
  // already been removed.
  if (from && from->kind == Item::kClear) from = from->userPrev;
  h.setVisibleBack(from, visible);
}

// Takes ownership of the arrow. It is deleted if its user is unknown or has placed another one
// since, as a history holds one arrow. Nothing is drawn here; callers finish with redraw().
void LocalPainter::giveBackArrow(Arrow* arrow, UserHistory* to) {
  if (!to || to->arrow) {
    delete arrow;
    return;
  }
  to->arrow = arrow;
  if (to == &m_own) m_ownArrow = arrow;
  m_board.push_back(arrow);
}

void LocalPainter::onRemoteData(uint32_t user, const uint8_t* data, size_t size) {
  std::unique_lock lock(m_lock);
  if (size < kRecordHeader) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
  // The header holds kind and count as 16-bit fields, then number and version as 32-bit ones; the
  // payload starts at byte 12.
  const uint32_t kind = readU16(data), count = readU16(data + 2);
  const uint32_t number = readU32(data + 4), version = readU32(data + 8);
  UserHistory& h = historyOf(user);
  // A record with the number of the user's newest item extends that item; any other number starts
  // a new one. The item limit below applies to new ones only.
  const bool update = h.last && h.last->number == number;
  if (update && h.last->kind != kind) {
    LOG_PNC("WB::LocalPainter::onRemoteData - receive data for item type %u, expected %u", kind, h.last->kind);
    return;
  }
  if (!update && h.itemCount() >= kMaxUserItems) {
    LOG_WRN("WB::LocalPainter::onRemoteData - user %u holds %zu items, item %u refused", user, h.itemCount(), number);
    return;
  }
  switch (kind) {
    case Item::kPath: {
      // The sum is 64-bit, so it cannot wrap. A user with 999990 points sending 20 more is refused
      // as a whole.
      if (h.points + count > kMaxUserPoints) {
        LOG_WRN("WB::LocalPainter::onRemoteData - user %u holds %llu points, %u more refused", user,
                static_cast<unsigned long long>(h.points), count);
        return;
      }
      Path* path = nullptr;
      State from = h.lastState;
      if (update) {
        path = static_cast<Path*>(h.last);
      } else {
        path = new Path(number, user, 0, 0, 0, 0);
        m_history.add(path);
        h.append(path);
        // Both histories hold their own reference, so the creator's is given up.
        path->release();
        from = {};
      }
      const uint32_t before = path->version;
      path->applyUpdate(data, size);
      // Counts what was applied rather than what the record announced: a version going from 3 to 8
      // adds 5. Drawing then starts at the old version, so earlier segments are not painted twice.
      h.points += path->version - before;
      if (path->visible) path->draw(*this, update ? State{number, before} : from);
      break;
    }
    case Item::kUndo: {
      if (size < kRecordHeader + 8) Exception::raisef("Too small data for WB Item %u", static_cast<unsigned>(size));
      LOG_DBG("WB: Receive undo request #%u for item %u.%u", number, readU32(data + 12), readU32(data + 16));
      applyUndoRequest(h, {readU32(data + 12), readU32(data + 16)});
      break;
    }
    case Item::kClear: {
      if (!update) {
        auto* clear = new Clear(number, user, false);
        // The Clear takes over the arrow, so that undoing it can give the arrow back.
        if (h.arrow) {
          takeOffBoard(*h.arrow);
          clear->arrows.push_back(h.arrow);
          h.arrow = nullptr;
        }
        h.append(clear);
        clear->release();
      }
      hideUserItems(h, false);
      redraw();
      break;
    }
    case Item::kArrow: {
      if (size < kRecordHeader + 12) Exception::raisef("Too small data for WB Arrow %u", static_cast<unsigned>(size));
      const auto x = static_cast<int32_t>(readU32(data + 12)), y = static_cast<int32_t>(readU32(data + 16));
      const uint32_t colour = readU32(data + 20);
      if (h.arrow) takeOffBoard(*h.arrow);
      // Colour 0 is a removal. Otherwise the alpha is forced to opaque, so the translucent
      // 0x80FF0000 from an overlay becomes 0xFFFF0000 here.
      if (colour != 0) {
        Arrow* arrow = h.getOrCreateArrow();
        m_board.push_back(arrow);
        arrow->itemNumber = number;
        drawArrowAt(*arrow, x, y, 0xFF000000u | (colour & 0xFFFFFF));
        h.recordArrow();
      } else {
        h.arrowRemoved(number);
      }
      break;
    }
    default:
      LOG_PNC("WB::LocalPainter::onRemoteData - unsupported item type %u", kind);
      return;
  }
  markDirty(h);
  // Refused records return before this point and leave lastState alone. An undo request gets here
  // even if applyUndoRequest() turned it down, so its sender is not left waiting for its number.
  h.lastState = {number, version};
  redrawArrows();
  ++m_revision;
}

void LocalPainter::applyUndoRequest(UserHistory& h, State target) {
  if (!h.last) {
    LOG_PNC("WB::LocalPainter::onRemoteData - receive undo for empty history");
    return;
  }
  // Number and version must both match: a request for 7.12 is dropped if the item has grown to
  // 7.15.
  if (!(h.last->state() == target)) {
    LOG_PNC("WB: try undo item %u.%u but last item is %u.%u", target.number, target.version, h.last->number, h.last->version);
    return;
  }
  // The history's reference passes to this method and is released at the end.
  Item* item = h.removeLast();
  switch (item->kind) {
    case Item::kClear: {
      auto* clear = static_cast<Clear*>(item);
      hideUserItems(h, true);
      if (!clear->arrows.empty()) {
        Arrow* arrow = clear->arrows.front();
        clear->arrows.erase(clear->arrows.begin());
        giveBackArrow(arrow, &h);
      }
      break;
    }
    case Item::kArrow:
      // Undoing a removal brings the arrow back; undoing a placement, in the next branch, takes it
      // away.
      if (item == h.pendingRemoval) {
        if (Arrow* arrow = h.restoreArrowFromHistory(item)) {
          LOG_DBG("WB: restore user arrow by UNDO request ...");
          m_board.push_back(arrow);
        }
      } else if (h.arrow) {
        LOG_DBG("WB: remove user arrow by UNDO request ...");
        takeOffBoard(*h.arrow);
        delete h.arrow;
        h.arrow = nullptr;
        if (item == h.arrowRecord) h.releaseArrowRecord();
      } else {
        LOG_DBG("WB: UNDO arrow item, user arrow not found (possible removed by host)");
        if (item == h.arrowRecord) h.releaseArrowRecord();
      }
      break;
    case Item::kPath:
      // The min keeps the unsigned counter from wrapping below zero.
      h.points -= std::min<uint64_t>(h.points, item->version);
      m_history.remove(item);
      break;
    default:
      break;
  }
  item->release();
  redraw();
}

bool LocalPainter::undo() {
  std::unique_lock lock(m_lock);
  if (m_drawState != 0 && m_current) {
    LOG_FLT("WB: LocalPainter undo with pending item %u", m_current.as<Item>()->number);
    return false;
  }
  if (!m_own.last) {
    LOG_DBG("WB: LocalPainter undo with empty history");
    return false;
  }
  Item* item = m_own.removeLast();
  LOG_DBG("WB: undo item %u.%u", item->number, item->version);
  switch (item->kind) {
    case Item::kClear: {
      auto* clear = static_cast<Clear*>(item);
      if (clear->wholeBoard) {
        // A whole-board Clear hides earlier items by its place in the global history, so taking it
        // out is enough and no item's visibility is touched.
        m_history.remove(clear);  // the own history's reference stays with item
        for (Arrow* arrow : clear->arrows) {
          UserHistory* owner = nullptr;
          if (arrow->owner == m_ownUser) owner = &m_own;
          else if (auto it = m_users.find(arrow->owner); it != m_users.end()) owner = it->second.get();
          giveBackArrow(arrow, owner);
        }
        // The arrows now belong to their histories or are gone, so the Clear must not refer to
        // them any longer.
        clear->arrows.clear();
      } else {
        hideUserItems(m_own, true);
        for (Arrow* arrow : clear->arrows) giveBackArrow(arrow, &m_own);
        clear->arrows.clear();
      }
      break;
    }
    case Item::kPath:
      m_history.remove(item);
      break;
    case Item::kArrow:
      if (item == m_own.pendingRemoval) {
        if (Arrow* arrow = m_own.restoreArrowFromHistory(item)) {
          m_ownArrow = arrow;
          m_board.push_back(arrow);
        }
      } else {
        if (m_own.arrow) {
          takeOffBoard(*m_own.arrow);
          delete m_own.arrow;
          m_own.arrow = m_ownArrow = nullptr;
        }
        if (item == m_own.arrowRecord) m_own.releaseArrowRecord();
      }
      break;
    default:
      break;
  }
  item->release();
  redraw();
  return true;
}

bool LocalPainter::clearMy() {
  std::unique_lock lock(m_lock);
  // Closes an open stroke first, or it would keep growing in an item that has just been hidden.
  finishStroke();
  if (!((m_own.last && m_own.last->kind != Item::kClear) || m_ownArrow)) {
    LOG_DBG("WhiteBoard::LocalPainter::clearMy() - nothing to clear");
    return false;
  }
  auto* clear = new Clear(++m_itemCounter, m_ownUser, false);
  if (m_ownArrow) {
    takeOffBoard(*m_ownArrow);
    clear->arrows.push_back(m_ownArrow);
    m_own.arrow = m_ownArrow = nullptr;
  }
  // Appended before hideUserItems(), which expects the Clear to be the newest item.
  m_own.append(clear);
  clear->release();
  hideUserItems(m_own, false);
  redraw();
  return true;
}

bool LocalPainter::clearAll() {
  std::unique_lock lock(m_lock);
  finishStroke();
  if (m_history.hasFirstVisible() || !m_board.empty()) {
    auto* clear = new Clear(++m_itemCounter, m_ownUser, true);
    for (Arrow* arrow : m_board) {
      hideArrow(*arrow);
      clear->arrows.push_back(arrow);
    }
    m_board.clear();
    // The Clear now owns the arrows, so the histories must let go of them.
    for (auto& [id, h] : m_users) h->arrow = nullptr;
    m_own.arrow = m_ownArrow = nullptr;
    // It goes into the own history, where undo() finds it, and into the global one, where it cuts
    // off what came before.
    m_own.append(clear);
    m_history.add(clear);
    clear->release();
  }
  redraw();
  return true;
}

bool LocalPainter::dellMyArrow() {
  std::unique_lock lock(m_lock);
  if (!m_ownArrow) return false;
  takeOffBoard(*m_ownArrow);
  m_own.arrow = m_ownArrow;
  // The arrow is not deleted here but left to the history, and undo() can later restore it.
  m_own.arrowRemoved(++m_itemCounter);
  m_ownArrow = nullptr;
  ++m_revision;
  return true;
}

// Deletes for good, with no record to undo. Placement records stay in the histories, so the undo
// code has to cope with an arrow that no longer exists. Working from the back hides the newest
// first.
bool LocalPainter::dellAllArrows() {
  std::unique_lock lock(m_lock);
  if (m_board.empty()) return false;
  while (!m_board.empty()) {
    Arrow* arrow = m_board.back();
    takeOffBoard(*arrow);
    UserHistory* owner = arrow->owner == m_ownUser ? &m_own : nullptr;
    if (auto it = m_users.find(arrow->owner); !owner && it != m_users.end()) owner = it->second.get();
    if (owner && owner->arrow == arrow) owner->arrow = nullptr;
    if (arrow == m_ownArrow) m_ownArrow = nullptr;
    delete arrow;
  }
  ++m_revision;
  return true;
}

// Hands out the state as it is now, not as it was when queued, so several changes by one user
// merge into one report.
uint32_t LocalPainter::takeDirtyUser(State& state) {
  std::unique_lock lock(m_lock);
  while (!m_dirty.empty()) {
    const uint32_t user = m_dirty.front();
    m_dirty.pop_front();
    UserHistory* h = user == m_ownUser ? &m_own : nullptr;
    if (auto it = m_users.find(user); !h && it != m_users.end()) h = it->second.get();
    if (!h) continue;
    h->dirty = false;
    state = h->lastState;
    return user;
  }
  return 0;
}

void LocalPainter::markAllUsersDirty() {
  std::unique_lock lock(m_lock);
  for (auto& [id, h] : m_users) markDirty(*h);
}

// Comparisons are strict: on a tie the first found wins, items before arrows. With limit 10, a
// drawing at distance 9 is reported, while one at 10 yields the defaults.
std::pair<uint32_t, uint32_t> LocalPainter::findNearest(int32_t x, int32_t y, uint32_t defaultOwner, uint32_t limit) {
  std::unique_lock lock(m_lock);
  uint32_t best = kFarAway, owner = defaultOwner;
  for (Item* it = m_history.firstVisible(); it; it = it->globalNext) {
    if (!it->visible) continue;
    const uint32_t d = it->distanceTo(x, y);
    if (d < best) {
      best = d;
      owner = it->owner;
    }
  }
  for (Arrow* a : m_board) {
    const uint32_t d = a->distanceTo(x, y);
    if (d < best) {
      best = d;
      owner = a->owner;
    }
  }
  if (best < limit) return {owner, best};
  return {defaultOwner, limit};
}

// ---- Drawing on someone else's board ----

RemotePainter::RemotePainter(uint32_t id, uint32_t ownUser, int32_t width, int32_t height)
    : Painter(id, ownUser, width, height, 0, false) {}

// On this side the painter owns its arrow, and the two arrow records carry a reference of their
// own besides the history's.
RemotePainter::~RemotePainter() {
  std::unique_lock lock(m_lock);
  m_board.clear();
  delete m_ownArrow;
  if (m_arrowRecord) m_arrowRecord->release();
  if (m_pendingRemoval) m_pendingRemoval->release();
  m_current.reset();
  m_history.clear();
}

void RemotePainter::appendToSend(Item* item) {
  m_history.add(item);
  // An existing cursor is kept, so older unsent items go out first.
  if (!m_nextToSend) m_nextToSend = item;
}

void RemotePainter::afterItemStarted() {
  if (!m_nextToSend) m_nextToSend = m_current.as<Item>();
}

void RemotePainter::removeFromHistory(Item* item) {
  // The cursor steps past the item while its link is still valid.
  if (m_nextToSend == item) m_nextToSend = item->globalNext;
  m_history.remove(item);
}

void RemotePainter::arrowPlaced() {
  if (m_arrowRecord) {
    // One record is reused: it leaves the history and rejoins at the end under its new number, so
    // the order still follows the numbers. The painter's own reference keeps it alive in between.
    removeFromHistory(m_arrowRecord);
  } else {
    m_arrowRecord = new ArrowItem(0, m_ownUser);
  }
  m_arrowRecord->number = m_ownArrow->itemNumber;
  // Turns the top-left corner back into the point that placeAt() expects.
  m_arrowRecord->x = m_ownArrow->left + kArrowWidth / 2;
  m_arrowRecord->y = m_ownArrow->top + kArrowHeight / 2;
  m_arrowRecord->colour = m_ownArrow->colour;
  appendToSend(m_arrowRecord);
  // A new placement supersedes a removal still on record.
  if (m_pendingRemoval) {
    removeFromHistory(m_pendingRemoval);
    m_pendingRemoval->release();
    m_pendingRemoval = nullptr;
  }
}

// Writes at most one item per call. Items for which the writer has nothing to add are skipped.
bool RemotePainter::writeItems(ItemWriter& writer) {
  std::unique_lock lock(m_lock);
  for (Item* it = m_nextToSend; it; it = it->globalNext) {
    if (!writer.write(*it, m_sent)) continue;
    m_sent = it->state();
    QRV_LOG(::Log::DG2, "Send draw state %u.%u to host", m_sent.number, m_sent.version);
    m_nextToSend = it->globalNext ? it->globalNext : m_current.as<Item>();
    // Staying on the last item lets the next call reach whatever is linked behind it later.
    if (!m_nextToSend) m_nextToSend = it;
    return true;
  }
  // Nothing was left to write; only an item still open can gain more, so the cursor rests there or
  // becomes null.
  m_nextToSend = m_current.as<Item>();
  return false;
}

void RemotePainter::onRemoteData(uint32_t user, const uint8_t* data, size_t size) {
  LOG_PNC("RemotePainter::onRemoteData(%u, %p, %u)", user, static_cast<const void*>(data), static_cast<unsigned>(size));
}

// Only queues a request. The item stays until the host confirms it in hostStateCommitted(), and
// state 1 blocks new items, clears and further undos until then.
bool RemotePainter::undo() {
  std::unique_lock lock(m_lock);
  if (m_drawState != 0) {
    LOG_FLT("WB: undo with pending item %u", m_current ? m_current.as<Item>()->number : 0);
    return false;
  }
  Item* target = m_history.last();
  if (!target) {
    LOG_DBG("WhiteBoard::RemotePainter undo on empty history");
    return false;
  }
  LOG_DBG("WhiteBoard::RemotePainter generate undo request for item %u.%u as removed ...", target->number, target->version);
  m_drawState = 1;
  auto* request = new UndoItem(++m_itemCounter, m_ownUser, target->state());
  m_current = RefObj::Ptr::adopt(request);
  appendToSend(request);
  return true;
}

bool RemotePainter::clearMy() {
  std::unique_lock lock(m_lock);
  if (m_drawState != 0) return false;
  Item* last = m_history.last();
  if (!((last && last->kind != Item::kClear) || m_ownArrow)) return false;
  auto* clear = new Clear(++m_itemCounter, m_ownUser, false);
  LOG_DBG("Generate clear request as item %u.%u ...", clear->number, clear->version);
  if (m_ownArrow) {
    takeOffBoard(*m_ownArrow);
    // Kept with the Clear so that commitUndo() can hand it back.
    clear->arrows.push_back(m_ownArrow);
    m_ownArrow = nullptr;
  }
  m_current = RefObj::Ptr::adopt(clear);
  appendToSend(clear);
  m_drawState = 3;
  ++m_revision;
  return true;
}

bool RemotePainter::clearAll() {
  LOG_PNC("WhiteBoard::RemotePainter::clearAll() - not supported");
  return false;
}

bool RemotePainter::dellAllArrows() {
  LOG_PNC("WhiteBoard::RemotePainter::dellAllArrows() - not supported");
  return false;
}

bool RemotePainter::dellMyArrow() {
  std::unique_lock lock(m_lock);
  if (!m_ownArrow) {
    LOG_FLT("WhiteBoard::RemotePainter::dellMyArrow() arrow not found");
    return false;
  }
  if (m_pendingRemoval) {
    LOG_PNC("WhiteBoard::RemotePainter::dellMyArrow() del arrow request already present");
    return false;
  }
  m_pendingRemoval = new ArrowItem(++m_itemCounter, m_ownUser);
  appendToSend(m_pendingRemoval);
  takeOffBoard(*m_ownArrow);
  // The arrow goes, but m_arrowRecord stays: commitUndo() rebuilds the arrow from it if the
  // removal is undone.
  delete m_ownArrow;
  m_ownArrow = nullptr;
  ++m_revision;
  return true;
}

// The request must be the newest item; once it is dropped, its target must be the newest.
// Otherwise the mismatch is logged and the target stays.
void RemotePainter::commitUndo() {
  Item* last = m_history.last();
  Item* request = m_current.as<Item>();
  if (!last) {
    LOG_PNC("WhiteBoard::RemotePainter fail commit undo, history is empty !");
    return;
  }
  if (last != request) {
    LOG_PNC("WhiteBoard::RemotePainter fail commit undo, last history item is %u, current is %u", last->number,
            request ? request->number : 0);
    return;
  }
  const State target = static_cast<UndoItem*>(request)->target;
  removeFromHistory(request);
  Item* item = m_history.last();
  if (!item) {
    LOG_PNC("WhiteBoard::RemotePainter fail commit undo, history is empty before undo!");
    return;
  }
  if (item->number != target.number) {
    LOG_PNC("WhiteBoard::RemotePainter try undo item %u but have %u", target.number, item->number);
    return;
  }
  if (item->kind == Item::kClear) {
    auto* clear = static_cast<Clear*>(item);
    if (!clear->arrows.empty() && !m_ownArrow) {
      // The arrow is owned again but not put on the board, because the host's picture shows it.
      m_ownArrow = clear->arrows.front();
      clear->arrows.erase(clear->arrows.begin());
    }
  } else if (item->kind == Item::kArrow && item == m_arrowRecord) {
    if (m_ownArrow) {
      takeOffBoard(*m_ownArrow);
      delete m_ownArrow;
      m_ownArrow = nullptr;
    }
  } else if (item->kind == Item::kArrow && item == m_pendingRemoval) {
    if (m_ownArrow) {
      LOG_PNC("WhiteBoard::RemotePainter UNDO for remove arrow request, but my arrow is exists");
    } else if (!m_arrowRecord) {
      LOG_PNC("WhiteBoard::RemotePainter UNDO for remove arrow request, but arrow item not found in history");
    } else {
      m_ownArrow = new Arrow(m_ownUser);
      m_ownArrow->placeAt(m_arrowRecord->x, m_arrowRecord->y);
      m_ownArrow->colour = m_arrowRecord->colour;
      m_ownArrow->itemNumber = m_arrowRecord->number;
    }
    // The history still holds a reference, so item stays valid until it is removed below.
    m_pendingRemoval->release();
    m_pendingRemoval = nullptr;
  }
  LOG_DBG("Remove last item %u.%u from history ...", item->number, item->version);
  const bool wasRecord = item == m_arrowRecord;
  removeFromHistory(item);
  if (wasRecord) {
    m_arrowRecord->release();
    m_arrowRecord = nullptr;
  }
}

// Redraws the overlay from the host's new state onwards, after settling the request that state may
// answer.
void RemotePainter::hostStateCommitted(State state) {
  std::unique_lock lock(m_lock);
  m_image.fill();
  for (Arrow* a : m_board) a->shown = false;
  m_host = state;
  LOG_DBG("Host state commited to %u.%u", state.number, state.version);
  Item* current = m_current.as<Item>();
  if (m_drawState == 1 && current && current->number == state.number) {
    // Must run before m_current is reset, since it reads the request from there.
    commitUndo();
    m_current.reset();
    m_drawState = 0;
  } else if (m_drawState == 3 && current && current->number == state.number) {
    LOG_DBG("WhiteBoard::RemotePainter clear item %u was commited by host", current->number);
    m_drawState = 0;
    m_current.reset();
  }
  // The host now draws this arrow itself, so the overlay copy comes off; m_ownArrow still points
  // to it. An arrow numbered 5 goes once the state reaches 5 or more.
  if (!m_board.empty() && m_board.front()->itemNumber <= state.number) takeOffBoard(*m_board.front());
  m_history.drawFrom(*this, m_host);
  redrawArrows();
  ++m_revision;
}

State RemotePainter::hostState() const {
  std::shared_lock lock(m_lock);
  return m_host;
}

void RemotePainter::setHostReady(bool ready) {
  std::unique_lock lock(m_lock);
  LOG_DBG("WhiteBoard::RemotePainter set host ready to %s (Host State: %u.%u, flush state %u.%u)", ready ? "YES" : "NO",
          m_host.number, m_host.version, m_sent.number, m_sent.version);
  m_hostReady = ready;
  // If the host has a different state from what was sent, sending restarts from the host's state.
  if (!ready || m_sent == m_host) return;
  m_sent = m_host;
  m_nextToSend = nullptr;
  for (Item* it = m_history.first(); it; it = it->globalNext) {
    // The comparison includes equality because the host may hold just part of that item. With 9.4
    // sent but the host at 7.2, the cursor returns to item 7.
    if (it->number >= m_host.number) {
      m_nextToSend = it;
      break;
    }
  }
  LOG_DBG("WhiteBoard:: select %p as FPI", static_cast<void*>(m_nextToSend));
}

}  // namespace WhiteBoard
