// The meta of a message that forwards another one: the forwarded message's
// meta (a quote's members stay) with a "forward" object naming the
// forwarded message and its author.
//
// Threads: the chat client's loop.
#pragma once

#include <string>

namespace UCC::UI {

class AMessage;
class APersona;

class ForwardedMessage {
 public:
  // The persona's users give the author's display name.
  static void buildMeta(std::string& meta, const AMessage& forwarded, APersona* persona);
};

}  // namespace UCC::UI
