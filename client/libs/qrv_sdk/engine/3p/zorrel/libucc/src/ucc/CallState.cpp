/*
 * Turns the numbers of call states and end reasons into texts and back, through one pair of
 * templates over two name tables. The order of the tables must follow the enums, since value n is
 * entry n - 1.
 */
#include "ucc/CallState.h"

#include <iterator>

namespace UCC {

namespace {

constexpr const char* kStates[] = {"DECLINED", "JOINED", "LEAVE", "MISSING"};
constexpr const char* kReasons[] = {"REJECTED", "UNANSWERED"};

template <size_t N>
const char* toText(const char* const (&names)[N], uint32_t value) {
  // Testing for 0 first keeps value - 1 from wrapping around; 2 gives kStates[1], "JOINED".
  return value >= 1 && value <= N ? names[value - 1] : "UNKNOWN";
}

template <size_t N>
uint32_t fromText(const char* const (&names)[N], std::string_view text) {
  for (size_t i = 0; i < N; ++i)
    if (text == names[i]) return static_cast<uint32_t>(i + 1);
  return 0;
}

}  // namespace

const char* userCallStateToText(uint32_t state) { return toText(kStates, state); }
uint32_t userCallStateFromText(std::string_view text) { return fromText(kStates, text); }
const char* callEndReasonToText(uint32_t reason) { return toText(kReasons, reason); }
uint32_t callEndReasonFromText(std::string_view text) { return fromText(kReasons, text); }

}  // namespace UCC
