// The installer's string stack as its plug-ins see it: a singly linked list
// of UTF-16 strings behind one pointer to the top node. The installer passes
// the address of that pointer to every plug-in call; a push links a new node
// above the top, a pop unlinks the top. Not thread-safe: the installer calls
// its plug-ins from one thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Installer {

// Nodes are allocated with calloc by whoever pushes and freed with free by
// whoever pops, so the installer and its plug-ins share one C heap.
struct StackNode {
  StackNode* next;  // the node below; null at the bottom
  // Zero-terminated, at most the stack's string size units with the zero.
  char16_t text[];
};

// The signature of a plug-in export: parent window (unused here), string size
// in UTF-16 units, the installer's variables block, the address of the
// stack-top pointer, extra parameters.
using PluginFunction = void(void* parentWindow, int stringSize,
                            char16_t* variables, StackNode** stackTop,
                            void* extra);

// Pushes `text`, cut to stringSize - 1 units so that the zero fits. Answers
// false and leaves the stack as it was when there is no stack-top pointer,
// the string size cannot hold even the zero, or memory runs out.
bool pushString(StackNode** stackTop, int stringSize, std::u16string_view text);

// Unlinks and frees the top node and answers its text, read up to its zero
// but never past stringSize units. Nothing when the stack is empty or there
// is no stack-top pointer.
std::optional<std::u16string> popString(StackNode** stackTop, int stringSize);

// Frees every node; the top pointer ends up null.
void clearStack(StackNode** stackTop);

}  // namespace Installer
