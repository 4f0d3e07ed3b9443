// The TCP connection of one channel of the data-protocol connector, direct,
// through an HTTP proxy or carrying a gateway tunnel, with byte counting.
// The connection that wins the connector's race goes on trial: one that
// survives it tells the transport statistics that direct connections of its
// kind work; a direct one that fails during it says that they do not.
//
// DPTransportStat keeps, for the screen-sharing engine's two connector kinds,
// a score within -5..5 (1 at first); direct channels of a kind are tried
// while its score is 0 or more.
//
// Threads: the screen-sharing engine's event loop; the byte counters are
// atomic.
#pragma once

#include <chrono>
#include <cstdint>

#include <boost/asio/steady_timer.hpp>

#include "common/RefObj.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/MediaClientConnection.h"

namespace gn {

class DPConnection;

class DPTransportStat : public RefObj {
 public:
  static constexpr int32_t kMinScore = -5;
  static constexpr int32_t kMaxScore = 5;

  DPTransportStat();
  ~DPTransportStat() override;

  // Kinds 1 and 2: whether their score is 0 or more; any other kind: true.
  bool isDirectoAllowed(uint32_t kind);
  // +1 for kind 1, +2 for kind 2, at most 5.
  void increase();
  // A connection on trial failed: a direct one lowers both scores by 1, one
  // via the gateway raises them as increase does. Nothing for a connection
  // not on trial.
  void onConnectionError(DPConnection* connection);
  // Forgets the connections on trial; negative scores go back to 0.
  void reset();

  MTE::TCPStats* counters() const { return m_counters.get(); }
  int32_t score(uint32_t kind) const { return kind == 1 ? m_score1 : m_score2; }
  DPConnection* onTrial(uint32_t kind) const { return kind == 1 ? m_connection1 : m_connection2; }

 private:
  friend class DPConnection;
  // Takes the connection off trial; false when it was not on it.
  bool leaveTrial(DPConnection* connection);

  MTE::Ref<MTE::TCPStats> m_counters;
  DPConnection* m_connection1 = nullptr;
  DPConnection* m_connection2 = nullptr;
  int32_t m_score1 = 1;
  int32_t m_score2 = 1;
};

class DPConnection : public MTE::MediaClientConnection {
 public:
  static constexpr std::chrono::milliseconds kTrialPeriod{60000};

  DPConnection(MTE::TCPStats* counters, bool viaGateway, ASIO::EventLoop& loop, Protocols::IProtocol* protocol);
  ~DPConnection() override;

  // Once, on the connection that won: kind 1 or 2 puts it on trial for the
  // trial period.
  void setTransportStat(DPTransportStat* stat, uint32_t kind);
  // The trial's end.
  void approve(const boost::system::error_code& ec);

  void close() override;
  void onProtocolError(uint32_t op, const ASIO::Error& error) override;
  void onIOError(uint32_t op, const ASIO::Error& error) override;

  bool viaGateway() const { return m_viaGateway; }
  uint32_t kind() const { return m_kind; }
  // For tests: the length of a trial from now on.
  void setTrialPeriod(std::chrono::milliseconds period) { m_trialPeriod = period; }

 private:
  void leaveTrial();

  const bool m_viaGateway;
  MTE::Ref<DPTransportStat> m_stat;
  uint32_t m_kind = 0;
  boost::asio::steady_timer m_approvalTimer;
  std::chrono::milliseconds m_trialPeriod = kTrialPeriod;
};

}  // namespace gn
