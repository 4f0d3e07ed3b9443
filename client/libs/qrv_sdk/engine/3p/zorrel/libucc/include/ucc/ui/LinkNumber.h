// The number encoding of recording links: base 62, most significant digit
// first, 0 as the empty text. The alphabet is a setting shared with the
// recording service; by default 0-9, A-Z, a-z in that order.
//
// Threads: set the alphabet at start-up, before any link is built.
#pragma once

#include <cstdint>
#include <string>

namespace UCC::UI::LinkNumber {

extern const char* const kDefaultAlphabet;

// Takes an alphabet of exactly 62 distinct bytes; false (nothing changed)
// otherwise.
bool setAlphabet(const std::string& alphabet);
const std::string& alphabet();

void append(std::string& out, uint64_t number);

}  // namespace UCC::UI::LinkNumber
