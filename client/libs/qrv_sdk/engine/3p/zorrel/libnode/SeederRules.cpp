/*
 * Decides which node may seed a stream and which of two candidates is preferred. isBetterSeeder
 * first runs isValidSeeder on the new candidate and then on the old one, and ranks them only when
 * both pass. The outcome therefore depends on the order of the tests, and either candidate may
 * come back with its expired decline cleared.
 */
#include "libnode/SeederRules.h"

#include "common/Logger.h"

namespace DP {

namespace {
constexpr uint32_t kMaxPeerRttMs = 20;
}

#define SEEDER_LOG(...) \
  do {                  \
    if (ctx.fullDebug) LOG_DBG(__VA_ARGS__); \
  } while (0)

bool isValidSeeder(const SeederContext& ctx, SeederCandidate& n) {
  SEEDER_LOG("    PathFinder::isValidSeeder node %u ...", n.nodeId);
  if (!n.exists || !n.connected) {
    SEEDER_LOG("    INVALID: not exists or not connected");
    return false;
  }
  if (n.declineReason != 0) {
    // The expiry second itself still counts as declined: with declineExpired 100 the node is
    // refused at 100 and accepted from 101.
    if (n.declineExpired >= ctx.nowSec) {
      SEEDER_LOG("    INVALID: declineReason %u (expire at %u now %u)", n.declineReason, n.declineExpired,
                 ctx.nowSec);
      return false;
    }
    n.declineReason = 0;
    n.declineExpired = 0;
  }
  if (n.level < 0) {
    SEEDER_LOG("    INVALID: nsl=%i", n.level);
    return false;
  }
  // System proxies skip both the ping and the priority test. Other nodes need at least one
  // measured round trip, and the publisher is exempt only from the priority test; an equal
  // priority passes.
  if (!n.sysProxy) {
    if (n.rttCount == 0 || n.rttMin > kMaxPeerRttMs) {
      SEEDER_LOG("    INVALID: bad ping (Count: %u, Min: %u)", n.rttCount, n.rttMin);
      return false;
    }
    if (n.nodeId != ctx.n0 && n.seedPriority > ctx.mySeedPriority) {
      SEEDER_LOG("    INVALID: more seed priority then my (%u < %u)", ctx.mySeedPriority, n.seedPriority);
      return false;
    }
  }
  if (ctx.hadSubscribers) {
    const bool ok = n.sysProxy || n.nodeId == ctx.n0;
    SEEDER_LOG("    CMP: ((n->isSysProxy()) || (n->did() == s->n0Did())) :: %i", ok ? 1 : 0);
    return ok;
  }
  return true;
}

bool isBetterSeeder(const SeederContext& ctx, SeederCandidate& old, SeederCandidate& n) {
  SEEDER_LOG("  Validate new seeder ...");
  if (!isValidSeeder(ctx, n)) {
    SEEDER_LOG("FALSE: New seeder is invalid");
    return false;
  }
  SEEDER_LOG("  Validate old seeder ...");
  if (!isValidSeeder(ctx, old)) {
    SEEDER_LOG("  TRUE: Old seeder is invalid");
    return true;
  }
  if (old.nodeId == n.nodeId) {
    SEEDER_LOG("  TRUE: Same seeders");
    return true;
  }
  // Both are valid and different from here on, so the order of tests sets the ranking: ordinary
  // nodes first, then the publisher, then system proxies. Between two ordinary nodes the lower
  // seedPriority wins, and a tie keeps the old one.
  if (n.sysProxy) {
    SEEDER_LOG("  FALSE: New is system proxy");
    return false;
  }
  if (old.sysProxy) {
    SEEDER_LOG("  TRUE: Old is system proxy");
    return true;
  }
  if (n.nodeId == ctx.n0) {
    SEEDER_LOG("  FALSE: New is N0");
    return false;
  }
  if (old.nodeId == ctx.n0) {
    SEEDER_LOG("  TRUE: Old is N0 and new not SysProxy ...");
    return true;
  }
  const bool better = n.seedPriority < old.seedPriority;
  SEEDER_LOG("  CMP: (n.seedPriority < old.seedPriority) = %i", better ? 1 : 0);
  return better;
}

uint32_t bestSeeder(const std::map<uint32_t, SeederListEntry>& entries, uint32_t excludeNodeId) {
  uint32_t best = 0;
  uint32_t bestPriority = 0;
  for (const auto& [id, entry] : entries) {
    if (entry.sysProxy || id == excludeNodeId) continue;
    // The map runs in ascending id order, so the strict comparison leaves a tie with the lowest
    // id. Zero in best means nothing has been picked yet.
    if (best == 0 || entry.seedPriority < bestPriority) {
      best = id;
      bestPriority = entry.seedPriority;
    }
  }
  return best;
}

}  // namespace DP
