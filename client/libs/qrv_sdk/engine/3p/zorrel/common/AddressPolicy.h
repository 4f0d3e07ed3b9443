// Which addresses a request to a URL that came from outside (a linked page,
// a publish address in a message) may reach. Loopback, link-local, private
// (RFC 1918, fc00::/7), shared (100.64.0.0/10), unspecified, multicast and
// broadcast addresses, and the IPv4-mapped IPv6 forms of these, are refused,
// unless the address and port belong to an endpoint the client is
// configured with.
//
// Threads: filled before it is shared, then read from any thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

namespace ASIO {

class AddressPolicy {
 public:
  // An endpoint of the client's own configuration (a URL of one of its
  // services): its address and port stay reachable. Hosts other than
  // address literals and "localhost" are not exempted (their addresses are
  // only known at lookup time). Malformed URLs are ignored.
  void allowEndpoint(const std::string& url);
  void allowAddress(const std::string& address, uint16_t port);

  // An address in its text form ("127.0.0.1", "::ffff:10.0.0.1"); a text
  // that is no address is refused.
  bool permits(const std::string& address, uint16_t port) const;
  // True for the address ranges listed above.
  static bool isInternal(const std::string& address);

 private:
  std::set<std::pair<std::string, uint16_t>> m_allowed;  // canonical address text, port
};

}  // namespace ASIO
