/*
 * Defines the one shared table from message kind to script name.
 */
#include "om/ChatMessageKindNames.h"

namespace OM {

const std::map<int32_t, std::string> chatMessageKindNames = {
    {0, "unknown"}, {1, "join"}, {2, "leave"}, {3, "text"}, {4, "call"},
};

}  // namespace OM
