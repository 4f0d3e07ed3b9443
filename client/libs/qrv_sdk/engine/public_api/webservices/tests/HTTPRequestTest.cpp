#include "webservices/HTTPRequest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "qrv_test/LogCapture.h"
#include "RequestTestSupport.h"
#include "ScriptedServer.h"
#include "ncrypt/AutoHTTP.h"
#include "ncrypt/BaseHTTP.h"
#include "ncrypt/BearerHTTP.h"
#include "ncrypt/Hash.h"
#include "ncrypt/NTLM4HTTPLoader.h"
#include "webservices/HTTPUploadRequest.h"
#include "webservices/UploadData.h"

namespace tb {
namespace {

using qrv_test::Journal;
using qrv_test::Peer;
using qrv_test::RecordingDelegate;
using qrv_test::Report;
using qrv_test::reply;
using qrv_test::ScriptedServer;
using qrv_test::ScopedCapture;

const char kHead[] =
    "Pragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: Zorrel HTTP loader\r\n";

std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("qrv_req_" + std::to_string(::getpid()) + "_" + name))
      .string();
}

std::string writeFile(const std::string& name, const std::string& content) {
  std::string path = tempPath(name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A POST of the file as the body, or as the form's "data" part, with its
// progress reported.
HTTPRequest::Params uploadParams(const std::string& url, const std::string& file, bool multipart) {
  HTTPRequest::Params params;
  params.url = url;
  params.method = "post";
  params.upload = true;
  params.multipart = multipart;
  params.uploadFile = file;
  params.uploadProgress = true;
  return params;
}

bool logged(ScopedCapture& log, const std::string& prefix) {
  for (auto& m : log->messages())
    if (m.rfind(prefix, 0) == 0) return true;
  return false;
}

class HTTPRequestTest : public ::testing::Test {
 protected:
  // Runs one request to its outcome and answers it.
  Report runOne(const HTTPRequest::Params& params, HTTPRequest::Ptr* keep = nullptr) {
    Journal journal;
    RecordingDelegate delegate(journal);
    HTTPRequest::Ptr request = HTTPRequest::create(params, worker.loop(), &delegate);
    EXPECT_TRUE(journal.waitOutcomes(1));
    auto outcomes = journal.outcomes();
    if (keep) *keep = request;
    // Let the request close before the delegate goes.
    request->cancel();
    worker.sync([] {});
    EXPECT_EQ(outcomes.size(), 1u);
    return outcomes.empty() ? Report{Report::Failed, nullptr, "none", -1, 0, 0} : outcomes[0];
  }

  qrv_test::Worker worker;
};

TEST_F(HTTPRequestTest, RequestBytes) {
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "text/plain", "ok"));
  }});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const std::string upload = writeFile("upload.txt", "hello");

  struct Case {
    const char* label;
    std::function<void(HTTPRequest::Params&)> fill;
    std::string expected;
  };
  const Case cases[] = {
      {"GET appends encoded parameters in name order",
       [](auto& p) {
         p.url += "/p?k=1";
         p.parameters = {{"b", "2"}, {"a", "x y"}};
         p.headers = {{"X-B", "2"}, {"X-A", "1"}};
       },
       "GET /p?k=1&a=x%20y&b=2 HTTP/1.1\r\n" + host + kHead + "X-A: 1\r\nX-B: 2\r\nConnection: close\r\n\r\n"},
      {"POST without body sends the form",
       [](auto& p) {
         p.url += "/p";
         p.method = "post";
         p.parameters = {{"a", "1"}, {"b", "2"}};
       },
       "POST /p HTTP/1.1\r\n" + host + kHead +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\nConnection: close\r\n\r\na=1&b=2"},
      {"POST body keeps its one Content-Type",
       [](auto& p) {
         p.url += "/p";
         p.method = "post";
         p.body = "{}";
         p.headers = {{"Content-Type", "application/json"}, {"X-A", "1"}};
       },
       "POST /p HTTP/1.1\r\n" + host + kHead +
           "Content-Type: application/json\r\nContent-Length: 2\r\nX-A: 1\r\nConnection: close\r\n\r\n{}"},
      {"POST form never carries a second Content-Type",
       [](auto& p) {
         p.url += "/p";
         p.method = "post";
         p.parameters = {{"a", "1"}};
         p.headers = {{"content-type", "application/json"}};
       },
       "POST /p HTTP/1.1\r\n" + host + kHead +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\nConnection: close\r\n\r\na=1"},
      {"POST with parameters and body puts them in the query",
       [](auto& p) {
         p.url += "/p";
         p.method = "post";
         p.parameters = {{"q", "a/b"}};
         p.body = "x";
       },
       "POST /p?q=a/b HTTP/1.1\r\n" + host + kHead +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx"},
      {"POST with neither sends a zero length",
       [](auto& p) {
         p.url += "/p";
         p.method = "post";
       },
       "POST /p HTTP/1.1\r\n" + host + kHead + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
      {"DELETE drops the parameters",
       [](auto& p) {
         p.url += "/p";
         p.method = "delete";
         p.parameters = {{"a", "1"}};
       },
       "DELETE /p HTTP/1.1\r\n" + host + kHead + "Connection: close\r\n\r\n"},
      {"PATCH body defaults to JSON",
       [](auto& p) {
         p.url += "/p";
         p.method = "patch";
         p.parameters = {{"a", "1"}};
         p.body = "{}";
       },
       "PATCH /p?a=1 HTTP/1.1\r\n" + host + kHead +
           "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"},
      {"unknown method is a GET without parameters",
       [](auto& p) {
         p.url += "/p";
         p.method = "POST";
         p.parameters = {{"a", "1"}};
       },
       "GET /p HTTP/1.1\r\n" + host + kHead + "Connection: close\r\n\r\n"},
      {"upload sends the file with its Content-Type as an extra header",
       [&](auto& p) {
         p.url += "/up";
         p.method = "post";
         p.upload = true;
         p.uploadFile = upload;
         p.headers = {{"Content-Type", "text/plain"}};
       },
       "POST /up HTTP/1.1\r\n" + host + kHead +
           "Content-Length: 5\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nhello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedCapture log;
    HTTPRequest::Params params;
    params.url = server.base();
    c.fill(params);
    Report outcome = runOne(params);
    EXPECT_EQ(outcome.kind, Report::Done) << outcome.text;
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back(), c.expected);
    if (params.method == "patch") {
      EXPECT_TRUE(log->contains("Set PATCH body with the default content type."));
    }
  }
  std::remove(upload.c_str());
}

TEST_F(HTTPRequestTest, FailureCodes) {
  ScriptedServer notFound({[](Peer& p) {
    p.readRequest();
    p.send(reply("404 Not Found", "text/plain", "nope"));
  }});
  ScriptedServer cutBody({[](Peer& p) {
    p.readRequest();
    p.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 100\r\n\r\n0123456789");
    Peer::pause(50);
  }});
  ScriptedServer silent({[](Peer& p) { p.readRequest(); }});

  struct Case {
    const char* label;
    std::string url;
    int32_t code;
    std::string text;
  };
  const Case cases[] = {
      {"refused status", notFound.base() + "/x", 404, "Bad HTTP response status 404 [Not Found]"},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(qrv_test::freePort()) + "/", 601, ""},
      {"closed before the reply", silent.base() + "/x", 603, ""},
      {"closed in the body", cutBody.base() + "/x", 604, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedCapture log;
    HTTPRequest::Params params;
    params.url = c.url;
    Report outcome = runOne(params);
    EXPECT_EQ(outcome.kind, Report::Failed);
    EXPECT_EQ(outcome.code, c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(outcome.text, c.text);
    }
    EXPECT_TRUE(logged(log, "MyHTTPLoader["));
  }

  // An upload whose file cannot be opened never reaches the wire.
  HTTPRequest::Params missing;
  missing.url = notFound.base() + "/up";
  missing.method = "post";
  missing.upload = true;
  missing.uploadFile = "/nonexistent/qrv/upload.bin";
  for (bool multipart : {false, true}) {
    SCOPED_TRACE(multipart ? "multipart" : "plain");
    missing.multipart = multipart;
    Report outcome = runOne(missing);
    EXPECT_EQ(outcome.kind, Report::Failed);
    EXPECT_EQ(outcome.code, 600);
    EXPECT_EQ(outcome.text, "Failed to open file");
  }
}

TEST_F(HTTPRequestTest, ResponseDelivery) {
  ScriptedServer server({
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "image/png", "\x89PNG")); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "", "raw bytes")); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/json; charset=utf-8", "{\"a\":1}")); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/json", "{\"a\":1}")); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/zip", "hello")); },
  });
  const std::string output = tempPath("download.bin");
  std::remove(output.c_str());

  struct Case {
    const char* label;
    HTTPRequest::ResultType resultType;
    HTTPRequest::ResultType wish;
    HTTPRequest::ResultType type;
    std::string text;
    const char* logLine;
  };
  const Case cases[] = {
      {"image as text", HTTPRequest::Auto, HTTPRequest::Text, HTTPRequest::Error,
       "cannot convert to text", "Response is not string: Content-Type=image/png"},
      {"untyped body forced to text", HTTPRequest::Auto, HTTPRequest::Text, HTTPRequest::Text,
       "raw bytes", "Forcing responce to be a string, size=9"},
      {"JSON for a text request", HTTPRequest::Text, HTTPRequest::Json, HTTPRequest::Text,
       "{\"a\":1}", "Loaded data: {\"a\":1}"},
      {"JSON for an automatic request", HTTPRequest::Auto, HTTPRequest::Json, HTTPRequest::Error,
       "not suppored: JSON expected", nullptr},
      {"file by the request's wish", HTTPRequest::File, HTTPRequest::Auto, HTTPRequest::File,
       "5d41402abc4b2a76b9719d911017c592", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedCapture log;
    HTTPRequest::Params params;
    params.url = server.base() + "/r";
    params.resultType = c.resultType;
    params.outputFile = output;
    HTTPRequest::Ptr request;
    Report outcome = runOne(params, &request);
    ASSERT_EQ(outcome.kind, Report::Done);
    auto response = request->getResponse(c.wish);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->type, c.type);
    EXPECT_EQ(response->text, c.text);
    if (c.logLine) {
      EXPECT_TRUE(log->contains(c.logLine));
    }
    if (c.type == HTTPRequest::File) {
      EXPECT_EQ(readFile(output), "hello");
      EXPECT_FALSE(std::filesystem::exists(output + ".part"));
      std::remove(output.c_str());
    }
    // The first answer stays, whatever is asked later, and nothing is
    // written again.
    EXPECT_EQ(request->getResponse(HTTPRequest::File), response);
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST_F(HTTPRequestTest, FileReplyToAnUnwritablePath) {
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "application/octet-stream", "data"));
  }});
  // Written at delivery, or on the way for a request made for a file.
  for (HTTPRequest::ResultType resultType : {HTTPRequest::Auto, HTTPRequest::File}) {
    SCOPED_TRACE(resultType);
    HTTPRequest::Params params;
    params.url = server.base() + "/f";
    params.outputFile = "/nonexistent/qrv/out.bin";
    params.resultType = resultType;
    HTTPRequest::Ptr request;
    ASSERT_EQ(runOne(params, &request).kind, Report::Done);
    auto response = request->getResponse(HTTPRequest::File);
    EXPECT_EQ(response->type, HTTPRequest::Error);
    EXPECT_EQ(response->text, "Cannot open output file for writing: /nonexistent/qrv/out.bin");
  }
}

