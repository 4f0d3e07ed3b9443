// What a page may reach on the web. Pages load nothing from the web
// themselves; a request to "this://net/<encoded URL>" becomes one of the
// client's requests, and only after the address inside has passed these
// checks: an http or https URL without control characters, naming a host of
// the online services the client is set up for (the endpoints), and no
// loopback, link-local, private or other local address unless that address
// and port are an endpoint's (the local service). A redirect the client's
// loader follows gets the same check. Only a few harmless request headers of
// the page go along; never credentials, cookies or the Host header.
//
// Threading: any thread; the functions keep no state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace uie::bridge {

// True when the page may reach url; otherwise false with *why set (a text
// for the page and the log, without the URL's query).
bool isAllowedWebTarget(std::string_view url, const std::vector<std::string>& endpoints, std::string* why);

// Whether a request header of the page goes along with its request.
bool isForwardedRequestHeader(std::string_view name, std::string_view value);

// The URL for a log line: no query, fragment or user information, which
// may carry tokens.
std::string urlForLog(std::string_view url);

// The file a page's picture address names ("this://picture" followed by the
// percent-encoded absolute path): its real path, with every symbolic link and
// ".." resolved, when that is a regular file strictly inside one of the
// folders (themselves resolved the same way) whose name ends in ".png",
// ".jpg", ".jpeg", ".gif" or ".webp", or has no extension at all (downloaded
// pictures are named after their URL, which may have none). Empty for
// anything else, so a page reads nothing else of the disk this way.
std::filesystem::path pagePicturePath(std::string_view encodedPath, const std::vector<std::string>& folders);

// The type of a PNG, JPEG, GIF or WebP picture by its first bytes
// ("image/png" ...); null for anything else. A page is served a picture file
// only with the type its bytes show.
const char* pictureTypeOf(std::string_view bytes);

// Whether the bytes hold a PNG, JPEG, GIF or WebP picture up to its end (a
// PNG's IEND chunk, a JPEG's end-of-image marker, a GIF's trailer, the
// length a WebP's RIFF header gives), followed by anything or nothing: false
// for a picture cut short and for anything else. A cached picture whose
// writing a crash cut short would otherwise be shown broken.
bool isWholePicture(std::string_view bytes);

}  // namespace uie::bridge
