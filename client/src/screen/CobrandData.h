// The brand data the configuration server answers for a cobranded
// installation, its JSON reader, and the checks that keep a brand or a
// package name inside the data folder.
#pragma once

#include <string>
#include <string_view>

namespace Screen {

struct CobrandData {
  std::string id;
  bool login = false;
  std::string resources;  // URL of the zip package
  bool sso = false;
  std::string title;
  std::string version;
  std::string web_site;
};

// Reads the member `key` of the JSON text (the root itself with an empty key)
// into the record, in the order id, login, resources, sso, title, version,
// web_site. A text field also takes a number (its decimal text); null or a
// missing key leaves the field as it is. False, with a FLT line, when the text
// is not JSON; a value of the wrong type logs a FLT line and stops the
// reading, the fields read before it keep their values, and the answer is
// still true.
bool parseJson(std::string_view text, CobrandData& record, const char* key);

// True for a name that is one path component and nothing else: letters,
// digits, "-", "_" and "." only, and neither "." nor "..".
bool isSafePathComponent(std::string_view name);

// The last segment of a URL's path, without its query or fragment; empty
// when the URL has no "/" after its scheme and host.
std::string lastUrlSegment(std::string_view url);

// Every byte but the unreserved ones (letters, digits, "-", "_", ".", "~")
// as %XX.
std::string percentEncode(std::string_view text);

}  // namespace Screen
