// The services proxy with the version-4 adapter against the local service:
// sign-in, token renewal on a refused token, clock correction on a refused
// time, each request seen through the adapter's start hook on its way out.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "localservice/LocalServiceTest.h"
#include "webservices/ResultBuilder.h"
#include "webservices/Servicesv3Adapter.h"
#include "webservices/Servicesv4Adapter.h"
#include "webservices/ServicesProxy.h"

namespace tb::web::QRV {
namespace {

using Testing::LocalService;
using Reply = std::shared_ptr<string_entity>;

// RapidJSON reports bad input through the document instead of throwing, and the value is then not
// an object. Callers therefore test IsObject() before they index into it.
rapidjson::Document parsed(const std::string& text) {
  rapidjson::Document document;
  document.Parse(text.c_str());
  return document;
}

// Each test gets its own proxy, already initialised for API kind 1, and a record of every request
// that passes the start hook. Tests take sentCount() before a call and sentSince() after it to see
// just the requests that call caused, hidden repeats included.
class ServicesAgainstLocalServiceTest : public Testing::LocalServiceTest {
 protected:
  void SetUp() override {
    LocalServiceTest::SetUp();
    ASSERT_TRUE(proxy.init({1, service.webApiUrl(), service.clientId(), service.clientSecret()}));
    // The reference form of dynamic_cast throws if the strategy is not the version-4 adapter, so a
    // wrong adapter cannot go unnoticed here.
    watch(dynamic_cast<Servicesv4Adapter&>(*proxy.strategy()).wrapper());
  }

  void watch(HTTPRequestContainer& container) {
    container.setStartHook([this](const HTTPRequest::Params& p) {
      std::lock_guard<std::mutex> guard(lock);
      sent.push_back(p);
      // True lets the request go out; the hook only records it.
      return true;
    });
  }

  // Copies the requests from index from onwards. The index must not exceed the current count,
  // which holds for a value taken earlier from sentCount() because sent only grows.
  std::vector<HTTPRequest::Params> sentSince(size_t from) {
    std::lock_guard<std::mutex> guard(lock);
    return std::vector<HTTPRequest::Params>(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> guard(lock);
    return sent.size();
  }

  // Makes a call and waits for the one reply its caller gets.
  Reply call(const std::function<bool(Handlers)>& start, Handlers h = {}) {
    auto done = std::make_shared<std::promise<Reply>>();
    // Replaces the caller's onResult and keeps the other handlers, such as onTokens or onProgress.
    // The promise is shared with the handler, so a reply that comes after the timeout still finds
    // it alive. A second reply would make set_value throw, which is why one call may deliver one
    // result only.
    h.onResult = [done](const Reply& r) { done->set_value(r); };
    // A refused start returns null at once instead of waiting 30 seconds for a reply that will not
    // come. A timeout gives null too, so callers assert on the pointer before they read it.
    if (!start(h)) return nullptr;
    auto future = done->get_future();
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return nullptr;
    return future.get();
  }

  // A JSON POST to the service's test controls ("_admin/...").
  void admin(const std::string& path, const std::string& json) {
    // The leading slash is added here, so callers pass paths such as "_admin/clock". A failed
    // ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    const auto reply = service.admin("POST", "/" + path, json);
    ASSERT_EQ(reply.status, 200) << path << ": " << reply.body;
  }

  // Sends one request, which takes index 0 in sent when it is the test's first call. Tests that
  // compare later requests must skip it.
  void signIn() {
    AuthorizationParameters credentials;
    credentials.userName = LocalService::kDemoEmail;
    credentials.password = LocalService::kDemoPassword;
    Reply r = call([&](Handlers h) { return proxy.authorize(credentials, h); });
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->text;
  }

  // The worker is declared before the proxy because the proxy is built on its loop. Members are
  // destroyed in reverse order, so the loop also outlives the proxy.
  qrv_test::Worker worker;
  ServicesProxy proxy{worker.loop()};
  std::mutex lock;
  std::vector<HTTPRequest::Params> sent;  // guarded by lock
};

TEST_F(ServicesAgainstLocalServiceTest, PasswordGrantFillsTheTokenStore) {
  signIn();
  ASSERT_EQ(sentSince(0).size(), 1u);
  EXPECT_EQ(sentSince(0)[0].parameters.at("grant_type"), "password");
  const std::string access = proxy.getCache().get("access_token");
  EXPECT_FALSE(access.empty());
  EXPECT_FALSE(proxy.getCache().get("refresh_token").empty());

  // A later call without a token of its own uses the stored one.
  Reply user = call([&](Handlers h) { return proxy.getUser(UserParameters{}, h); });
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 200);
  EXPECT_NE(user->text.find(R"("user")"), std::string::npos) << user->text;
  // Index 1 skips the sign-in. If the user call had sent nothing, at(0) would throw instead of
  // reading past the end.
  EXPECT_EQ(sentSince(1).at(0).parameters.at("access_token"), access);