TEST_F(HTTPRequestTest, AFileRequestWritesBesideItsTargetAndReplacesItOnlyWhenDelivered) {
  // Past the step at which the file is handed to the disk, in several reads.
  std::string big(300 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  // Below the size whose digest is made beside the sync.
  const std::string small = big.substr(1000, 6 * 1024);
  const auto md5 = [](const std::string& bytes) {
    NCrypt::MD5Hash hash;
    hash.update(bytes.data(), bytes.size());
    uint8_t digest[NCrypt::MD5Hash::kDigestSize];
    hash.getValue(digest);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : digest) text += {kHex[b >> 4], kHex[b & 15]};
    return text;
  };
  const auto inTwoReads = [](Peer& p, const std::string& bytes) {
    p.send(bytes.substr(0, bytes.size() / 3));
    EXPECT_TRUE(p.waitTaken());
    p.send(bytes.substr(bytes.size() / 3));
  };
  ScriptedServer server({
      [&](Peer& p) { p.readRequest(); inTwoReads(p, reply("200 OK", "application/zip", big)); },
      [&](Peer& p) {
        p.readRequest();
        std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t at = 0; at < big.size(); at += 100000) {
          const std::string piece = big.substr(at, 100000);
          char size[16];
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          chunked += size + piece + "\r\n";
        }
        inTwoReads(p, chunked + "0\r\n\r\n");
      },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/zip", "")); },
      [&](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/zip", small)); },
      [&](Peer& p) { p.readRequest(); inTwoReads(p, reply("200 OK", "application/zip", big)); },
      [&](Peer& p) { p.readRequest(); inTwoReads(p, reply("200 OK", "application/zip", big)); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "text/plain", "as text")); },
      [](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/zip", "never delivered")); },
      [](Peer& p) { p.readRequest(); p.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncut short"); },
  });
  const std::string output = tempPath("streamed.bin");
  const std::string part = output + ".part";

  enum class Ask { File, Text, Nothing };
  struct Case {
    const char* label;
    Report::Kind outcome;
    Ask ask;
    bool partBefore;  // the body's file beside the target before delivery
    HTTPRequest::ResultType type;
    std::string text;
    std::string target;  // what the target holds at the end
    bool digest = true;  // the request asks for the body's digest
    bool sync = true;    // the request syncs the file before its rename
  };
  const Case cases[] = {
      {"by length", Report::Done, Ask::File, true, HTTPRequest::File, md5(big), big},
      {"in chunks", Report::Done, Ask::File, true, HTTPRequest::File, md5(big), big},
      {"an empty body", Report::Done, Ask::File, false, HTTPRequest::File, md5(""), ""},
      {"a small body", Report::Done, Ask::File, true, HTTPRequest::File, md5(small), small},
      {"without its digest", Report::Done, Ask::File, true, HTTPRequest::File, "", big, false},
      {"without a sync", Report::Done, Ask::File, true, HTTPRequest::File, md5(big), big, true, false},
      {"asked for as text", Report::Done, Ask::Text, true, HTTPRequest::Text, "as text", "old"},
      {"never delivered", Report::Done, Ask::Nothing, true, HTTPRequest::Auto, "", "old"},
      {"cut short", Report::Failed, Ask::File, false, HTTPRequest::Error,
       "Cannot write data to file: " + output, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(output, std::ios::binary) << "old";
    HTTPRequest::Params params;
    params.url = server.base() + "/package.zip";
    params.resultType = HTTPRequest::File;
    params.outputFile = output;
    params.bodyDigest = c.digest;
    params.syncFile = c.sync;
    HTTPRequest::Ptr request;
    ASSERT_EQ(runOne(params, &request).kind, c.outcome);
    // Until delivery the old file stays whole under its name.
    EXPECT_EQ(readFile(output), "old");
    EXPECT_EQ(std::filesystem::exists(part), c.partBefore);
    if (c.ask != Ask::Nothing) {
      auto response = request->getResponse(c.ask == Ask::File ? HTTPRequest::File : HTTPRequest::Text);
      EXPECT_EQ(response->type, c.type);
      EXPECT_EQ(response->text, c.text);
    }
    request.reset();
    worker.sync([] {});
    EXPECT_TRUE(readFile(output) == c.target);
    EXPECT_FALSE(std::filesystem::exists(part));
  }
  std::remove(output.c_str());
}

// Files whose writes started together: one whose sync fails (its body's
// file is a device that cannot be synced) is that request's error alone and
// keeps its old target; the others arrive whole under their names.
TEST_F(HTTPRequestTest, FilesDeliveredTogetherFailOneByOne) {
  ScriptedServer server({[](Peer& p) {
    const std::string head = p.readRequest();
    const std::string path = head.substr(4, head.find(' ', 4) - 4);
    p.send(reply("200 OK", "image/png", "picture " + path));
  }});
  const std::vector<std::string> names = {"a", "b", "c"};
  std::vector<std::string> outputs;
  std::vector<HTTPRequest::Ptr> requests;
  for (const std::string& name : names) {
    outputs.push_back(tempPath("together_" + name + ".png"));
    std::ofstream(outputs.back(), std::ios::binary) << "old";
  }
  std::filesystem::create_symlink("/dev/null", outputs[1] + ".part");
  for (size_t i = 0; i < names.size(); ++i) {
    HTTPRequest::Params params;
    params.url = server.base() + "/" + names[i];
    params.resultType = HTTPRequest::File;
    params.outputFile = outputs[i];
    params.bodyDigest = false;
    HTTPRequest::Ptr request;
    ASSERT_EQ(runOne(params, &request).kind, Report::Done);
    requests.push_back(request);
  }
  HTTPRequest::startFileWrites(requests);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    auto response = requests[i]->getResponse(HTTPRequest::File);
    if (i == 1) {
      EXPECT_EQ(response->type, HTTPRequest::Error);
      EXPECT_EQ(response->text, "Cannot write data to file: " + outputs[i]);
      EXPECT_EQ(readFile(outputs[i]), "old");
    } else {
      EXPECT_EQ(response->type, HTTPRequest::File);
      EXPECT_EQ(readFile(outputs[i]), "picture /" + names[i]);
    }
    EXPECT_FALSE(std::filesystem::is_symlink(outputs[i] + ".part"));
    EXPECT_FALSE(std::filesystem::exists(outputs[i] + ".part"));
    std::remove(outputs[i].c_str());
  }
}

