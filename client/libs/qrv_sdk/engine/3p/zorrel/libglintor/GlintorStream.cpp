/*
 * Splits a stream's work between the client's loop and the task thread. The loop learns of a
 * data-protocol stream in attachGNStream and of waiting data in onDataReady and onRDataReady;
 * postTask carries these to the task side, or runs them at once when there is no task thread. A
 * periodic timer on the loop compares the painter's revision with m_flushedVersion and asks for
 * app_flushPaint when they differ. m_appStream is owned and is deleted on replacement or in the
 * destructor, while m_netStream is the loop's own plain pointer, set before the task side follows.
 */
#include "libglintor/GlintorStream.h"

#include <cstring>
#include <memory>
#include <vector>

#include "common/EventLoop.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libglintor/GlintorClient.h"
#include "libglintor/GlintorTaskThread.h"
#include "libglintor/WhiteBoardPainter.h"
#include "libnode/GNStream.h"

namespace Glintor {

ADPStream::ADPStream(AClient* client)
    : m_client(client),
      m_clientRef(client),
      m_localSessionId(client->localSessionId()),
      m_flushTimer(RefObj::Ptr::adopt(new ASIO::Timer(client->loop().m_ioService))) {
  QRV_LOG(Log::MA1, "Glintor::ADPStream[%p]::ADPStream()", static_cast<void*>(this));
}

ADPStream::~ADPStream() {
  QRV_LOG(Log::MA1, "Glintor::ADPStream[%p]::~ADPStream() - %i", static_cast<void*>(this), refCount());
  // The timer lives on the client's loop; its callback holds no reference,
  // so it is cancelled there.
  RefObj::Ptr timer = std::move(m_flushTimer);
  // On the loop the timer is cancelled directly; from elsewhere the posted call keeps the timer
  // alive by its own reference, since this object may be gone by then.
  if (m_client->loop().m_ioService.get_executor().running_in_this_thread())
    timer.as<ASIO::Timer>()->cancel();
  else
    m_client->loop().post([timer] { timer.as<ASIO::Timer>()->cancel(); });
  delete m_appStream;
  m_appStream = nullptr;
}

void ADPStream::release() {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) onUnused();
}

// The count is raised from 0 to 1 again so that the object outlives the wait for the loop, as the
// posted call carries only a plain pointer. onUnusedStream is called with that reference still
// counted.
void ADPStream::onUnused() {
  if (refCount() != 0) return;
  addRef();
  AClient* client = m_client;
  client->loop().post([client, this] { client->onUnusedStream(this); });
}

ATaskThread* ADPStream::taskThread() const { return m_taskThread.as<ATaskThread>(); }

WhiteBoard::Painter* ADPStream::painter() const { return m_painter.as<WhiteBoard::Painter>(); }

void ADPStream::setTaskThread(ATaskThread* thread) { m_taskThread = RefObj::Ptr(thread); }

void ADPStream::postTask(std::function<void()> call) {
  ATaskThread* thread = taskThread();
  if (!thread) {
    call();
    return;
  }
  StreamRef<ADPStream> self(this);
  thread->post([self, call = std::move(call)] { call(); });
}

void ADPStream::postNodeData(uint32_t sender, const void* data, uint32_t size) {
  if (!taskThread()) {
    app_onNodeData(sender, data, size);
    return;
  }
  // The bytes are copied because the task runs later, when the caller's buffer may be gone.
  auto block = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                      static_cast<const uint8_t*>(data) + size);
  postTask([this, sender, block] { app_onNodeData(sender, block->data(), static_cast<uint32_t>(block->size())); });
}

void ADPStream::postRequestPainterId(int32_t id) {
  postTask([this, id] { requestPainterId(id); });
}

void ADPStream::app_processData() { LOG_PNC("ADPStream::app_processData() - not implemented"); }

void ADPStream::processRData() { LOG_PNC("ADPStream::processRData() - not implemented"); }

void ADPStream::app_attachGNStream(DP::GNStream* stream) {
  // Attaching the current stream again must return early, since the delete below would destroy the
  // very stream about to be stored. Null deletes the current stream and leaves none.
  if (stream && stream == m_appStream) {
    LOG_PNC("Glintor::ADPStream this GN stream already attached (%p, %p)", static_cast<void*>(stream),
            static_cast<void*>(m_appStream));
    return;
  }
  delete m_appStream;
  m_appStream = stream;
}

