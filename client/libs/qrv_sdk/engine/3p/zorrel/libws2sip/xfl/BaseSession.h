// A numbered-frame session: frames keep their numbers and stay queued until
// the peer acknowledges them, so a session outlives its connections and a
// new connection resends whatever is still unacknowledged.
//
// Threads: a session, its parser, writer and protocol run on the event loop
// of the connection; nothing is locked.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace ASIO {
class IOStream;
}

namespace XFL {

class BaseFrameParser;
class BaseFrameWriter;
class OutFrame;

class BaseSession {
 public:
  BaseSession();
  BaseSession(const BaseSession&) = delete;
  BaseSession& operator=(const BaseSession&) = delete;
  // Detaches, releases every queued frame, deletes parser and writer.
  virtual ~BaseSession();

  // Detaches a previous connection first, then sends every queued frame
  // again on the new one, oldest first.
  virtual void attachConnection(ASIO::IOStream* stream);
  // Detaches when the stream is the attached one (or none is given).
  virtual void detachConnection(ASIO::IOStream* stream);
  // One complete WebSocket frame holding the text.
  virtual OutFrame* makeOutFrame(const char* data, uint32_t length, uint32_t id) = 0;
  // Drops every queued frame numbered at most id.
  virtual void onAck(uint32_t id);

  // Closes the attached connection (a close frame when open) after its
  // output is written; the queue stays. True when there was one.
  bool closeConnection();
  // Sends the close frame on the attached connection and lets the connection
  // go without ending it: its protocol stays on it and reads on until the
  // peer answers the close or the stream ends, which closes it. The queue
  // stays. A connection that carries no WebSocket is closed as
  // closeConnection does. True when there was one.
  bool closeConnectionOnAnswer();
  // Back to the fresh state: no connection, empty queue, both ids 0.
  void reset();
  // Queues the frame (the session takes the caller's reference) and sends it
  // when attached; true when sent now. Throws when the id is not the last
  // output id.
  bool writeFrame(OutFrame* frame);
  // The in-order check of a received frame; true when its commands count.
  bool checkIncoming(uint32_t frameId, uint32_t ackId);
  // A frame counts once it has been read whole: isNewFrame only looks (a
  // duplicate's ack is taken at once), commitFrame takes its id and ack.
  bool isNewFrame(uint32_t frameId, uint32_t ackId);
  void commitFrame(uint32_t frameId, uint32_t ackId);
  // A frame that did not read whole; true when the same frame failed before
  // (its resend failed again), which no resend can mend.
  bool frameFailed(uint32_t frameId);
  bool lastFrameFailedTwice() const { return m_failedTwice; }
  // Sends what the writer holds as one frame, when it holds anything.
  void sendData();

  ASIO::IOStream* connection() const { return m_connection; }
  bool isConnected() const { return m_connection != nullptr; }
  uint32_t lastOutId() const { return m_lastOutId; }
  uint32_t lastInId() const { return m_lastInId; }
  uint32_t queuedBytes() const { return m_queuedBytes; }
  uint32_t queuedFrames() const { return m_queuedFrames; }
  std::vector<uint32_t> queuedIds() const;
  BaseFrameParser* parser() const { return m_parser.get(); }
  BaseFrameWriter* writer() const { return m_writer.get(); }
  // Used by the writer while it numbers a frame.
  uint32_t nextOutId() { return ++m_lastOutId; }

 protected:
  void dropAcked(uint32_t id);
  void releaseQueue();

  ASIO::IOStream* m_connection = nullptr;
  std::shared_ptr<ASIO::IOStream> m_connectionRef;
  std::deque<OutFrame*> m_queue;  // one reference each, oldest first
  uint32_t m_lastOutId = 0;
  uint32_t m_lastInId = 0;
  uint32_t m_queuedBytes = 0;
  uint32_t m_queuedFrames = 0;
  uint32_t m_failedFrameId = 0;
  bool m_failedTwice = false;
  std::unique_ptr<BaseFrameParser> m_parser;
  std::unique_ptr<BaseFrameWriter> m_writer;
};

}  // namespace XFL