// A link at the temporary name (one left there, or one put there while the
// body arrived) is followed when the file is opened, and one to a file that
// syncs gives no error there: the delivery still fails and the old target
// stays, rather than the link taking its place.
TEST_F(HTTPRequestTest, ALinkAtTheTemporaryNameNeverTakesTheTargetsPlace) {
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "application/octet-stream", "new bytes"));
  }});
  const std::string output = tempPath("linked.bin");
  const std::string elsewhere = tempPath("linked_elsewhere.bin");
  // Streamed beside the target as it arrives, or written at delivery.
  for (HTTPRequest::ResultType resultType : {HTTPRequest::File, HTTPRequest::Auto}) {
    SCOPED_TRACE(resultType);
    std::ofstream(output, std::ios::binary) << "old";
    std::ofstream(elsewhere, std::ios::binary) << "";
    std::filesystem::create_symlink(elsewhere, output + ".part");
    HTTPRequest::Params params;
    params.url = server.base() + "/f";
    params.outputFile = output;
    params.resultType = resultType;
    HTTPRequest::Ptr request;
    ASSERT_EQ(runOne(params, &request).kind, Report::Done);
    auto response = request->getResponse(HTTPRequest::File);
    EXPECT_EQ(response->type, HTTPRequest::Error);
    EXPECT_EQ(response->text, "Cannot write data to file: " + output);
    EXPECT_FALSE(std::filesystem::is_symlink(output));
    EXPECT_EQ(readFile(output), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(output + ".part"));
    EXPECT_FALSE(std::filesystem::exists(output + ".part"));
    std::remove(output.c_str());
    std::remove(elsewhere.c_str());
  }
}

