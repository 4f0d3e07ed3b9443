// How the path finder judges seeders, on plain descriptions of the nodes:
// whether a node may serve a stream to this client, whether one candidate
// should replace another, and which listed node is a conference's best
// seeder.
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <map>

namespace DP {

// One node as a seeder candidate for one stream, as the conference's node
// entry, the node and its link describe it.
struct SeederCandidate {
  uint32_t nodeId = 0;
  bool exists = false;
  bool connected = false;
  bool sysProxy = false;
  uint32_t seedPriority = 0;
  uint32_t declineReason = 0;
  uint32_t declineExpired = 0;  // seconds since process start
  int32_t level = -1;           // in the stream's node map
  uint32_t rttCount = 0;        // round trips measured on the link
  uint32_t rttMin = 0;          // ms
};

// The stream and this client, as the judgement needs them.
struct SeederContext {
  uint32_t n0 = 0;  // the publisher
  uint32_t mySeedPriority = 0;
  bool hadSubscribers = false;
  uint32_t nowSec = 0;
  bool fullDebug = false;
};

// May the candidate serve the stream? An expired decline is cleared in the
// candidate (the caller writes it back to the conference's node list).
bool isValidSeeder(const SeederContext& ctx, SeederCandidate& candidate);
// Should candidate replace current?
bool isBetterSeeder(const SeederContext& ctx, SeederCandidate& current, SeederCandidate& candidate);

struct SeederListEntry {
  uint32_t seedPriority = 0;
  bool sysProxy = false;
};
// The listed node with the lowest seed priority, system proxies and the
// excluded id skipped; on a tie the lowest id; 0 when there is none.
uint32_t bestSeeder(const std::map<uint32_t, SeederListEntry>& entries, uint32_t excludeNodeId);

}  // namespace DP
