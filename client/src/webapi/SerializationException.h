// The error that the JSON readers of the web data and of the preferences
// raise for a value of the wrong kind, and the text-member reader they share.
#pragma once

#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

namespace web::serialization {

// Its text names the key: "\"key\" is not a string " or "\"key\" is wrong
// type". A runtime error, so that the reply handlers catch it with the rest
// of that family.
class exception : public std::runtime_error {
 public:
  explicit exception(const std::string& message) : std::runtime_error(message) {}
};

// Null leaves target unchanged; a string gives its bytes up to the first NUL;
// a non-negative integer that fits 64 bits unsigned gives its decimal digits
// (never grouped, whatever the global locale). Anything else throws the
// "is not a string " text for key.
void readString(std::string& target, const rapidjson::Value& value, const char* key);

}  // namespace web::serialization
