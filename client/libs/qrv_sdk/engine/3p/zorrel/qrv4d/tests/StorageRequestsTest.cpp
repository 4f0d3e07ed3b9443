// What the storage uploader and downloader send and how they take the
// replies, against a scripted loopback peer that records each request.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ScriptedServer.h"
#include "TransferJournal.h"
#include "common/Exception.h"

namespace qrv4d_test {
namespace {

using QRV4D::StorageSettings;
using qrv_test::Peer;
using qrv_test::ScriptedServer;

std::string base64(const std::string& text) {
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string reply(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

ScriptedServer::Script answer(const std::string& status, const std::string& body) {
  return [status, body](Peer& peer) {
    peer.readRequest();
    peer.send(reply(status, body));
    peer.waitClosed();
  };
}

// The value of a header line of a request, or "(none)".
std::string header(const std::string& request, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  const size_t at = request.find(key);
  if (at == std::string::npos) return "(none)";
  const size_t from = at + key.size();
  return request.substr(from, request.find("\r\n", from) - from);
}

class StorageRequestsTest : public ::testing::Test {
 protected:
  StorageRequestsTest() {
    dir = std::filesystem::path(::testing::TempDir()) / ("qrv4d-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    source = (dir / "report.txt").string();
    writeFile(source, "report body");
  }
  ~StorageRequestsTest() override { std::filesystem::remove_all(dir); }

  StorageSettings settings(const ScriptedServer& server) {
    StorageSettings s;
    s.url = server.base();
    s.containerSid = "c1";
    s.authType = StorageSettings::AuthBasic;
    s.authString = "user:secret";
    return s;
  }

  Worker worker;
  Journal journal;
  std::filesystem::path dir;
  std::string source;
};

TEST_F(StorageRequestsTest, UploadCarriesBasicSplitAndLifetimeAsTheServiceExpects) {
  struct Case {
    const char* label;
    int32_t authType;
    std::string authString;
    uint32_t ttl;
    std::string authorization;  // expected header value
    bool badBasic;
    std::string lifetime;
  };
  const std::vector<Case> cases = {
      {"plain", 1, "user:secret", 604800, "Basic " + base64("user:secret"), false, "604800"},
      {"two colons: the rest is the password", 1, "user:pa:ss", 0, "Basic " + base64("user:pa:ss"), false,
       "\"2592000\""},
      {"leading colon skipped", 1, ":user:pw", 0, "Basic " + base64("user:pw"), false, "\"2592000\""},
      {"trailing colon", 1, "user:", 1, "Basic " + base64("user::"), true, "1"},
      {"no colon", 1, "user", 1, "Basic " + base64("user:"), true, "1"},
      {"bearer", 2, "tok-1", 1, "Bearer tok-1", false, "1"},
      {"none", 0, "ignored", 1, "(none)", false, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    journal.clear();
    ScriptedServer server({answer("200 OK", R"({"file_sid":"sid-1","publish_uri":"https://p.test/x"})")});
    StorageSettings s = settings(server);
    s.authType = c.authType;
    s.authString = c.authString;
    s.ttl = c.ttl;
    qrv_test::ScopedCapture log;
    auto up = make<Uploader>(worker.loop(), s, journal);
    up->upload(source, "");
    ASSERT_TRUE(journal.waitFinal());
    EXPECT_EQ(up->state(), QRV4D::SCUploader::Done);
    EXPECT_EQ(up->fileSid(), "sid-1");
    EXPECT_EQ(up->publishUri(), "https://p.test/x");

    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests()[0];
    EXPECT_EQ(request.rfind("POST /files HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(header(request, "Authorization"), c.authorization);
    EXPECT_EQ(log->contains("QRV4D:: bad authString [***] for basic AUTH"), c.badBasic);
    for (const std::string& m : log->messages()) EXPECT_EQ(m.find("secret"), std::string::npos) << m;

    // The form: the file part, then the description, then the closing line.
    const std::string type = header(request, "Content-Type");
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
    const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    EXPECT_EQ(std::to_string(body.size()), header(request, "Content-Length"));
    const size_t data = body.find("name=\"data\"; filename=\"report.txt\"");
    const size_t bytes = body.find("report body");
    const std::string description = R"({"name":"report.txt","container_sid":"c1","lifecycle_action":"delete",)"
                                    R"("lifecycle_ttl":)" + c.lifetime + "}";
    const size_t object = body.find(description);
    ASSERT_NE(data, std::string::npos) << body;
    ASSERT_NE(object, std::string::npos) << body;
    EXPECT_LT(data, bytes);
    EXPECT_LT(bytes, object);
    EXPECT_NE(body.find("application/json; charset=utf-8"), std::string::npos);
    EXPECT_EQ(body.substr(body.size() - boundary.size() - 6), "\r\n--" + boundary + "--");
    EXPECT_EQ(up->sent(), static_cast<uint64_t>(up->contentLength()));
    journal.read([&] {
      EXPECT_FALSE(journal.reports.empty());
      if (!journal.reports.empty()) {
        EXPECT_EQ(journal.reports.back(), up->sent());
      }
      return 0;
    });
  }
}

TEST_F(StorageRequestsTest, UploadRepliesAndFailures) {
  struct Case {
    const char* label;
    std::string status;
    std::string body;
    int32_t finalState;
    uint32_t kind;
    int32_t code;
    std::string message;  // empty: not compared
    std::string fileSid;
    std::string publishUri;
  };
  const std::vector<Case> cases = {
      {"file id after other members, no address", "200 OK", R"({"size":3,"x":{"file_sid":"inner"},"file_sid":"s9"})",
       200, 0, 0, "", "s9", ""},
      {"file id only nested", "200 OK", R"({"file":{"file_sid":"s9"},"publish_uri":"u"})", 500, 3, 0,
       "File SID not found in server response", "", "u"},
      {"empty file id", "200 OK", R"({"file_sid":""})", 500, 3, 0, "File SID not found in server response", "", ""},
      {"not JSON", "200 OK", "<html>", 500, 3, 0, "", "", ""},
      {"empty body", "200 OK", "", 500, 3, 0, "File SID not found in server response", "", ""},
      {"refused", "507 Insufficient Storage", R"({"file_sid":"s9"})", 500, 3, 507, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    journal.clear();
    ScriptedServer server({answer(c.status, c.body)});
    auto up = make<Uploader>(worker.loop(), settings(server), journal);
    up->upload(source, "given name.txt");
    ASSERT_TRUE(journal.waitFinal());
    EXPECT_EQ(up->state(), c.finalState);
    EXPECT_EQ(up->fileSid(), c.fileSid);
    EXPECT_EQ(up->publishUri(), c.publishUri);
    journal.read([&] {
      if (c.finalState == 500) {
        EXPECT_EQ(journal.errors.size(), 1u);
        if (!journal.errors.empty()) {
          EXPECT_EQ(journal.errors[0].kind, c.kind);
          EXPECT_EQ(journal.errors[0].code, c.code);
          if (!c.message.empty()) {
            EXPECT_EQ(journal.errors[0].message, c.message);
          }
          EXPECT_FALSE(journal.errors[0].message.empty());
        }
      } else {
        EXPECT_TRUE(journal.errors.empty());
      }
      return 0;
    });
  }
}

TEST_F(StorageRequestsTest, UploadOfAMissingFileFailsBeforeAnyByteAndStartsOnlyOnce) {
  ScriptedServer server({answer("200 OK", R"({"file_sid":"s"})")});
  auto up = make<Uploader>(worker.loop(), settings(server), journal);
  up->upload((dir / "missing.bin").string(), "");
  ASSERT_TRUE(journal.waitFinal());
  journal.read([&] {
    EXPECT_EQ(journal.transitions, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 500}}));
    EXPECT_EQ(journal.errors.size(), 1u);
    if (!journal.errors.empty()) {
      EXPECT_EQ(journal.errors[0].kind, 1u);
      EXPECT_EQ(journal.errors[0].code, ENOENT);
    }
    return 0;
  });
  EXPECT_EQ(server.connections(), 0);
  try {
    up->upload(source, "");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("] already started"), std::string::npos) << e.what();
  }

  // After a reset the same uploader uploads again.
  journal.clear();
  up->reset();
  up->upload(source, "");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(up->state(), QRV4D::SCUploader::Done);
  EXPECT_EQ(up->fileSid(), "s");
}

ScriptedServer::Script serveBody(const std::string& status, const std::string& body,
                                 const std::string& extraHeaders = "") {
  return [status, body, extraHeaders](Peer& peer) {
    peer.readRequest();
    peer.send("HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
              "\r\n" + body);
    peer.waitClosed();
  };
}

TEST_F(StorageRequestsTest, DownloadRequestsAndCredentials) {
  ScriptedServer server({serveBody("200 OK", "abc"), serveBody("200 OK", "de"), serveBody("200 OK", "f"),
                         serveBody("200 OK", "g")});
  StorageSettings s = settings(server);
  s.url += "/";  // joined as it stands: two slashes
  const std::string local = (dir / "down.bin").string();
  auto down = make<Downloader>(worker.loop(), s, journal);

  // A new downloader sends no credentials to a given URL.
  down->downloadURL(local, server.base() + "/any/thing");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(readFile(local), "abc");
  worker.sync([&] { down->reset(); });

  journal.clear();
  down->downloadFile(local, "f1");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(readFile(local), "de");
  worker.sync([&] { down->reset(); });

  // After downloadFile: the storage origin still gets them, another does not.
  journal.clear();
  down->downloadURL(local, server.base() + "/p/x");
  ASSERT_TRUE(journal.waitFinal());
  worker.sync([&] { down->reset(); });
  journal.clear();
  down->downloadURL(local, "http://localhost:" + std::to_string(server.port()) + "/elsewhere");
  ASSERT_TRUE(journal.waitFinal());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].rfind("GET /any/thing HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(header(requests[0], "Authorization"), "(none)");
  EXPECT_EQ(requests[1].rfind("GET //files/f1/data HTTP/1.1\r\n", 0), 0u) << requests[1];
  EXPECT_EQ(header(requests[1], "Authorization"), "Basic " + base64("user:secret"));
  EXPECT_EQ(header(requests[2], "Authorization"), "Basic " + base64("user:secret"));
  EXPECT_EQ(header(requests[3], "Authorization"), "(none)");
  for (const std::string& r : requests) EXPECT_EQ(header(r, "Range"), "(none)");
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Done);
}

TEST_F(StorageRequestsTest, DownloadContinuesAnExistingFileWithARange) {
  const std::string local = (dir / "partial.bin").string();
  writeFile(local, "01234");
  ScriptedServer server({serveBody("206 Partial Content", "56789", "Content-Range: bytes 5-9/10\r\n"),
                         serveBody("200 OK", "")});
  auto down = make<Downloader>(worker.loop(), settings(server), journal);
  down->setResumeExisting(true);
  down->downloadFile(local, "f1");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Done);
  EXPECT_EQ(readFile(local), "0123456789");
  EXPECT_EQ(down->expectedSize(), 10u);
  EXPECT_EQ(header(server.requests().at(0), "Range"), "bytes=5-");
  journal.read([&] {
    EXPECT_FALSE(journal.reports.empty());
    if (!journal.reports.empty()) {
      EXPECT_EQ(journal.reports.front(), 5u);
    }
    EXPECT_EQ(journal.reports.back(), 10u);
    return 0;
  });

  // Complete already: a resume ends at once, without a request.
  journal.clear();
  down->resume();
  worker.sync([] {});  // the resume step has run
  EXPECT_EQ(server.requests().size(), 1u);
  journal.read([&] {
    EXPECT_EQ(journal.reports, std::vector<uint64_t>{10u});
    return 0;
  });
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Done);

  // Without the continue flag an existing file is replaced, and a reply
  // with an empty body leaves it empty.
  worker.sync([&] { down->reset(); });
  journal.clear();
  down->downloadFile(local, "f2");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Done);
  EXPECT_TRUE(std::filesystem::exists(local));
  EXPECT_EQ(readFile(local), "");
  EXPECT_EQ(header(server.requests().at(1), "Range"), "(none)");
}

TEST_F(StorageRequestsTest, RangeAnsweredWithTheWholeFileStartsTheFileAgain) {
  const std::string local = (dir / "whole.bin").string();
  writeFile(local, "XXXXX");
  ScriptedServer server({serveBody("200 OK", "0123456789")});
  auto down = make<Downloader>(worker.loop(), settings(server), journal);
  down->setResumeExisting(true);
  down->downloadFile(local, "f1");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(header(server.requests().at(0), "Range"), "bytes=5-");
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Done);
  EXPECT_EQ(readFile(local), "0123456789");
  EXPECT_EQ(down->written(), 10u);
  EXPECT_EQ(down->expectedSize(), 10u);
}

TEST_F(StorageRequestsTest, FailureBeforeTheFirstByteRemovesTheFile) {
  const std::string local = (dir / "refused.bin").string();
  ScriptedServer server({serveBody("404 Not Found", "{}")});
  qrv_test::ScopedCapture log;
  auto down = make<Downloader>(worker.loop(), settings(server), journal);
  down->downloadFile(local, "nope");
  ASSERT_TRUE(journal.waitFinal());
  EXPECT_EQ(down->state(), QRV4D::SCDownloader::Failed);
  EXPECT_FALSE(std::filesystem::exists(local));
  EXPECT_TRUE(log->contains("SCDownloader remove empty file [" + local + "]"));
  journal.read([&] {
    EXPECT_EQ(journal.errors.size(), 1u);
    if (!journal.errors.empty()) {
      EXPECT_EQ(journal.errors[0].kind, 3u);
      EXPECT_EQ(journal.errors[0].code, 404);
    }
    return 0;
  });

  // A local file that cannot be made: kind 1, no request.
  journal.clear();
  worker.sync([&] { down->reset(); });
  down->downloadFile((dir / "no-dir" / "x.bin").string(), "f");
  ASSERT_TRUE(journal.waitFinal());
  journal.read([&] {
    EXPECT_EQ(journal.errors.size(), 1u);
    if (!journal.errors.empty()) {
      EXPECT_EQ(journal.errors[0].kind, 1u);
    }
    return 0;
  });
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace qrv4d_test
