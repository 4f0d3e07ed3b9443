/*
 * Splits by searching on from the end of the last delimiter, and trims by erasing the tail before
 * the head.
 */
#include "meetingclient/src/TextHelpers.h"

namespace tb {

std::vector<std::string> splitText(const std::string& text, const std::string& delimiter, bool keepEmpty,
                                   bool splitAll) {
  std::vector<std::string> pieces;
  auto add = [&](std::string piece) {
    if (keepEmpty || !piece.empty()) pieces.push_back(std::move(piece));
  };
  size_t start = 0;
  while (true) {
    // An empty delimiter would match at start without ever advancing it, so it counts as not found
    // and the text stays whole.
    size_t at = delimiter.empty() ? std::string::npos : text.find(delimiter, start);
    if (at == std::string::npos) {
      add(text.substr(start));
      break;
    }
    add(text.substr(start, at - start));
    start = at + delimiter.size();
    if (!splitAll) {
      add(text.substr(start));
      break;
    }
  }
  return pieces;
}

std::string& trimText(std::string& text, const std::string& characters) {
  size_t end = text.find_last_not_of(characters);
  if (end == std::string::npos) {
    text.clear();
    return text;
  }
  text.erase(end + 1);
  // Some character outside the set is left here, so this search can't fail.
  text.erase(0, text.find_first_not_of(characters));
  return text;
}

}  // namespace tb
