// Atoms: process-wide 64-bit identifiers of names. The same name always gives
// the same atom; atoms are never freed. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace uie {

using Atom = uint64_t;

Atom atom(std::string_view name);
// The name of an atom; empty for an atom that was never handed out.
std::string atomName(Atom id);

}  // namespace uie