TEST_F(HTTPRequestTest, SecretsAreMaskedInLogs) {
  const std::string body =
      R"({"access_token":"AT1","refresh_token":"RT1","ws_token":"WS1","resource_password":"RP1",)"
      R"("access_code":"AC1","subscriber_pin":"SP1","password":"PW1","name":"visible"})";
  ScriptedServer server({
      [&](Peer& p) { p.readRequest(); p.send(reply("200 OK", "application/json", body)); },
      [](Peer& p) { p.readRequest(); p.send(reply("500 Oops", "text/plain", "")); },
  });
  ScopedCapture log;
  HTTPRequest::Params params;
  params.url = server.base() + "/s?access_token=QT1&ws_token=QW1&x=1";
  params.resultType = HTTPRequest::Text;
  HTTPRequest::Ptr request;
  ASSERT_EQ(runOne(params, &request).kind, Report::Done);
  EXPECT_EQ(request->getResponse(HTTPRequest::Json)->text, body);
  request.reset();
  ASSERT_EQ(runOne(params).code, 500);
  worker.sync([] {});

  bool sawBody = false;
  for (auto& m : log->messages()) {
    for (const char* secret : {"AT1", "RT1", "WS1", "RP1", "AC1", "SP1", "PW1", "QT1", "QW1"})
      EXPECT_EQ(m.find(secret), std::string::npos) << m;
    sawBody |= m.rfind("Response body:", 0) == 0 && m.find("visible") != std::string::npos;
  }
  EXPECT_TRUE(sawBody);
  EXPECT_TRUE(logged(log, "Deleting HTTP request to "));
}

