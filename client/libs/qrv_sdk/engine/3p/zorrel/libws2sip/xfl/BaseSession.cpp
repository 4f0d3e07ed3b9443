/*
 * Keeps outgoing frames queued until the peer acknowledges them and tracks which incoming frames
 * have counted. writeFrame queues a frame and sends it if a connection is attached;
 * attachConnection sends the remaining queue again; acks shorten it from the front. On the
 * receiving side the parser asks isNewFrame at a frame's start and ends with either commitFrame or
 * frameFailed. The queue holds its own reference to each frame, apart from the one given to a
 * stream.
 */
#include "libws2sip/xfl/BaseSession.h"

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libws2sip/xfl/BaseFrameParser.h"
#include "libws2sip/xfl/BaseFrameWriter.h"
#include "libws2sip/xfl/OutFrame.h"
#include "libws2sip/xfl/WSProtocol.h"

namespace XFL {

// Constructor and destructor are defined here, where the parser and writer types are complete, as
// their unique_ptr members need that to delete them.
BaseSession::BaseSession() = default;

BaseSession::~BaseSession() {
  if (m_connection) detachConnection(m_connection);
  releaseQueue();
}

std::vector<uint32_t> BaseSession::queuedIds() const {
  std::vector<uint32_t> ids;
  for (const OutFrame* f : m_queue) ids.push_back(f->id());
  return ids;
}

// Drops only the queue's references; the one added for a stream at sending is separate.
void BaseSession::releaseQueue() {
  for (OutFrame* f : m_queue) f->release();
  m_queue.clear();
  m_queuedBytes = 0;
  m_queuedFrames = 0;
}

void BaseSession::attachConnection(ASIO::IOStream* stream) {
  if (m_connection) {
    LOG_DBG("XFL::BaseSession[%p] replace connection %p with new connection %p",
            static_cast<void*>(this), static_cast<void*>(m_connection), static_cast<void*>(stream));
    detachConnection(m_connection);
  } else {
    LOG_DBG("XFL::BaseSession[%p] attach connection %p", static_cast<void*>(this),
            static_cast<void*>(stream));
  }
  // A null stream therefore just detaches the current connection.
  if (!stream) return;
  m_connection = stream;
  m_connectionRef = stream->shared_from_this();
  // The same bytes go out again: ids, acks and masking keys unchanged.
  for (OutFrame* f : m_queue) {
    // sendBuffer gets a reference of its own, so an ack can drop the frame from the queue while
    // the stream still uses it.
    f->addRef();
    stream->sendBuffer(f);
  }
}

void BaseSession::detachConnection(ASIO::IOStream* stream) {
  // A late call for a connection already replaced must not take down the current one.
  if (stream && stream != m_connection) {
    LOG_PNC("XFL::BaseSession[%p]::detachConnection() - try detach connection %p but current "
            "connection is %p:\n%s",
            static_cast<void*>(this), static_cast<void*>(stream),
            static_cast<void*>(m_connection), "");
    return;
  }
  if (!m_connection) return;
  ASIO::IOStream* connection = m_connection;
  // The local reference keeps the stream alive to the end of this method, while m_connection is
  // cleared first so that a nested call finds nothing attached.
  std::shared_ptr<ASIO::IOStream> keep = std::move(m_connectionRef);
  m_connection = nullptr;
  LOG_DBG("XFL::BaseSession[%p] detach connection %p", static_cast<void*>(this),
          static_cast<void*>(connection));
  if (Protocols::IProtocol* protocol = connection->takeProtocol()) {
    if (auto* ws = dynamic_cast<WSProtocol*>(protocol); ws && ws->session() == this)
      ws->setSession(nullptr);
    protocol->onStreamDetached(connection);
    // Released after the call in progress, which may be one of its own.
    connection->getEventLoop().postRelease(protocol);
  }
  connection->flushAndClose();
}

bool BaseSession::closeConnection() {
  if (!m_connection) return false;
  // The close frame has to be requested before detaching, which takes the protocol off the
  // connection.
  if (auto* ws = dynamic_cast<Protocols::WEBSocket*>(m_connection->getProtocol()))
    ws->close(m_connection);
  detachConnection(m_connection);
  return true;
}

bool BaseSession::closeConnectionOnAnswer() {
  if (!m_connection) return false;
  auto* ws = dynamic_cast<Protocols::WEBSocket*>(m_connection->getProtocol());
  if (!ws) return closeConnection();
  ASIO::IOStream* connection = m_connection;
  m_connection = nullptr;
  LOG_DBG("XFL::BaseSession[%p] close connection %p, it ends on the peer's answer",
          static_cast<void*>(this), static_cast<void*>(connection));
  if (auto* own = dynamic_cast<WSProtocol*>(ws); own && own->session() == this)
    own->setSession(nullptr);
  // Done before the reference below is dropped, as connection is only a raw pointer.
  ws->close(connection);
  // Pending reads and writes hold the stream from now on.
  m_connectionRef.reset();
  return true;
}

// The writer's buffer is not touched: commands already appended stay and go out as frame 1 at the
// next flush.
void BaseSession::reset() {
  if (m_connection) detachConnection(m_connection);
  releaseQueue();
  m_lastOutId = 0;
  m_lastInId = 0;
  m_failedFrameId = 0;
  m_failedTwice = false;
}

bool BaseSession::writeFrame(OutFrame* frame) {
  if (frame->id() != m_lastOutId) {
    // The id is saved because release may destroy the frame. The session owns the caller's
    // reference even when it refuses the frame.
    const uint32_t id = frame->id();
    frame->release();
    Exception::raisef("XFL::BaseSession[%p]::writeFrame() - lastOutId=%u, frame id=%u",
                      static_cast<void*>(this), m_lastOutId, id);
  }
  // Queued even when it is sent now, so that it can be sent again on a later connection until it
  // is acknowledged.
  m_queue.push_back(frame);
  m_queuedBytes += frame->size();
  ++m_queuedFrames;
  if (!m_connection) return false;
  frame->addRef();
  m_connection->sendBuffer(frame);
  return true;
}

void BaseSession::dropAcked(uint32_t id) {
  // An ack covers all frames up to its id: with 3, 4 and 5 queued, ack 4 leaves 5. Ids start at 1,
  // so ack 0 drops nothing.
  while (!m_queue.empty() && m_queue.front()->id() <= id) {
    OutFrame* f = m_queue.front();
    m_queue.pop_front();
    m_queuedBytes -= f->size();
    --m_queuedFrames;
    f->release();
  }
}

void BaseSession::onAck(uint32_t id) { dropAcked(id); }

bool BaseSession::checkIncoming(uint32_t frameId, uint32_t ackId) {
  dropAcked(ackId);
  if (frameId <= m_lastInId) {
    LOG_WRN("XFL::BaseSession[%p] ignore incomming frame %u, last received %u",
            static_cast<void*>(this), frameId, m_lastInId);
    return false;
  }
  // The increment takes the expected id. After 4, frame 5 matches; frame 7 is logged against 5 and
  // still accepted, and m_lastInId becomes 7.
  if (frameId != ++m_lastInId) {
    LOG_PNC("XFL::BaseSession[%p] expected incomming frame %u, received %u",
            static_cast<void*>(this), m_lastInId, frameId);
    m_lastInId = frameId;
  }
  return true;
}

bool BaseSession::isNewFrame(uint32_t frameId, uint32_t ackId) {
  if (frameId <= m_lastInId) {
    // A duplicate never reaches commitFrame, so its ack is taken here. For a new frame nothing
    // changes yet, which lets a failed one be accepted when it is sent again.
    dropAcked(ackId);
    LOG_WRN("XFL::BaseSession[%p] ignore incomming frame %u, last received %u",
            static_cast<void*>(this), frameId, m_lastInId);
    return false;
  }
  return true;
}

void BaseSession::commitFrame(uint32_t frameId, uint32_t ackId) {
  dropAcked(ackId);
  // A gap is logged but does not stop the frame: after 4, frame 7 is committed and 5 or 6 would
  // then count as duplicates.
  if (frameId != m_lastInId + 1)
    LOG_PNC("XFL::BaseSession[%p] expected incomming frame %u, received %u",
            static_cast<void*>(this), m_lastInId + 1, frameId);
  m_lastInId = frameId;
  m_failedFrameId = 0;
  m_failedTwice = false;
}

bool BaseSession::frameFailed(uint32_t frameId) {
  // Compared before the id is overwritten. Frame 6 failing once gives false, failing again gives
  // true; a failure of frame 7 or a commit in between starts over.
  m_failedTwice = frameId != 0 && frameId == m_failedFrameId;
  m_failedFrameId = frameId;
  return m_failedTwice;
}

void BaseSession::sendData() {
  // flush would number and queue even an empty frame, so the check for content is made here.
  if (m_writer && m_writer->hasContent()) m_writer->flush();
}

}  // namespace XFL
