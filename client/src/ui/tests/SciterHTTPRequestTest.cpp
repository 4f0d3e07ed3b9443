// The pages' web requests against scripted loopback peers: what goes on the
// wire for each kind of engine request, and how the engine is answered.
#include "ui/SciterHTTPRequest.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <netinet/in.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ScriptedServer.h"
#include "TinyProxy.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "ui/headless/HeadlessRequest.h"
#include "qrv_test/UiLoop.h"

namespace sciter_http_request_test {

using qrv_test::Peer;
using qrv_test::ScriptedServer;
using uie::headless::HeadlessRequest;

// Each byte becomes one UTF-16 unit with no decoding, so this suits ASCII text; the case with é
// and € below writes its value as a u"" literal instead.
std::u16string u(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// Builds the script for one connection. The reply is captured by copy because the script runs
// after this function has returned. The request is read before the reply goes out, and the script
// then waits for the close, so the server side does not end the exchange first.
ScriptedServer::Script replyWith(std::string reply) {
  return [reply](Peer& peer) {
    peer.readRequest();
    peer.send(reply);
    peer.waitClosed();
  };
}

// Content-Length is the byte count of the body, so the body "fine" is announced as 4.
std::string ok(const std::string& type, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Gives each test a window, whose loop context drives the requests, and a container that runs
// them. A HeadlessRequest stands for the engine's side and records the answer it was given.
class ScriptRequests : public ::testing::Test {
 protected:
  // The proxy address is a process-wide value, so one left set would send the next test's requests
  // through a proxy that is gone.
  void TearDown() override { processProxyAddress.clear(); }

  bool runUntil(const std::function<bool()>& cond) {
    return qrv_test::runLoopUntil(qrv_test::contextOf(window), cond, std::chrono::seconds(30));
  }

  // Starts the request and waits for its answer.
  void run(HeadlessRequest* request) {
    // Two waits are needed: being answered and leaving the container are separate conditions, and
    // tests go on to release the request. An ASSERT that fails in here ends this helper but not
    // the test that called it.
    container.startRequest(request);
    ASSERT_TRUE(runUntil([&] { return request->answered(); }));
    ASSERT_TRUE(runUntil([&] { return container.requestCount() == 0; }));
  }

  Application::MessageWindow window;
  // Declared after the window, so it is destroyed first, while the window's loop context still
  // exists.
  Controllers::SciterHTTPRequestContainer container;
};

// Sends one request per table row and compares the raw bytes the server received: the request
// line, the Content-Type header or its absence, and the body.
TEST_F(ScriptRequests, WhatGoesOnTheWire) {
  struct Case {
    const char* label;
    const char* path;
    uint32_t type;
    std::vector<uie::NameValue> params;
    std::vector<uie::NameValue> headers;
    std::string body;
    const char* requestLine;
    const char* contentType;  // null: none sent
    const char* sentBody;
  };
  // Parameters go into the URL for GET and into a form body for POST. They are percent-encoded as
  // UTF-8 bytes: é is C3 A9 and € is E2 82 AC, giving n=%C3%A9%E2%82%AC. A POST with a body but no
  // type is sent as a form, while an empty one carries no Content-Type at all.
  const std::vector<Case> cases = {
      {"query appended", "/q", uie::kRequestGet, {{u("a"), u("1")}, {u("b"), u("2")}}, {}, "",
       "GET /q?a=1&b=2 HTTP/1.1", nullptr, ""},
      {"query continued", "/q?x=y", uie::kRequestGet, {{u("a"), u("b")}}, {}, "", "GET /q?x=y&a=b HTTP/1.1",
       nullptr, ""},
      {"UTF-8 parameters", "/q", uie::kRequestGet, {{u("n"), u"\u00e9\u20ac"}}, {}, "",
       "GET /q?n=%C3%A9%E2%82%AC HTTP/1.1", nullptr, ""},
      {"form POST", "/f", uie::kRequestPost, {{u("a"), u("1")}, {u("b"), u("2")}}, {}, "", "POST /f HTTP/1.1",
       "application/x-www-form-urlencoded", "a=1&b=2"},
      {"JSON POST", "/j", uie::kRequestPost, {}, {{u("Content-Type"), u("application/json")}}, "{\"k\":1}",
       "POST /j HTTP/1.1", "application/json", "{\"k\":1}"},
      {"JSON POST, lower-case header", "/j", uie::kRequestPost, {}, {{u("content-type"), u("application/json")}},
       "{\"k\":2}", "POST /j HTTP/1.1", "application/json", "{\"k\":2}"},
      {"POST without a type", "/p", uie::kRequestPost, {}, {}, "x=1", "POST /p HTTP/1.1",
       "application/x-www-form-urlencoded", "x=1"},
      {"empty POST stays POST", "/p", uie::kRequestPost, {}, {}, "", "POST /p HTTP/1.1", nullptr, ""},
      {"PUT keeps its body", "/r", uie::kRequestPut, {}, {{u("Content-Type"), u("text/plain")}}, "abc",
       "PUT /r HTTP/1.1", "text/plain", "abc"},
      {"DELETE", "/r/1", uie::kRequestDelete, {}, {}, "", "DELETE /r/1 HTTP/1.1", nullptr, ""},
      {"PATCH", "/r/1", uie::kRequestPatch, {}, {{u("Content-Type"), u("application/json")}}, "{}",
       "PATCH /r/1 HTTP/1.1", "application/json", "{}"},
  };
  // One script per row; a row added to the table gets its script from the count here.
  std::vector<ScriptedServer::Script> scripts(cases.size(), replyWith(ok("text/plain", "fine")));
  ScriptedServer server(scripts);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    auto* request = HeadlessRequest::make(server.base() + c.path, c.type, c.params, c.headers,
                                          std::vector<uint8_t>(c.body.begin(), c.body.end()));
    run(request);
    EXPECT_TRUE(request->ok());
    EXPECT_EQ(request->receivedText(), "fine");
    request->release();
    // Checked before indexing. Exactly one new request per row also shows that nothing was sent
    // twice.
    ASSERT_EQ(server.requests().size(), i + 1);
    const std::string sent = server.requests()[i];
    EXPECT_EQ(sent.substr(0, sent.find("\r\n")), c.requestLine);
    const size_t type = sent.find("Content-Type: ");
    if (c.contentType) {
      ASSERT_NE(type, std::string::npos);
      // 14 is the length of "Content-Type: ", so the slice runs from the value to the end of its
      // line.
      EXPECT_EQ(sent.substr(type + 14, sent.find("\r\n", type) - type - 14), c.contentType);
    } else {
      EXPECT_EQ(type, std::string::npos);
    }
    // The body starts four characters past the start of the blank line that ends the headers.
    EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), c.sentBody);
  }
}

