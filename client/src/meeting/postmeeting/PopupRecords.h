// What the popup service answers after a meeting: a list of entries, each
// with the content of one promotion. Plain values, copied member by member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Meeting {

struct PopupMediaFile {
  std::string ext;
  int32_t width = 0;
  int32_t height = 0;
  std::string url;
  std::string mime;
};

struct PopupImage {
  std::string impressionPixel;
  PopupMediaFile mediaFile;
  PopupMediaFile mediaFileX2;
  PopupMediaFile mediaFileX4;
  std::string link;
  std::string alt;
  std::string target;
};

struct PopupContent {
  std::string type;
  PopupImage desktopVertical;
  PopupImage desktopHorizontal;
  std::string title;
  std::string text;
  std::string buttonText;
  std::string siteTag;
};

struct PopupEntry {
  std::string uid;
  std::vector<std::string> categories;
  PopupContent content;
};

}  // namespace Meeting