TEST_F(HTTPRequestTest, DownloadProgressAddsUpToTheLength) {
  const std::string body(100000, 'z');
  ScriptedServer server({[&](Peer& p) {
    p.readRequest();
    std::string r = reply("200 OK", "text/plain", body);
    p.send(r.substr(0, r.size() / 2));
    EXPECT_TRUE(p.waitTaken());  // the second half comes in later reads
    p.send(r.substr(r.size() / 2));
  }});
  Journal journal;
  RecordingDelegate delegate(journal);
  HTTPRequest::Params params;
  params.url = server.base() + "/big";
  params.downloadProgress = true;
  auto request = HTTPRequest::create(params, worker.loop(), &delegate);
  ASSERT_TRUE(journal.waitOutcomes(1));
  auto reports = journal.reports();
  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports.back().kind, Report::Done);
  uint64_t last = 0;
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].kind, Report::Progress);
    EXPECT_GT(reports[i].done, last);
    EXPECT_EQ(reports[i].total, body.size());
    last = reports[i].done;
  }
  EXPECT_EQ(last, body.size());
  EXPECT_EQ(request->getResponse(HTTPRequest::Text)->text, body);
  request->cancel();
  worker.sync([] {});
}

TEST_F(HTTPRequestTest, UploadsSendTheWholeFile) {
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "application/json", "{}"));
  }});
  // A few of a form's blocks, sent at once; and many, sent over several
  // times the connection's queue empties.
  for (size_t size : {size_t(70000), size_t(700000)}) {
    std::string content(size, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 % 256);
    const std::string file = writeFile("big.bin", content);
    for (bool multipart : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (multipart ? " multipart" : " plain"));
      Journal journal;
      RecordingDelegate delegate(journal);
      auto request =
          HTTPRequest::create(uploadParams(server.base() + "/up", file, multipart), worker.loop(), &delegate);
      ASSERT_TRUE(journal.waitOutcomes(1));
      EXPECT_EQ(journal.outcomes()[0].kind, Report::Done);
      std::string sent = server.requests().back();
      size_t headEnd = sent.find("\r\n\r\n");
      std::string head = sent.substr(0, headEnd);
      std::string bodySent = sent.substr(headEnd + 4);
      if (multipart) {
        EXPECT_NE(head.find("Content-Type: multipart/form-data; boundary=--------"), std::string::npos);
        const std::string fileHead = "name=\"data\"; filename=\"" + std::string(::UploadData::fileName(file)) +
                                     "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
        const size_t at = bodySent.find(fileHead);
        ASSERT_NE(at, std::string::npos);
        EXPECT_TRUE(bodySent.compare(at + fileHead.size(), content.size(), content) == 0);
      } else {
        EXPECT_NE(head.find("Content-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
        EXPECT_EQ(bodySent, content);
      }
      // Progress goes forward to the whole body, reported before the end.
      auto reports = journal.reports();
      ASSERT_GE(reports.size(), 2u);
      uint64_t last = 0;
      for (size_t i = 0; i + 1 < reports.size(); ++i) {
        ASSERT_EQ(reports[i].kind, Report::Progress);
        EXPECT_GT(reports[i].done, last);
        last = reports[i].done;
      }
      EXPECT_EQ(reports[reports.size() - 2].done, reports[reports.size() - 2].total);
      EXPECT_EQ(reports[reports.size() - 2].total, bodySent.size());
      request->cancel();
      worker.sync([] {});
    }
    std::remove(file.c_str());
  }
}