// Shows how each kind of server reply is reported to the engine. The scripts and the rows below
// are matched by position, so they must stay in the same order.
TEST_F(ScriptRequests, Answers) {
  ScriptedServer server({
      replyWith(ok("text/html; charset=utf-8", "<p>hi</p>")),
      replyWith("HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope"),
      [](Peer& peer) { peer.readRequest(); },  // closes before any reply
      replyWith("HTTP/1.1 204 No Content\r\n\r\n"),
  });
  // Just the 200 row counts as success. The 404 keeps its status but its body "nope" is not handed
  // on, a 204 is a failure too, and a connection closed before any reply reports status 0.
  struct Case {
    const char* label;
    bool ok;
    int status;
    const char* type;
    const char* encoding;
    const char* body;
  } cases[] = {
      {"200 with a type and charset", true, 200, "text/html", "utf-8", "<p>hi</p>"},
      {"404", false, 404, "", "", ""},
      {"closed before a reply", false, 0, "", "", ""},
      {"204", false, 204, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto* request = HeadlessRequest::make(server.base() + "/a");
    run(request);
    EXPECT_EQ(request->ok(), c.ok);
    EXPECT_EQ(request->status(), c.status);
    EXPECT_EQ(request->mimeType(), c.type);
    EXPECT_EQ(request->encoding(), c.encoding);
    EXPECT_EQ(request->receivedText(), c.body);
    request->release();
  }
}

// 77 is not a request type the container can carry out. The answer must be there when startRequest
// returns: no loop is run before the checks, and the container must not keep the request.
TEST_F(ScriptRequests, ARequestThatCannotBeMadeFailsAtOnce) {
  auto* request = HeadlessRequest::make("http://127.0.0.1:1/", 77);
  container.startRequest(request);
  EXPECT_TRUE(request->answered());
  EXPECT_FALSE(request->ok());
  EXPECT_EQ(request->status(), 0);
  EXPECT_EQ(container.requestCount(), 0u);
  request->release();
}

// A redirect target is put to the check before it is fetched. An allowed one is followed and its
// body delivered; a refused one fails the request with the redirect's own status.
TEST_F(ScriptRequests, RedirectsArePassedThroughTheCheck) {
  // Two replies are scripted although one is expected to be used, so a wrongly followed redirect
  // would show up in the request count at the end.
  ScriptedServer target({replyWith(ok("text/plain", "moved here")), replyWith(ok("text/plain", "x"))});
  const std::string allowed = target.base() + "/allowed";
  const std::string refused = target.base() + "/refused";
  ScriptedServer server({replyWith("HTTP/1.1 302 Found\r\nLocation: " + allowed + "\r\nContent-Length: 0\r\n\r\n"),
                         replyWith("HTTP/1.1 302 Found\r\nLocation: " + refused + "\r\nContent-Length: 0\r\n\r\n")});
  std::vector<std::string> checked;
  // The check is static, shared by all containers, and this one refers to locals of the test, so
  // it has to be removed before they go out of scope.
  Controllers::SciterHTTPRequestContainer::setRedirectCheck([&](const std::string& url, std::string* why) {
    checked.push_back(url);
    *why = "not a service host";
    return url == allowed;
  });
  auto* first = HeadlessRequest::make(server.base() + "/a");
  run(first);
  EXPECT_TRUE(first->ok());
  EXPECT_EQ(first->receivedText(), "moved here");
  first->release();
  auto* second = HeadlessRequest::make(server.base() + "/b");
  run(second);
  EXPECT_FALSE(second->ok());
  EXPECT_EQ(second->status(), 302);
  second->release();
  Controllers::SciterHTTPRequestContainer::setRedirectCheck(nullptr);
  EXPECT_EQ(checked, (std::vector<std::string>{allowed, refused}));
  // The refused address was never contacted; the one request is the allowed one.
  EXPECT_EQ(target.requests().size(), 1u);
}

// Destroying a container has to answer the requests it still holds, or the engine would wait for
// them without end.
TEST_F(ScriptRequests, ARequestStillRunningWhenTheContainerGoesFails) {
  ScriptedServer server({[](Peer& peer) {
    peer.readRequest();
    peer.waitClosed();
  }});
  auto* request = HeadlessRequest::make(server.base() + "/slow");
  {
    Controllers::SciterHTTPRequestContainer own;
    own.startRequest(request);
    // Waiting for the server to have the request makes sure it is truly under way, not just
    // queued, when the container is destroyed at the end of this block.
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
  }
  EXPECT_TRUE(request->answered());
  EXPECT_FALSE(request->ok());
  EXPECT_EQ(request->status(), 0);
  // A completion already posted finds the request answered.
  g_main_context_iteration(static_cast<GMainContext*>(window.context()), FALSE);
  request->release();
}

// The proxy adds a Via header with the name configured here, which is how the server can tell that
// the request did not come directly.
TEST_F(ScriptRequests, GoesThroughTheProcessProxy) {
  qrv_test::TinyProxy proxy("ViaProxyName \"qrvtest\"\n");
  ASSERT_TRUE(proxy.running());
  ScriptedServer server({replyWith(ok("text/plain", "proxied"))});
  // Set before the request is started, so that it is in place when the request is made; TearDown
  // clears it.
  processProxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
  auto* request = HeadlessRequest::make(server.base() + "/via");
  run(request);
  EXPECT_TRUE(request->ok());
  EXPECT_EQ(request->receivedText(), "proxied");
  request->release();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find("Via: 1.1 qrvtest"), std::string::npos) << server.requests()[0];
}

}  // namespace sciter_http_request_test
