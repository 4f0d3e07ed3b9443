// Joining a URL and a path.
#pragma once

#include <string>

#include "common/StrRef.h"

// Appends path to url with exactly one '/' between them: a leading '/' of
// the path is dropped when the URL ends with one, one is inserted when
// neither has it; an empty path changes nothing.
void appendURLPath(std::string& url, const Utils::StrRef& path);
