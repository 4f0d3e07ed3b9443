// The web-service reply as the reply handler reads it: the first byte picks
// the call's result type (and so its record, root element and retcode rule),
// the rest is the body of an HTTP 200 reply. Any body must end in a status,
// with or without a record, or in web::serialization::exception from a
// reader, never in a crash or a read outside a JSON value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/QuietLog.h"
#include "webapi/Reply.h"

namespace fuzz_web_records {

template <class T>
void readAs(const std::string& body, const char* root, bool readRetcode) {
  tb::web::string_entity reply;
  reply.status = 200;
  reply.text = body;
  tb::web::data_entity envelope;
  const std::optional<std::string> name = root ? std::optional<std::string>(root) : std::nullopt;
  const WebAPI::ReplyRoot found = WebAPI::findReplyRoot(reply, envelope, name, readRetcode);
  if (found.status != WebAPI::Ok) {
    if (found.value) {
      std::fprintf(stderr, "a failed reply with a value to read\n");
      std::abort();
    }
    return;
  }
  T record{};
  try {
    web::serialization::read(record, *found.value, root ? root : "");
  } catch (const web::serialization::exception&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size == 0) return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 22) {
    case 0: readAs<tb::web::AccessTokenCache>(body, nullptr, false); break;
    case 1: readAs<web::CreateSubscription>(body, nullptr, true); break;
    case 2: readAs<web::Subscription>(body, "subscription", true); break;
    case 3: readAs<web::Equipment>(body, "equipment", true); break;
    case 4: readAs<web::PhoneNumberBinding>(body, nullptr, true); break;
    case 5: readAs<web::SubscriptionsAvatars>(body, nullptr, true); break;
    case 6: readAs<web::User>(body, "user", true); break;
    case 7: readAs<web::CountryCode>(body, nullptr, true); break;
    case 8: readAs<web::ConferenceInvite>(body, nullptr, true); break;
    case 9: readAs<web::SharedConfig>(body, "shared_config", true); break;
    case 10: readAs<web::CheckPassword>(body, nullptr, true); break;
    case 11: readAs<web::SoftphoneCountries>(body, nullptr, true); break;
    case 12: readAs<web::Recording>(body, "recording", true); break;
    case 13: readAs<web::ShortURL>(body, nullptr, true); break;
    case 14: readAs<web::SendInvitationResult>(body, nullptr, true); break;
    case 15: readAs<web::AdhocReference>(body, "ad_hoc_reference", true); break;
    case 16: readAs<web::AdhocReferenceList>(body, nullptr, true); break;
    case 17: readAs<web::Rates>(body, nullptr, true); break;
    case 18: readAs<web::FileResource>(body, "file", true); break;
    case 19: readAs<web::FileResourceList>(body, nullptr, true); break;
    case 20: readAs<web::FileResourceDelete>(body, nullptr, true); break;
    default: readAs<web::FileResourceUpdate>(body, nullptr, true); break;
  }
  return 0;
}

}  // namespace fuzz_web_records
