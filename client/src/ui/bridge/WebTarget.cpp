/*
 * Decides which web addresses and request headers a page may use, which picture files it may name,
 * and whether picture bytes are recognised and complete. Addresses are parsed into a normalised
 * host and port, then compared with the endpoints parsed the same way; refusal texts go through
 * the log form of the URL. Picture paths are judged after links are resolved, while the byte
 * checks look only at signatures and container structure and decode no pixels.
 */
#include "ui/bridge/WebTarget.h"

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

namespace uie::bridge {
namespace {

struct UriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

struct Place {
  std::string host;  // lower case, IPv6 without brackets
  int port = 0;      // the scheme's default when the URL names none
};

// Bytes are taken as unsigned, so UTF-8 bytes from 0x80 up do not count as control characters.
bool hasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

UriPtr parse(std::string_view url) {
  const std::string text(url);
  return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::optional<Place> placeOf(GUri* uri) {
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  if (!scheme || !host || !*host) return std::nullopt;
  const std::string s = lower(scheme);
  if (s != "http" && s != "https") return std::nullopt;
  Place p;
  p.host = lower(host);
  while (!p.host.empty() && p.host.back() == '.') p.host.pop_back();  // "a.example." is "a.example"
  p.port = g_uri_get_port(uri);
  if (p.port <= 0) p.port = s == "https" ? 443 : 80;
  return p;
}

// Loopback, link-local, private (IPv4 private ranges, IPv6 unique-local
// and site-local), unspecified and multicast addresses, also as IPv4 inside
// IPv6.
bool isLocalAddress(const std::string& host) {
  // Only a literal address parses here; a host name gives null and counts as not local, which
  // leaves it to the endpoint list.
  GInetAddress* a = g_inet_address_new_from_string(host.c_str());
  if (!a) return false;
  bool local = g_inet_address_get_is_any(a) || g_inet_address_get_is_loopback(a) ||
               g_inet_address_get_is_link_local(a) || g_inet_address_get_is_site_local(a) ||
               g_inet_address_get_is_multicast(a);
  if (!local && g_inet_address_get_family(a) == G_SOCKET_FAMILY_IPV6) {
    const guint8* b = g_inet_address_to_bytes(a);
    if ((b[0] & 0xfe) == 0xfc) local = true;  // fc00::/7
    static const guint8 kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, kMapped, sizeof kMapped) == 0) {
      const std::string v4 = std::to_string(b[12]) + "." + std::to_string(b[13]) + "." +
                             std::to_string(b[14]) + "." + std::to_string(b[15]);
      local = local || isLocalAddress(v4);
    }
  }
  // 100.64.0.0/10 (shared address space) and 0.0.0.0/8 are not the web either.
  if (!local && g_inet_address_get_family(a) == G_SOCKET_FAMILY_IPV4) {
    const guint8* b = g_inet_address_to_bytes(a);
    local = b[0] == 0 || (b[0] == 100 && (b[1] & 0xc0) == 64);
  }
  g_object_unref(a);
  return local;
}

}  // namespace

bool isAllowedWebTarget(std::string_view url, const std::vector<std::string>& endpoints, std::string* why) {
  auto refuse = [&](const char* reason) {
    if (why) *why = std::string(reason) + ": " + urlForLog(url);
    return false;
  };
  // This comes before parsing because parse() hands over a C string, which a NUL would cut short.
  if (hasControl(url)) return refuse("control characters in the address");
  UriPtr uri = parse(url);
  if (!uri) return refuse("not a web address");
  const std::optional<Place> target = placeOf(uri.get());
  if (!target) return refuse("not an http or https address");
  bool knownHost = false;
  bool endpointItself = false;
  for (const std::string& e : endpoints) {
    UriPtr eu = parse(e);
    const std::optional<Place> endpoint = eu ? placeOf(eu.get()) : std::nullopt;
    // An endpoint that does not parse as http or https is skipped and allows nothing.
    if (!endpoint || endpoint->host != target->host) continue;
    knownHost = true;
    if (endpoint->port == target->port) endpointItself = true;
  }
  if (isLocalAddress(target->host) && !endpointItself) return refuse("a local address");
  if (!knownHost) return refuse("a host outside the client's services");
  return true;
}

