// Files the user chose in a native file dialog of this run, as pages see
// them: opaque tokens. A page hands a token back to a native operation that
// works on a file (its size, an upload); it can neither make one up nor
// learn the path behind it, so a page's script reaches no file the user did
// not pick.
//
// Threading: any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace uie::files {

// The token of a path the user chose; the same path keeps its token.
std::string tokenFor(const std::string& path);
// The path behind a token of this run; nothing for any other text.
std::optional<std::string> pathOf(std::string_view token);

}  // namespace uie::files
