// The program's UI archive: client/ui/ packed at build time and linked into
// the program as read-only data.
#pragma once

#include <cstdint>
#include <span>

namespace Controllers {

// The archive block; valid for the whole life of the process.
std::span<const uint8_t> uiArchiveData();

}  // namespace Controllers