bool isForwardedRequestHeader(std::string_view name, std::string_view value) {
  static constexpr std::array<std::string_view, 7> kForwarded = {
      "accept", "accept-language", "content-language", "content-type", "range", "if-none-match",
      "if-modified-since"};
  // A line break in the value could start another header, so such a value is refused whatever the
  // name.
  if (hasControl(value)) return false;
  const std::string n = lower(std::string(name));
  return std::find(kForwarded.begin(), kForwarded.end(), n) != kForwarded.end();
}

std::string urlForLog(std::string_view url) {
  std::string text(url.substr(0, url.find_first_of("?#")));
  // User information ("user:secret@") sits between "//" and the host.
  const size_t start = text.find("//");
  if (start != std::string::npos) {
    const size_t end = text.find('/', start + 2);
    const size_t at = text.rfind('@', end == std::string::npos ? text.size() : end);
    if (at != std::string::npos && at > start) text.erase(start + 2, at - start - 1);
  }
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

std::filesystem::path pagePicturePath(std::string_view encodedPath, const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  // A NUL, or an encoded one, would end the path early: refused.
  if (encodedPath.empty() || encodedPath.front() != '/' || encodedPath.find('\0') != std::string_view::npos) return {};
  const std::string encoded(encodedPath);
  char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded) return {};
  const std::string asked = decoded;
  g_free(decoded);
  std::error_code error;
  // Resolving comes before the name and folder checks, so a link or ".." is judged by the file it
  // leads to. A path that does not exist fails here.
  const fs::path real = fs::canonical(asked, error);
  if (error || !fs::is_regular_file(real, error) || error) return {};
  static constexpr std::array<std::string_view, 6> kPictures = {".png", ".jpg", ".jpeg", ".gif", ".webp", ""};
  // A downloaded link preview is named by its address with "-" and sixteen
  // hexadecimal digits after it, whatever the address ends in: as for a
  // download without an extension, its bytes tell whether it is a picture.
  const std::string name = real.filename().string();
  // The length 17 is the dash plus sixteen digits; only lower-case hexadecimal is accepted.
  const size_t dash = name.rfind('-');
  const bool downloaded = dash != std::string::npos && name.size() - dash == 17 &&
                          name.find_first_not_of("0123456789abcdef", dash + 1) == std::string::npos;
  const std::string extension = lower(real.extension().string());
  if (!downloaded && std::find(kPictures.begin(), kPictures.end(), extension) == kPictures.end()) return {};
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code folderError;
    const fs::path base = fs::canonical(folder, folderError);
    if (folderError) continue;
    // The closing slash keeps "/a/pics" from matching "/a/pics-old/x.png"; the root already ends
    // in one.
    const std::string prefix = base.string() == "/" ? "/" : base.string() + "/";
    if (real.string().size() > prefix.size() && real.string().compare(0, prefix.size(), prefix) == 0) return real;
  }
  return {};
}