// Its first boundary is "--------" and 16 "A"s, the later ones "B"s.
class FirstBoundaryForm : public Protocols::HTTP::MultipartFormData {
 protected:
  void randomText(std::string& out, uint32_t count) override { out.append(count, m_draws++ == 0 ? 'A' : 'B'); }

 private:
  int m_draws = 0;
};

class FirstBoundaryUpload : public HTTPMultipartUploadRequest {
 public:
  FirstBoundaryUpload(ASIO::EventLoop& loop, Params params, HTTPRequestDelegate* delegate)
      : HTTPMultipartUploadRequest(loop, nullptr, std::move(params), delegate, std::make_unique<FirstBoundaryForm>()) {}
  using HTTPMultipartUploadRequest::start;
};

// A file that holds the boundary: the body under it is cut off before the
// block that holds it, and the request goes again, whole, on a new
// connection under a longer boundary.
TEST_F(HTTPRequestTest, UploadWhoseFileHoldsTheBoundaryGoesAgain) {
  const std::string first = "--------" + std::string(16, 'A');
  struct Case {
    size_t size;
    size_t at;  // where the file holds the first boundary
  };
  // In the blocks sent at once first, and after several such sends.
  for (const Case& c : {Case{200000, 100000}, Case{1000000, 900000}}) {
    SCOPED_TRACE(c.at);
    std::string content(c.size, 'q');
    content.replace(c.at, first.size(), first);
    const std::string file = writeFile("holds.bin", content);
    std::atomic<bool> cutOff{false};
    ScriptedServer server({[&](Peer& p) { cutOff = p.readRequest().empty(); },
                           [](Peer& p) {
                             p.readRequest();
                             p.send(reply("200 OK", "application/json", "{}"));
                           }});
    Journal journal;
    RecordingDelegate delegate(journal);
    HTTPRequest::Params params = uploadParams(server.base() + "/up", file, true);
    params.prepareHeaders();
    auto* raw = new FirstBoundaryUpload(*worker.loop(), params, &delegate);
    HTTPRequest::Ptr request = HTTPRequest::Ptr::adopt(raw);
    params.configureLoader(*raw);
    raw->start();
    ASSERT_TRUE(journal.waitOutcomes(1));
    EXPECT_EQ(journal.outcomes()[0].kind, Report::Done);
    EXPECT_TRUE(cutOff);
    EXPECT_EQ(server.connections(), 2);
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string sent = server.requests()[0];
    const std::string second = "--------" + std::string(20, 'B');
    EXPECT_NE(sent.find("Content-Type: multipart/form-data; boundary=" + second + "\r\n"), std::string::npos);
    const std::string body = sent.substr(sent.find("\r\n\r\n") + 4);
    const std::string fileHead = "filename=\"" + std::string(::UploadData::fileName(file)) +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    ASSERT_EQ(body.rfind("--" + second + "\r\n", 0), 0u);
    EXPECT_TRUE(body.substr(body.find(fileHead) + fileHead.size()) == content + "\r\n--" + second + "--");
    // Progress never goes back, and ends at the body that went whole.
    uint64_t last = 0;
    for (const Report& r : journal.reports()) {
      if (r.kind != Report::Progress) continue;
      EXPECT_GT(r.done, last);
      last = r.done;
    }
    EXPECT_EQ(last, body.size());
    request->cancel();
    worker.sync([] {});
    std::remove(file.c_str());
  }
}