// The current id only resizes the painter, another non-zero id replaces it, and 0 drops it. The
// flush timer follows only while a stream is attached; a painter made earlier gets its timer in
// attachGNStream.
void ADPStream::setPainter(uint32_t id, int32_t width, int32_t height, int32_t extra) {
  WhiteBoard::Painter* current = painter();
  if (current && current->painterId() == id) {
    LOG_DBG("Glintor::ADPStream[%p] resize painter %u (%ix%i)", static_cast<void*>(this), id, width, height);
    current->resize(width, height);
  } else if (id != 0) {
    WhiteBoard::Painter* made;
    if (m_host) {
      LOG_DBG("Glintor::ADPStream[%p] create local painter %u (%ix%i)", static_cast<void*>(this), id, width, height);
      made = new WhiteBoard::LocalPainter(id, m_localSessionId, width, height, static_cast<uint32_t>(extra));
    } else {
      LOG_DBG("Glintor::ADPStream[%p] create remote painter %u (%ix%i)", static_cast<void*>(this), id, width, height);
      made = new WhiteBoard::RemotePainter(id, m_localSessionId, width, height);
    }
    m_painter = RefObj::Ptr::adopt(made);
  } else {
    LOG_DBG("Glintor::ADPStream[%p] reset painter", static_cast<void*>(this));
    m_painter.reset();
  }
  if (m_appStream) {
    if (m_painter)
      startFlushTimer();
    else
      stopFlushTimer();
  }
}

void ADPStream::app_flushPaint() { m_flushScheduled = false; }

void ADPStream::app_onNodeData(uint32_t sender, const void* data, uint32_t size) {
  (void)data;
  LOG_WRN("Glintor:: ignore %u bytes from %u", size, sender);
}

void ADPStream::startFlushTimer() {
  StreamRef<ADPStream> self(this);
  m_client->loop().post([self] {
    auto* timer = self->m_flushTimer.as<ASIO::Timer>();
    // A running timer is left alone, so repeated setPainter calls do not put off the next poll.
    // Its callback holds a plain pointer, which is why the destructor has to cancel it.
    if (timer->active()) return;
    ADPStream* stream = self.get();
    timer->startPeriodic(kFlushPollMs, [stream] { stream->onFlushPoll(); });
  });
}

void ADPStream::stopFlushTimer() {
  RefObj::Ptr timer = m_flushTimer;
  m_client->loop().post([timer] { timer.as<ASIO::Timer>()->cancel(); });
}

void ADPStream::onFlushPoll() {
  RefObj::Ptr held = m_painter;
  auto* p = held.as<WhiteBoard::Painter>();
  if (!p || static_cast<uint32_t>(p->revision()) == m_flushedVersion.load()) return;
  // The stroke bench's stamp of the presenter's poll that finds the
  // painter changed.
  if (m_host) Utils::frameTrace("board-poll", static_cast<uint32_t>(p->revision()));
  if (!taskThread()) {
    app_flushPaint();
    return;
  }
  // The mark keeps at most one flush queued by the poll: with revision 7 against a flushed 5, the
  // first poll queues it and later polls return here until app_flushPaint clears the mark.
  if (m_flushScheduled.exchange(true)) return;
  postTask([this] { app_flushPaint(); });
}

void ADPStream::attachGNStream(DP::GNStream* stream) {
  LOG_DBG("Glintor::ADPStream[%p]::attachGNStream(%p), current: %p, rc: %i", static_cast<void*>(this),
          static_cast<void*>(stream), static_cast<void*>(m_netStream), refCount());
  m_netStream = stream;
  if (stream) {
    m_dpStreamId = stream->streamId();
    const char* received = stream->getName();
    if (received == nullptr) received = "";
    if (!m_name.empty()) {
      if (m_name != received)
        LOG_PNC("Glintor::ADPStream[%p] different GN stream name ([%s] vs [%s])", static_cast<void*>(this),
                m_name.c_str(), received);
    } else {
      m_name = received;
    }
  } else {
    // An id of 0 means that no stream is attached, so a repeated detach does nothing.
    if (m_dpStreamId == 0) return;
    m_dpStreamId = 0;
  }
  postTask([this, stream] { app_attachGNStream(stream); });
  if (!stream) {
    m_flushTimer.as<ASIO::Timer>()->cancel();
    if (refCount() == 0) {
      LOG_DBG("Glintor::ADPStream[%p] detached GN stream from unused stream", static_cast<void*>(this));
      addRef();
      AClient* client = m_client;
      client->loop().post([client, this] { client->onUnusedStream(this); });
    }
  } else if (m_painter) {
    auto* timer = m_flushTimer.as<ASIO::Timer>();
    if (!timer->active()) timer->startPeriodic(kFlushPollMs, [this] { onFlushPoll(); });
  }
}

// The task runs the handler twice. Data that arrives after the first run has emptied the stream,
// but before the mark is cleared, finds the mark set and queues nothing; the second run picks it
// up. The reference to the mark stays valid because postTask holds the stream.
void ADPStream::runDataTask(std::atomic<bool>& mark, void (ADPStream::*handler)()) {
  if (!taskThread()) {
    (this->*handler)();
    return;
  }
  if (mark.exchange(true)) return;
  postTask([this, &mark, handler] {
    (this->*handler)();
    mark = false;
    (this->*handler)();
  });
}

void ADPStream::onDataReady() { runDataTask(m_dataScheduled, &ADPStream::app_processData); }

void ADPStream::onRDataReady() { runDataTask(m_rdataScheduled, &ADPStream::processRData); }

}  // namespace Glintor
