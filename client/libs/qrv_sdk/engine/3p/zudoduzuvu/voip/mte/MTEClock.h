// The media transport's millisecond clock: the low 32 bits of the process
// uptime, compared as unsigned 32-bit differences. Tests install their own.
#pragma once

#include <cstdint>

namespace gn::MTE {

using ClockFn = uint32_t (*)();

uint32_t nowMs();
// Null puts back the uptime clock. Set before any transport runs.
void setClock(ClockFn clock);

}  // namespace gn::MTE
