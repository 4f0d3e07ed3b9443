// The script object "ChatGallery": a chat's gallery pane, the found messages
// of one content type of in-chat search (0 any, 1 messages, 2 files, 3
// links), newest first, without deleted ones. The searches are the chat's
// own (one per content type); the gallery starts, closes and reopens the one
// of its type and keeps a list of its found messages, rebuilt when the
// search's newest or oldest found message changed. The list holds the search
// it came from, so its messages stay valid; once the chat has no search of
// the gallery's type the list is empty.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Team {
class TeamChat;
class TeamChatSearchRequest;
}  // namespace Team
namespace UCC::UI {
class AMessage;
}

namespace OM {

class ChatGallery : public sciter::om::asset<ChatGallery> {
 public:
  // Holds a reference to the chat.
  explicit ChatGallery(Team::TeamChat* chat);

  uie::Value messageAt(int32_t index);
  bool fetchRecords(int32_t count);
  // key: a message's "id" text.
  uie::Value indexOfRecordByKey(std::string key);
  // key: a message's "timestamp" text; deleted messages are found too.
  uie::Value messageBy(std::string key);
  void searchInChat(std::string text, int32_t count, std::string contentType, std::string ext);
  void searchClose(std::string contentType);
  void openSearchHistory(std::string contentType, std::string key);
  void updateMessageList();
  int32_t messageCount();
  bool mayHaveRecords();

  int32_t searchKind() const { return searchKind_; }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ChatGallery() override = default;

 private:
  Team::TeamChat* chat() const;
  Team::TeamChatSearchRequest* request() const;
  void refresh();
  void rebuild(Team::TeamChatSearchRequest* from);

  RefObj::Ptr chat_;
  RefObj::Ptr listed_;  // the search the records came from
  std::vector<UCC::UI::AMessage*> records_;
  int32_t searchKind_ = 0;
};

}  // namespace OM
