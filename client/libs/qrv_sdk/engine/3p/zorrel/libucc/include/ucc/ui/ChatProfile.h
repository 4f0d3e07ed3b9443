// The descriptive part of a chat: its title, its description and its
// application metadata. The server keeps the title and a JSON text of app
// meta; the description is that JSON's string member "description", so the
// profile keeps both forms in step. A plain value; any thread.
#pragma once

#include <string>

namespace UCC::UI {

class ChatProfile {
 public:
  // description = appMeta's "description" (empty when absent, or, logged,
  // when appMeta is not JSON; appMeta then stays as it is).
  void parseAppMeta();
  // Merges description into appMeta, keeping its other members; nothing
  // when both are empty, nor (logged) when appMeta is not JSON.
  void buildAppMeta();
  // The names the chat's own code uses for the two.
  void readDescription() { parseAppMeta(); }
  void writeDescription() { buildAppMeta(); }

  // Stores both texts, then parseAppMeta.
  void setTitle(const std::string& newTitle, const std::string& newAppMeta);
  // Takes title and description where they differ, appMeta only when the
  // other's is not empty and differs; true when anything was taken.
  bool updateFrom(const ChatProfile& other);
  // Takes a group chat's subject and app meta where they differ (the
  // description follows); true when anything was taken.
  bool syncFromChat(const std::string& subject, const std::string& chatAppMeta);
  void swap(ChatProfile& other);

  bool operator==(const ChatProfile&) const = default;

  std::string title;
  std::string description;
  std::string appMeta;
};

}  // namespace UCC::UI
