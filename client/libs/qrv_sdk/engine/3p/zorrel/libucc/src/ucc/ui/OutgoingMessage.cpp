#include "ucc/ui/OutgoingMessage.h"

#include "ucc/ui/AMessage.h"

namespace UCC::UI {

void OutgoingMessage::addFile(const std::string& path, int32_t kind) {
  File file;
  file.path = path;
  const size_t slash = path.find_last_of("/\\");
  file.name = slash == std::string::npos ? path : path.substr(slash + 1);
  file.kind = kind;
  files.push_back(std::move(file));
}

void OutgoingMessage::setQuote(AMessage* message, const std::string& text) {
  quotedMessage = RefObj::Ptr(message);
  quotedText = text;
}

}  // namespace UCC::UI
