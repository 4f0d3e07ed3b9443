// The error that the JSON readers of the web data and of the preferences
// raise for a value of the wrong type; its text names the key.
#pragma once

#include "common/Exception.h"

namespace web::serialization {

class exception : public ::Exception {
 public:
  using ::Exception::Exception;
  const char* name() const override { return "web::serialization::exception"; }
};

}  // namespace web::serialization
