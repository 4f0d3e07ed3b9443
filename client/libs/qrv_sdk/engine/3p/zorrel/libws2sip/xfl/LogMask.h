// Frame texts on their way to a log line: the one place that hides what must
// not be logged (tokens, keys, PINs, SDP key lines, chat, SMS and message
// bodies).
#pragma once

#include <cstddef>
#include <string>

namespace XFL {

// A copy of the XML text with the values of "subscriptionToken", "stdToken",
// "voipToken", "authKey", "hostPin", "key", "userToken", "rtpKey" and "text"
// attributes, the PIN after '_' of a "meeting:" destination and after the
// second '_' of a "to" or "toNumber" number, SDP key material
// ("inline:" crypto keys, ICE passwords) and the content of "message",
// "text" and "meta" elements replaced by "***".
std::string maskFrameText(const char* data, size_t length);
inline std::string maskFrameText(const std::string& text) {
  return maskFrameText(text.data(), text.size());
}

}  // namespace XFL
