// The whiteboard's colour list, from which participants get their default pen
// colour.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace Meeting {

// "#RRGGBB" texts with upper-case hexadecimal digits; 127 of them.
extern const std::array<std::string_view, 127> whiteboardPalette;

// The entry at index modulo the palette's length: any index gives a colour.
std::string_view whiteboardPaletteEntry(size_t index);

}  // namespace Meeting