TEST_F(HTTPRequestTest, CancelledRequestReportsNothing) {
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.waitClosed();
    p.send(reply("200 OK", "text/plain", "late"));
  }});
  Journal journal;
  RecordingDelegate delegate(journal);
  HTTPRequest::Params params;
  params.url = server.base() + "/slow";
  auto request = HTTPRequest::create(params, worker.loop(), &delegate);
  while (server.requests().empty()) Peer::pause(5);
  EXPECT_FALSE(request->cancel());
  EXPECT_TRUE(request->cancel());
  EXPECT_FALSE(journal.waitOutcomes(1, 300));
  EXPECT_TRUE(journal.reports().empty());
}

TEST_F(HTTPRequestTest, AuthenticationKinds) {
  ScopedCapture log;
  EXPECT_EQ(HTTPRequest::createAuth("", "u", "p", ""), nullptr);
  EXPECT_EQ(HTTPRequest::createAuth("Bearer", "", "", "t"), nullptr);
  EXPECT_TRUE(log->contains("Unknown AUTH: Bearer"));

  HTTPRequest::Params params;
  params.authKind = "basic";
  params.user = "u";
  EXPECT_THROW(HTTPRequest::create(params, worker.loop(), nullptr), std::exception);  // no URL
  EXPECT_TRUE(log->contains("Missing credentials for auth: basic"));
  EXPECT_TRUE(logged(log, "Error starting HTTP request: "));
}

