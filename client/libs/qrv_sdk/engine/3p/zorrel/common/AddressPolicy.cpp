/*
 * Decides whether an address given as text may be reached on a port. The text is parsed into an
 * asio address first, and only the parsed value is tested against the IPv4 or IPv6 ranges. An
 * internal address passes only when its canonical text and port are found in m_allowed, which the
 * allow calls fill from the client's configuration.
 */
#include "common/AddressPolicy.h"

#include <strings.h>

#include <array>
#include <exception>

#include <boost/asio/ip/address.hpp>

#include "common/HTTPURL.h"

namespace ASIO {

namespace {

bool internalV4(const boost::asio::ip::address_v4& a) {
  const uint32_t v = a.to_uint();
  struct Range {
    uint32_t net;
    int bits;
  };
  static constexpr std::array<Range, 10> kRanges{{
      {0x00000000, 8},    // "this network", unspecified
      {0x0A000000, 8},    // 10/8
      {0x64400000, 10},   // 100.64/10, shared address space
      {0x7F000000, 8},    // loopback
      {0xA9FE0000, 16},   // link-local
      {0xAC100000, 12},   // 172.16/12
      {0xC0A80000, 16},   // 192.168/16
      {0xE0000000, 4},    // multicast
      {0xF0000000, 4},    // reserved
      {0xFFFFFFFF, 32},   // broadcast
  }};
  for (const Range& r : kRanges) {
    const uint32_t mask = r.bits == 0 ? 0 : ~uint32_t{0} << (32 - r.bits);
    if ((v & mask) == r.net)
      return true;
  }
  return false;
}

bool internalV6(const boost::asio::ip::address_v6& a) {
  if (a.is_v4_mapped())
    return internalV4(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a));
  const auto b = a.to_bytes();
  if (a.is_unspecified() || a.is_loopback() || a.is_multicast() || a.is_link_local())
    return true;
  if ((b[0] & 0xFE) == 0xFC)  // fc00::/7, unique local
    return true;
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0)  // fec0::/10, site-local (deprecated)
    return true;
  // ::/96, the deprecated IPv4-compatible form.
  bool zero = true;
  for (int i = 0; i < 12; ++i)
    zero &= b[i] == 0;
  return zero;
}

bool parse(std::string text, boost::asio::ip::address& out) {
  // URL hosts write IPv6 literals in brackets, so "[::1]" is parsed as "::1".
  if (text.size() > 2 && text.front() == '[' && text.back() == ']')
    text = text.substr(1, text.size() - 2);
  boost::system::error_code ec;
  out = boost::asio::ip::make_address(text, ec);
  return !ec;
}

}  // namespace

void AddressPolicy::allowAddress(const std::string& address, uint16_t port) {
  boost::asio::ip::address a;
  // The parsed address is stored as canonical text, so that permits() finds it whatever spelling
  // either side used.
  if (parse(address, a))
    m_allowed.emplace(a.to_string(), port);
}

void AddressPolicy::allowEndpoint(const std::string& url) {
  try {
    const Protocols::HTTP::URL parsed(url);
    const std::string host = parsed.host().str();
    const uint16_t port = static_cast<uint16_t>(parsed.getPort());
    // A host name would not parse as an address, so "localhost" is spelled out as both loopback
    // addresses.
    if (strcasecmp(host.c_str(), "localhost") == 0) {
      allowAddress("127.0.0.1", port);
      allowAddress("::1", port);
      return;
    }
    allowAddress(host, port);
  } catch (const std::exception&) {
  }
}

bool AddressPolicy::isInternal(const std::string& address) {
  boost::asio::ip::address a;
  // Text that cannot be parsed counts as internal, so a caller that asks only this still refuses
  // it.
  if (!parse(address, a))
    return true;
  return a.is_v4() ? internalV4(a.to_v4()) : internalV6(a.to_v6());
}

bool AddressPolicy::permits(const std::string& address, uint16_t port) const {
  boost::asio::ip::address a;
  if (!parse(address, a))
    return false;
  if (!isInternal(address))
    return true;
  if (m_allowed.count({a.to_string(), port}))
    return true;
  // An allowed IPv4 endpoint is the same endpoint in its mapped form.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    const auto v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    return m_allowed.count({v4.to_string(), port}) > 0;
  }
  return false;
}

}  // namespace ASIO
