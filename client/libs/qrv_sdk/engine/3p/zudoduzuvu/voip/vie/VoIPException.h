// The VoIP layer's refusal: a standard exception carrying a fixed English
// message. Operations that throw it have sent nothing and changed nothing.
#pragma once

#include <stdexcept>
#include <string>

namespace gn {

class VoIPException : public std::runtime_error {
 public:
  explicit VoIPException(const std::string& message) : std::runtime_error(message) {}
};

// One conference participant as the session controller keeps it; its record
// arrives with the session controller.
class ParticipantInfo;

}  // namespace gn
