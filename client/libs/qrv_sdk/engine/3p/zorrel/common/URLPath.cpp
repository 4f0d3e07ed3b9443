/*
 * Compares the URL's last character with the path's first; an empty URL counts as having no slash,
 * so "b" becomes "/b".
 */
#include "common/URLPath.h"

void appendURLPath(std::string& url, const Utils::StrRef& path) {
  if (path.isEmpty())
    return;
  const bool urlSlash = !url.empty() && url.back() == '/';
  const bool pathSlash = path[0] == '/';
  if (urlSlash && pathSlash)
    url.append(path.data() + 1, path.length() - 1);
  else if (!urlSlash && !pathSlash)
    url.append("/").append(path.data(), path.length());
  else
    url.append(path.data(), path.length());
}
