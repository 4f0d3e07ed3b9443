/*
 * Links and unlinks heap nodes at the caller's top pointer. The string size bounds both what a
 * push copies and what a pop reads.
 */
#include "PluginStack.h"

#include <cstddef>
#include <cstdlib>

namespace Installer {

bool pushString(StackNode** stackTop, int stringSize, std::u16string_view text) {
  if (stackTop == nullptr || stringSize < 1) return false;
  size_t units = static_cast<size_t>(stringSize);
  // Zero-filled, so the text is terminated whatever is copied.
  auto* node = static_cast<StackNode*>(
      std::calloc(1, offsetof(StackNode, text) + units * sizeof(char16_t)));
  if (node == nullptr) return false;
  // units is at least 1 here, so units - 1 cannot wrap. Size 3 keeps "ab" of "abcdef" and leaves
  // the third unit zero.
  size_t copied = text.size() < units - 1 ? text.size() : units - 1;
  text.copy(node->text, copied);
  node->next = *stackTop;
  *stackTop = node;
  return true;
}

std::optional<std::u16string> popString(StackNode** stackTop, int stringSize) {
  if (stackTop == nullptr || *stackTop == nullptr) return std::nullopt;
  StackNode* node = *stackTop;
  size_t limit = stringSize > 0 ? static_cast<size_t>(stringSize) : 0;
  size_t length = 0;
  while (length < limit && node->text[length] != u'\0') ++length;
  // Copied out before the free, because the characters live inside the node.
  std::u16string text(node->text, length);
  *stackTop = node->next;
  std::free(node);
  return text;
}

void clearStack(StackNode** stackTop) {
  if (stackTop == nullptr) return;
  while (StackNode* node = *stackTop) {
    *stackTop = node->next;
    std::free(node);
  }
}

}  // namespace Installer