TEST_F(HTTPRequestTest, AuthenticationKindsMakeTheirPlugins) {
  struct Case {
    const char* kind;
    bool (*matches)(ASIO::HTTPLoader::Plugin*);
  };
  const Case cases[] = {
      {"auto", [](ASIO::HTTPLoader::Plugin* p) { return dynamic_cast<Auth::AutoHTTP*>(p) != nullptr; }},
      {"ntlm", [](ASIO::HTTPLoader::Plugin* p) { return dynamic_cast<Auth::NTLM4HTTPLoader*>(p) != nullptr; }},
      {"basic", [](ASIO::HTTPLoader::Plugin* p) { return dynamic_cast<Auth::BaseHTTP*>(p) != nullptr; }},
      {"bearer", [](ASIO::HTTPLoader::Plugin* p) { return dynamic_cast<Auth::BearerHTTP*>(p) != nullptr; }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ASIO::HTTPLoader::Plugin> plugin(HTTPRequest::createAuth(c.kind, "u", "p", "t"));
    EXPECT_TRUE(plugin && c.matches(plugin.get())) << c.kind;
  }

  // The bearer credential reaches the wire.
  ScriptedServer server({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "text/plain", "ok"));
  }});
  HTTPRequest::Params params;
  params.url = server.base() + "/who";
  params.authKind = "bearer";
  params.bearerToken = "tok-123";
  ASSERT_EQ(runOne(params).kind, Report::Done);
  EXPECT_NE(server.requests().back().find("\r\nAuthorization: Bearer tok-123\r\n"), std::string::npos)
      << server.requests().back();
}

TEST_F(HTTPRequestTest, ProxySettings) {
  // A request's own proxy wins over the default; a malformed default
  // refuses the request.
  ScriptedServer proxy({[](Peer& p) {
    p.readRequest();
    p.send(reply("200 OK", "text/plain", "via proxy"));
  }});
  HTTPRequest::Params params;
  params.url = "http://example.invalid/p?x=1";
  params.proxyHost = "127.0.0.1";
  params.proxyPort = proxy.port();
  HTTPRequest::setDefaultProxy("bad-proxy");
  Report outcome = runOne(params);
  EXPECT_EQ(outcome.kind, Report::Done);
  EXPECT_EQ(proxy.requests().back().rfind("GET http://example.invalid/p?x=1 HTTP/1.1\r\n", 0), 0u);

  params.proxyHost.clear();
  EXPECT_THROW(HTTPRequest::create(params, worker.loop(), nullptr), std::exception);
  HTTPRequest::setDefaultProxy("127.0.0.1:" + std::to_string(proxy.port()));
  EXPECT_EQ(runOne(params).kind, Report::Done);
  HTTPRequest::setDefaultProxy("");
}

}  // namespace
}  // namespace tb
