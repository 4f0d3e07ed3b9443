// The reply envelope of a web-service call: outcome, status and reply text,
// the text parsed as JSON on demand, and the service's error fields.
//
// Threads: not locked. The result builder fills an envelope on the request's
// I/O service before handing it out; afterwards one reader at a time may use
// it (parse() changes the document).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include <rapidjson/document.h>

#include "common/Exception.h"

namespace tb::web {

class string_entity : public Printable {
 public:
  enum Result : int32_t {
    Succeeded = 0,
    // An HTTP error status, or a reply that could not be delivered as text.
    Refused = 1,
    // No reply at all: failure codes of 600 and more.
    NoReply = 2,
  };

  string_entity() = default;
  string_entity(const string_entity&) = default;
  string_entity& operator=(const string_entity&) = default;
  ~string_entity() override = default;

  void print(std::ostream& out) const override { out << text; }
  virtual const std::string& getText() const { return text; }

  int32_t result = Succeeded;
  int32_t status = 0;
  std::string text;
};

class json_entity : public string_entity {
 public:
  json_entity() = default;
  // Copies outcome, status and text only: the receiver parses anew.
  json_entity(const json_entity& other) : string_entity(other) {}
  json_entity& operator=(const json_entity& other) { return *this = static_cast<const string_entity&>(other); }
  json_entity& operator=(const string_entity& other) {
    string_entity::operator=(other);
    return *this;
  }

  // True when the text is not empty and parses without error.
  virtual bool isValid();
  virtual void parseError() {}
  // Parses the text unless an object root was parsed before: a root of any
  // other kind is parsed again on every call. On an error the document keeps
  // its root and records the error code and offset.
  virtual rapidjson::Document& parse();

  const rapidjson::Document& document() const { return m_document; }

 private:
  rapidjson::Document m_document;
};

class data_entity : public json_entity {
 public:
  data_entity() = default;
  data_entity(const data_entity& other) : json_entity(other) {}
  data_entity& operator=(const data_entity& other) { return *this = static_cast<const string_entity&>(other); }
  data_entity& operator=(const string_entity& other) {
    json_entity::operator=(other);
    return *this;
  }

  // Reads "retcode" and, for a non-zero retcode, "error" and then
  // "error_description". A member of an unexpected JSON kind counts as
  // absent.
  void parseError() override;

  int32_t retcode = 0;
  std::string error;
  std::string errorDescription;
};

}  // namespace tb::web
