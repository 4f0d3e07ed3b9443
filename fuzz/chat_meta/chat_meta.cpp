// The JSON texts other clients put into a chat: message metas, user data,
// app metas and notices.
//
// Input: the text, read as a message's meta, user data and app meta and as
// a notice. Checks that attachments and link previews come back unchanged
// through a write and a read, and that merging and stripping link previews
// keep a text that reads.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/Fail.h"
#include "support/QuietLog.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/TCCCallMessage.h"

namespace fuzz_chat_meta {

// A persona with no lists: the quote is written without the own user.
class QuotePersona : public UCC::UI::APersona {
 public:
  using APersona::APersona;
  UCC::UI::BaseChatsList* createChatsList() override { return nullptr; }
};

using Fuzz::fail;

void readNotice(const std::string& text) {
  UCC::UI::ChatNotice notice(text);
  switch (notice.type()) {
    case UCC::UI::ChatNotice::kTyping:
      (void)notice.typing();
      break;
    case UCC::UI::ChatNotice::kUpload:
      (void)notice.upload();
      break;
    case UCC::UI::ChatNotice::kCallState:
      (void)notice.callState(1);
      break;
    case UCC::UI::ChatNotice::kEmoji:
      (void)notice.emoji();
      break;
    case UCC::UI::ChatNotice::kTransferCall:
      (void)notice.transferCall();
      break;
    default:
      break;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);

  if (UCC::UI::AMetaMessage::metaKind(text) > 5) fail("a meta kind out of range");
  readNotice(text);
  (void)UCC::UI::UserData::readCallState(text);

  RefObj::Ptr hold = RefObj::Ptr::adopt(new UCC::UI::AMessage);
  auto* message = hold.as<UCC::UI::AMessage>();
  message->metaText = text;
  message->userData = text;
  message->appMeta = text;
  message->text = "fallback name";
  message->appData = std::make_unique<UCC::UI::UploaderAppData>(UCC::UI::UploaderAppData::Files{{"/tmp/a", "/tmp/a.p"}});

  {
    UCC::UI::TCCCallMessage call(message, "https://rec/base", "https://player/");
    if (call.userState > 4) fail("a user call state out of range");
  }
  (void)UCC::UI::QuoteMessage(message);

  // Attachments: what was read writes a text that reads as the same files
  // and writes back byte for byte.
  UCC::UI::AttachmentMessage attachment(message);
  std::string written;
  attachment.write(written);
  if (UCC::UI::AMetaMessage::metaKind(written) != UCC::UI::AMetaMessage::kAttachment)
    fail("a written attachment meta of another kind");
  RefObj::Ptr holdCopy = RefObj::Ptr::adopt(new UCC::UI::AMessage);
  auto* copy = holdCopy.as<UCC::UI::AMessage>();
  copy->metaText = written;
  UCC::UI::AttachmentMessage reread(copy);
  if (reread.files.size() != attachment.files.size()) fail("attachment files lost through a write");
  std::string again;
  reread.write(again);
  if (again != written) fail("an attachment meta changed through a write and a read");

  // Link previews the same way.
  UCC::UI::AppMetaMgr meta;
  meta.parse(text);
  std::string urls;
  meta.writeUrls(urls);
  UCC::UI::AppMetaMgr back;
  back.parse(urls);
  if (back.urls.size() != meta.urls.size()) fail("link previews lost through a write");
  std::string urlsAgain;
  back.writeUrls(urlsAgain);
  if (urlsAgain != urls) fail("link previews changed through a write and a read");

  std::string merged = text;
  UCC::UI::AppMetaMgr::mergeUrls(merged, urls);
  std::string stripped = urls;
  UCC::UI::AppMetaMgr::stripUrls(stripped);
  if (!stripped.empty()) fail("stripping a urls-only app meta left keys");

  RefObj::Ptr persona = RefObj::Ptr::adopt(new QuotePersona(nullptr, 1));
  std::string quote;
  UCC::UI::QuoteMessage::write(quote, *message, *persona.as<UCC::UI::APersona>());
  return 0;
}

}  // namespace fuzz_chat_meta