  // A refused sign-in leaves the stored tokens as they were.
  AuthorizationParameters wrong;
  wrong.userName = LocalService::kDemoEmail;
  wrong.password = "wrong";
  Reply refused = call([&](Handlers h) { return proxy.authorize(wrong, h); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(proxy.getCache().get("access_token"), access);
}

TEST_F(ServicesAgainstLocalServiceTest, RefusedTokenIsRenewedOnceAndTheCallRepeated) {
  signIn();
  const std::string oldAccess = proxy.getCache().get("access_token");
  const std::string oldRefresh = proxy.getCache().get("refresh_token");
  // The count of 1 limits the fault to one refusal, so the repeated call can succeed. A larger
  // count would refuse the repeat as well.
  admin("_admin/faults", R"({"path": "/api/v4/user", "fault": "unauthorized", "count": 1})");

  std::vector<std::string> tokens;
  Handlers h;
  // Each call adds one string holding both tokens, so the final comparison checks the values,
  // their order and that the handler ran exactly once. The vector has no lock: it is read only
  // after call() has returned, so onTokens must run before onResult.
  h.onTokens = [&](const std::string& a, const std::string& r) { tokens.push_back(a + " " + r); };
  const size_t from = sentCount();
  Reply user = call([&](Handlers set) { return proxy.getUser(UserParameters{}, set); }, h);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->status, 200) << user->text;

  auto requests = sentSince(from);
  // The three requests are the refused call with the old token, the renewal with the old refresh
  // token, and the repeat with the new access token. The caller still sees one reply, the last
  // one.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].parameters.at("access_token"), oldAccess);
  EXPECT_EQ(requests[1].url, service.webApiUrl() + "api/v4/token");
  EXPECT_EQ(requests[1].parameters.at("grant_type"), "refresh_token");
  EXPECT_EQ(requests[1].parameters.at("refresh_token"), oldRefresh);
  const std::string newAccess = proxy.getCache().get("access_token");
  EXPECT_NE(newAccess, oldAccess);
  EXPECT_EQ(requests[2].url, service.webApiUrl() + "api/v4/user");
  EXPECT_EQ(requests[2].parameters.at("access_token"), newAccess);
  EXPECT_EQ(tokens, std::vector<std::string>{newAccess + " " + proxy.getCache().get("refresh_token")});
}

TEST_F(ServicesAgainstLocalServiceTest, RefusedTimeIsCorrectedOnceAndTheCallRepeated) {
  // The service's clock runs 1000 s ahead: the first signed request is too
  // old for it, and its reply carries the service's time.
  admin("_admin/clock", R"({"offset": 1000})");
  qrv_test::ScopedCapture log;
  const size_t from = sentCount();
  // There is no sign-in here: the lookup is accepted on its signature and time alone.
  Reply lookup = call([&](Handlers h) {
    return proxy.lookupPhoneNumber(LookupPhoneNumberParameters{"5551234", "", "", {}}, h);
  });
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->status, 200);
  EXPECT_EQ(lookup->text.find("request_is_too_old"), std::string::npos) << lookup->text;