const char* pictureTypeOf(std::string_view bytes) {
  // The size test comes first, so short or empty input simply does not match.
  const auto starts = [bytes](std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Other formats also begin with "RIFF", so the form name at byte 8, after the four length bytes,
  // must match too.
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return nullptr;
}

namespace {

// Each char passes through uint8_t, since sign extension of a byte from 0x80 up would spoil the
// result. The caller ensures four bytes from at.
uint32_t bigEndian32(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
         uint8_t(b[at + 3]);
}

// Chunks from the signature on: length, type, data, CRC, up to IEND.
bool wholePng(std::string_view b) {
  // The signature is already matched, so at starts within the bytes. Twelve is a chunk's fixed
  // part: length, type and CRC, the CRC being stepped over unchecked.
  for (size_t at = 8; b.size() - at >= 12;) {
    const uint64_t length = bigEndian32(b, at);
    const bool end = b.substr(at + 4, 4) == "IEND";
    // Comparing with what remains keeps at from passing the end, so the unsigned subtraction in
    // the loop condition cannot wrap.
    if (length > b.size() - at - 12) return false;
    if (end) return true;
    at += 12 + length;
  }
  return false;
}

// Segments from the start-of-image marker on; after a start of scan its
// coded data runs to the next marker that is neither a stuffed 0xff nor a
// restart marker.
bool wholeJpeg(std::string_view b) {
  const auto byte = [b](size_t at) { return uint8_t(b[at]); };
  size_t at = 2;
  while (at < b.size()) {
    if (byte(at) != 0xff) return false;
    while (at < b.size() && byte(at) == 0xff) ++at;  // fill bytes
    if (at >= b.size()) return false;
    const uint8_t marker = byte(at++);
    if (marker == 0xd9) return true;
    // These markers stand alone, with no length after them.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (b.size() - at < 2) return false;
    // The length counts its own two bytes, so less than 2 is malformed.
    const size_t length = size_t(byte(at)) << 8 | byte(at + 1);
    if (length < 2 || length > b.size() - at) return false;
    at += length;
    if (marker != 0xda) continue;
    for (;; ++at) {
      if (b.size() - at < 2) return false;
      if (byte(at) != 0xff) continue;
      const uint8_t next = byte(at + 1);
      // The break leaves at on the 0xff, where the outer loop expects a marker; a picture with
      // several scans is followed this way.
      if (next != 0x00 && !(next >= 0xd0 && next <= 0xd7) && next != 0xff) break;
    }
  }
  return false;
}

// The screen descriptor and its colour table, then images and extensions,
// each with its data sub-blocks, up to the trailer.
bool wholeGif(std::string_view b) {
  const auto byte = [b](size_t at) { return uint8_t(b[at]); };
  // Bit 7 says a table follows, and the low three bits give its size at three bytes a colour:
  // flags 0x87 give 3 << 8 = 768 bytes for 256 colours.
  const auto table = [](uint8_t flags) -> size_t { return flags & 0x80 ? 3u << ((flags & 7) + 1) : 0; };
  if (b.size() < 13) return false;
  // The table may reach past the end; the loop below is then not entered and the result is false.
  size_t at = 13 + table(byte(10));
  // Moves at past length-prefixed blocks to the zero byte that ends them; needs at no greater than
  // the size.
  const auto subBlocks = [&]() {
    while (at < b.size()) {
      const size_t size = byte(at++);
      if (size == 0) return true;
      if (size > b.size() - at) return false;
      at += size;
    }
    return false;
  };
  while (at < b.size()) {
    const uint8_t kind = byte(at++);
    if (kind == 0x3b) return true;
    if (kind == 0x21) {
      if (at >= b.size()) return false;
      ++at;  // the extension's label
    } else if (kind == 0x2c) {
      if (b.size() - at < 10) return false;
      // The descriptor's flags are its ninth byte. A local colour table can carry at past the end,
      // hence the check before subBlocks.
      at += 9 + table(byte(at + 8));
      if (at >= b.size()) return false;
      ++at;  // the LZW code size
    } else {
      return false;
    }
    if (!subBlocks()) return false;
  }
  return false;
}

}  // namespace

// The type check also guarantees the signature bytes that the walkers skip without testing.
bool isWholePicture(std::string_view bytes) {
  const char* type = pictureTypeOf(bytes);
  if (!type) return false;
  const std::string_view kind(type);
  if (kind == "image/png") return wholePng(bytes);
  if (kind == "image/jpeg") return wholeJpeg(bytes);
  if (kind == "image/gif") return wholeGif(bytes);
  // The RIFF header's length counts what follows its first 8 bytes.
  if (bytes.size() < 12) return false;
  const uint32_t length = uint32_t(uint8_t(bytes[4])) | uint32_t(uint8_t(bytes[5])) << 8 |
                          uint32_t(uint8_t(bytes[6])) << 16 | uint32_t(uint8_t(bytes[7])) << 24;
  // The length covers at least the four bytes of "WEBP". A whole file of 100 bytes states 92; if
  // it is cut to 90, 92 exceeds 82 and it is refused.
  return length >= 4 && length <= bytes.size() - 8;
}

}  // namespace uie::bridge