  auto requests = sentSince(from);
  // Exactly two requests means that the time is taken from the refusal itself, with no extra
  // request to ask for it. If the first carries _t 5000, the second carries 6000, or 6001 when a
  // second has passed in between.
  ASSERT_EQ(requests.size(), 2u);
  const int64_t first = std::stoll(requests[0].parameters.at("_t"));
  const int64_t second = std::stoll(requests[1].parameters.at("_t"));
  // The local clock may pass a second boundary between the two requests.
  EXPECT_GE(second - first, 1000);
  EXPECT_LE(second - first, 1001);
  const int64_t correction = proxy.strategy()->getTimeCorrection().load();
  // Both clocks are read in whole seconds at slightly different moments, so the correction may be
  // 999 or 1001. The log check below therefore uses the value read, not a fixed 1000.
  EXPECT_NEAR(static_cast<double>(correction), 1000.0, 1.0);
  EXPECT_TRUE(log->contains("[SDK][api][qrv] Updated time correction to " + std::to_string(correction) + " sec"));
}

TEST_F(ServicesAgainstLocalServiceTest, StoredFileIsUploadedListedReadDescribedAndDeleted) {
  signIn();
  const std::string path = (service.stateDir() / "upload source.bin").string();
  std::string bytes(70000, '\0');
  // The factor 7 is odd, so the low byte runs through all 256 values, zero, CR and LF among them.
  // An upload that treated the content as text would break on them.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the upload opens it.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  std::mutex progressLock;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  Handlers h;
  h.onProgress = [&](uint64_t done, uint64_t total, const HTTPRequest::Ptr&) {
    std::lock_guard<std::mutex> guard(progressLock);
    progress.emplace_back(done, total);
  };
  FileResourceUploadParameters upload;
  upload.path = path;
  upload.resourceType = "attachment";
  // Differs from the name in the path and contains a space and parentheses, so the form has to
  // carry a name that is not a plain word.
  upload.fileName = "report (final).bin";
  Reply uploaded = call([&](Handlers set) { return proxy.uploadFile(upload, set); }, h);
  ASSERT_TRUE(uploaded);
  ASSERT_EQ(uploaded->status, 200) << uploaded->text;
  const rapidjson::Document reply = parsed(uploaded->text);
  // Indexing a missing member is an assertion failure in RapidJSON, so the shape is checked before
  // "file" is read.
  ASSERT_TRUE(reply.IsObject() && reply.HasMember("file")) << uploaded->text;
  const auto& file = reply["file"];
  const std::string fileId = file["id"].GetString();
  EXPECT_EQ(file["size"].GetUint64(), bytes.size());
  {
    // The form carries the file and its part headers: the reports rise to
    // the form's length, which holds the whole file.
    std::lock_guard<std::mutex> guard(progressLock);
    ASSERT_FALSE(progress.empty());
    // Strictly rising values also rule out two reports for the same position.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.back().first, progress.back().second);
    EXPECT_GT(progress.back().second, bytes.size());
  }

  FileResourceListParameters list;
  list.limit = 10;
  list.resourceType = "attachment";
  Reply listed = call([&](Handlers set) { return proxy.filesList(list, set); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->status, 200) << listed->text;
  EXPECT_NE(listed->text.find(fileId), std::string::npos) << listed->text;

  FileResourceUpdateParameters describe;
  describe.fileId = fileId;
  // The quotation marks and the backslash must be escaped in the JSON that is sent. The text is
  // read back below and compared after parsing, so missing or doubled escaping would show.
  describe.description = "quarterly \"final\" \\ report";
  Reply described = call([&](Handlers set) { return proxy.updateFile(describe, set); });
  ASSERT_TRUE(described);
  EXPECT_EQ(described->status, 200) << described->text;

  FileResourceGetParameters get;
  get.fileId = fileId;
  Reply got = call([&](Handlers set) { return proxy.getFile(get, set); });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->status, 200) << got->text;
  const rapidjson::Document record = parsed(got->text);
  ASSERT_TRUE(record.IsObject() && record.HasMember("file")) << got->text;
  EXPECT_STREQ(record["file"]["description"].GetString(), describe.description.c_str());

  FileResourceDeleteParameters remove;
  remove.fileId = fileId;
  Reply deleted = call([&](Handlers set) { return proxy.deleteFile(remove, set); });
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->text;
  // Asking again for the deleted id shows that the file is really gone. The 404 comes through
  // onResult like any other reply, so the pointer is set.
  Reply gone = call([&](Handlers set) { return proxy.getFile(get, set); });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
  std::filesystem::remove(path);
}

TEST_F(ServicesAgainstLocalServiceTest, BindingRefusedAsTooOldIsRepeatedWithTheCorrectedTime) {
  // The service's clock is now 700 s behind, so the correction has to be negative, unlike in the
  // lookup test.
  admin("_admin/clock", R"({"offset": -700})");
  PhoneNumberBindingParameters binding;
  binding.maxTtl = 60;
  binding.guid = "guid-1";
  const size_t from = sentCount();
  Reply bound = call([&](Handlers h) { return proxy.bindPhoneNumber(binding, h); });
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->status, 200);
  EXPECT_NE(bound->text.find("redirect_did"), std::string::npos) << bound->text;

  auto requests = sentSince(from);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].url, service.webApiUrl() + "api/v4/phone_numbers/binding");
  // The repeat sends the same body; the new time travels in the parameters.
  EXPECT_EQ(requests[1].body, requests[0].body);
  const int64_t first = std::stoll(requests[0].parameters.at("_t"));
  const int64_t second = std::stoll(requests[1].parameters.at("_t"));
  // With a first _t of 5000 the second is 4300, or 4301 if the local clock passed a second
  // boundary in between, which gives -700 or -699.
  EXPECT_LE(second - first, -699);
  EXPECT_GE(second - first, -700);
  EXPECT_NEAR(static_cast<double>(proxy.strategy()->getTimeCorrection().load()), -700.0, 1.0);
}

TEST_F(ServicesAgainstLocalServiceTest, Version3PasswordNeverReachesTheLogInClear) {
  // The local service has no version-3 API: the request is refused, and
  // every line about it must mask the password in its URL.
  proxy.terminate();
  ASSERT_TRUE(proxy.init({0, service.webApiUrl(), service.clientId(), service.clientSecret()}));
  qrv_test::ScopedCapture log;
  AuthorizationParameters credentials;
  credentials.userName = LocalService::kDemoEmail;
  credentials.password = "v3-secret-password";
  Reply r = call([&](Handlers h) { return proxy.authorize(credentials, h); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // Guards against an empty success: if no line named the request's URL, the password would be
  // absent for the wrong reason.
  bool urlLogged = false;
  for (const std::string& m : log->messages()) {
    EXPECT_EQ(m.find("v3-secret-password"), std::string::npos) << m;
    urlLogged |= m.find("get_access_token") != std::string::npos;
  }
  EXPECT_TRUE(urlLogged);
}

}  // namespace
}  // namespace tb::web::QRV
