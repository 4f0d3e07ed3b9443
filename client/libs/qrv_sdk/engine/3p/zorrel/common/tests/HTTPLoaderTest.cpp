// The loader against a scripted loopback peer, over plain HTTP and TLS:
// body framings, 204, redirects, failures, certificate refusals, masking of
// secrets in the log and a multipart upload.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <cstring>
#include <random>
#include <string>

#include "qrv_test/LogCapture.h"
#include "LoaderTestSupport.h"
#include "ReplyCases.h"
#include "ScriptedServer.h"
#include "qrv_test/TiedChild.h"
#include "TestCertificates.h"
#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/MultipartFormData.h"
#include "common/StrBuffer.h"
#include "common/SSLEngine.h"

using qrv_test::Peer;
using qrv_test::ScriptedServer;
using qrv_test::TestLoader;
using Script = ScriptedServer::Script;

namespace qrv_test {
// Control characters shown as \xNN, for test traces.
inline std::string printable(const std::string& s) {
  std::string out;
  // Read as unsigned char, bytes from 0x80 up stay as they are; as a negative signed char they
  // would pass the first test and be taken for control characters. A tab comes out as \x09.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace http_loader_test {

// Sends the pieces one at a time, each once the client has read the one
// before, so that they arrive in separate reads.
Script reply(std::vector<std::string> pieces, bool waitForClose = false) {
  // The script runs after this function has returned, so it captures the pieces by value. An empty
  // list reads the request and sends nothing. With waitForClose the peer holds the connection
  // open, so the loader must find the end of the reply from its framing.
  return [pieces, waitForClose](Peer& peer) {
    peer.readRequest();
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) {
        EXPECT_TRUE(peer.waitTaken()) << "piece " << i - 1 << " was not read on its own";
      }
      peer.send(pieces[i]);
    }
    if (waitForClose) peer.waitClosed();
  };
}

class HTTPLoaderTest : public ::testing::TestWithParam<bool> {
 protected:
  // The test authority has to be known to the SSL engine before a TLS case loads anything, or even
  // the valid certificate would be refused.
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }

  // The test parameter picks the transport: true serves TLS with the valid certificate, false
  // gives no certificate and so plain HTTP.
  std::unique_ptr<ScriptedServer> server(std::vector<Script> scripts) {
    return std::make_unique<ScriptedServer>(
        std::move(scripts),
        GetParam() ? std::optional(TestCertificates::Valid) : std::nullopt);
  }
  // The creator's reference is handed to the holder.
  TestLoader* newLoader(ASIO::HTTPLoader::Plugin* plugin = nullptr) {
    auto* l = new TestLoader(loop, plugin);
    holders.push_back(RefObj::Ptr::adopt(l));
    return l;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::INF | Log::EVT | Log::IO2};
  ASIO::EventLoop loop;
  // Keeps every loader alive until the fixture goes, so tests can use the raw pointers freely.
  // Declared after the loop, it is destroyed before it.
  std::vector<RefObj::Ptr> holders;
};

// The header and "hel" come in the first read and the other 8 of the 11 bytes in the second, so
// the body count has to carry over between reads.
TEST_P(HTTPLoaderTest, SizedBodyInPieces) {
  auto s = server({reply({"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n"
                          "content-type: text/plain; charset=utf-8\r\n\r\nhel",
                          "lo world"})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/path?q=1#fragment");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(l->body(), "hello world");
  // A load that succeeds passes through 1 to 4 and ends in 102; 101 is the end state of a failed
  // one.
  EXPECT_EQ(l->states, (std::vector<uint32_t>{1, 2, 3, 4, 102}));
  EXPECT_EQ(l->getResponse()->mediaType, "text/plain");
  EXPECT_EQ(l->getResponse()->charset, "utf-8");
  ASSERT_EQ(s->requests().size(), 1u);
  // Compares the whole request, so header order matters as well. The fragment is not sent, and
  // Host is the base URL without its scheme, port included.
  EXPECT_EQ(s->requests()[0], "GET /path?q=1 HTTP/1.1\r\nHost: " + s->base().substr(s->base().find("//") + 2) +
                                  "\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
                                  "User-Agent: Zorrel HTTP loader\r\nConnection: close\r\n\r\n");
}

// The cuts fall inside size lines, between CR and LF and inside data. The second size line, joined
// from "1" and "0;ext=1", is hexadecimal 10, so 16 bytes follow and the extension is ignored. The
// peer doesn't close, so only the zero chunk can end the load.
TEST_P(HTTPLoaderTest, ChunkedBodyWithSizeLinesSplitAcrossReads) {
  auto s = server({reply({"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5", "\r",
                          "\nhel", "lo\r", "\n1", "0;ext=1\r\n", "0123456789ABCDEF", "\r",
                          "\n0\r\n", "\r\n"},
                         true)});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/c");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(l->body(), "hello0123456789ABCDEF");
}

TEST_P(HTTPLoaderTest, ChunkedBodyOfManySmallChunksInOneRead) {
  std::string body, wire = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3000; ++i) {
    // Sizes cycle through 1 to 7. Being single digits, they read the same in decimal, which
    // to_string writes, and in the hexadecimal that chunk sizes use.
    std::string piece(1 + i % 7, static_cast<char>('a' + i % 26));
    body += piece;
    wire += std::to_string(piece.size()) + "\r\n" + piece + "\r\n";
  }
  wire += "0\r\n\r\n";
  auto s = server({reply({wire})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/many");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(l->body(), body);
}

TEST_P(HTTPLoaderTest, BodyEndsWithTheConnection) {
  // With neither a length nor chunks, the peer's close is what marks the body as complete.
  auto s = server({reply({"HTTP/1.0 200 OK\r\n\r\nall ", "of it"})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(l->body(), "all of it");
}

TEST_P(HTTPLoaderTest, EmptyRepliesFinishAtTheHeader) {
  for (const char* head : {"HTTP/1.1 204 No Content\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}) {
    SCOPED_TRACE(head);
    // The peer keeps the connection open: the loader must not wait for it.
    auto s = server({reply({head}, true)});
    TestLoader* l = newLoader();
    // Empty post data still makes the request a POST, with a form content type and an explicit
    // length of 0.
    l->setPostData("");
    qrv_test::load(loop, l, s->base() + "/e");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    EXPECT_EQ(l->body(), "");
    ASSERT_EQ(s->requests().size(), 1u);
    EXPECT_NE(s->requests()[0].find("POST /e HTTP/1.1\r\n"), std::string::npos);
    EXPECT_NE(s->requests()[0].find("Content-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 0\r\n"),
              std::string::npos);
  }
}

TEST_P(HTTPLoaderTest, RedirectsBecomeGetOnANewConnection) {
  for (const char* status : {"301 Moved Permanently", "302 Found"}) {
    SCOPED_TRACE(status);
    std::unique_ptr<ScriptedServer> s;
    std::string location;
    // Takes location by reference because the URL holds the server's port, which is known only
    // once the server exists. The string is filled in before the load starts, and the script reads
    // it after a request has come.
    auto first = [&location, status](Peer& peer) {
      peer.readRequest();
      peer.send(std::string("HTTP/1.1 ") + status + "\r\nLOCATION: " + location +
                "\r\nContent-Length: 5\r\n\r\nmoved");
      peer.waitClosed();
    };
    s = server({first, reply({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone"})});
    location = s->base() + "/next";
    TestLoader* l = newLoader();
    l->setPostData("a=1");
    qrv_test::load(loop, l, s->base() + "/start");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    // The five bytes "moved" belong to the redirect and must not end up in the final body.
    EXPECT_EQ(l->body(), "done");
    ASSERT_EQ(s->requests().size(), 2u);
    EXPECT_EQ(s->requests()[0].substr(0, 11), "POST /start");
    const std::string second = s->requests()[1];
    EXPECT_EQ(second.substr(0, 20), "GET /next HTTP/1.1\r\n");
    // The second request has dropped the post data: no length is announced, and the text ends with
    // the blank line that closes the header.
    EXPECT_EQ(second.find("Content-Length"), std::string::npos);
    EXPECT_EQ(second.substr(second.size() - 4), "\r\n\r\n");
    // The first peer waits for the loader to close, so following a redirect includes giving up the
    // old connection.
    EXPECT_EQ(s->connections(), 2);
  }
}

TEST_P(HTTPLoaderTest, RedirectToAPathStaysOnTheServer) {
  auto s = server({reply({"HTTP/1.1 302 Found\r\nLocation: /other?x=1\r\n\r\n"}, true),
                   reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/a");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  ASSERT_EQ(s->requests().size(), 2u);
  // Sixteen characters reach just past the blank after the query, so anything added to the path or
  // query would show.
  EXPECT_EQ(s->requests()[1].substr(0, 16), "GET /other?x=1 H");
}

TEST_P(HTTPLoaderTest, RelativeRedirectsResolveAgainstTheCurrentURL) {
  struct Case {
    const char* location;
    const char* secondRequestLine;
  } cases[] = {
      {"next", "GET /dir/next HTTP/1.1\r\n"},
      {"?q=1", "GET /dir/page?q=1 HTTP/1.1\r\n"},
      {"../up#frag", "GET /up HTTP/1.1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    auto s = server({reply({std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.location +
                            "\r\nContent-Length: 0\r\n\r\n"},
                           true),
                     reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})});
    TestLoader* l = newLoader();
    qrv_test::load(loop, l, s->base() + "/dir/page?old=1");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    ASSERT_EQ(s->requests().size(), 2u);
    EXPECT_EQ(s->requests()[1].substr(0, std::strlen(c.secondRequestLine)), c.secondRequestLine);
  }
}

// Blanks in a Location's path, query and fragment are followed as "%20";
// control characters and blanks in the host stay refused.
TEST_P(HTTPLoaderTest, RedirectsWithBlanksAreFollowedWithThemEscaped) {
  // The failure texts show where a value is stopped: a tab gets through the header parser and is
  // refused as part of the URL, while a vertical tab is already refused as a header value.
  struct Case {
    std::string location;  // "@" stands for the server's base URL
    const char* secondRequestLine;  // null: refused with `failure`
    const char* failure = nullptr;
  } cases[] = {
      {"/we/are/all/m o o.html", "GET /we/are/all/m%20o%20o.html HTTP/1.1\r\n"},
      {"@/a b/c  d?x=1 2#f g", "GET /a%20b/c%20%20d?x=1%202 HTTP/1.1\r\n"},
      {"sub dir/ x", "GET /dir/sub%20dir/%20x HTTP/1.1\r\n"},
      {"?q=a b", "GET /dir/page?q=a%20b HTTP/1.1\r\n"},
      {"/tab\there", nullptr, "Malformed URL '"},
      {"/a b\tc", nullptr, "Malformed URL '"},
      {"/vertical\vtab", nullptr, "Bad value of HTTP header [Location]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qrv_test::printable(c.location));
    std::unique_ptr<ScriptedServer> s;
    std::string location;
    auto first = [&location](Peer& peer) {
      peer.readRequest();
      peer.send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n");
      peer.waitClosed();
    };
    s = server({first, reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})});
    // Only now is the port known, so "@" can be turned into an absolute URL; the other locations
    // stay relative.
    location = c.location[0] == '@' ? s->base() + c.location.substr(1) : c.location;
    TestLoader* l = newLoader();
    qrv_test::load(loop, l, s->base() + "/dir/page?old=1");
    if (!c.secondRequestLine) {
      EXPECT_EQ(l->getState(), 101u);
      // Tests for the start of the text only, because the message goes on with the URL itself.
      EXPECT_EQ(l->failText.rfind(c.failure, 0), 0u) << l->failText;
      // One connection means that the refusal came before anything was opened for the new
      // location.
      EXPECT_EQ(s->connections(), 1);
      continue;
    }
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    EXPECT_EQ(l->body(), "ok");
    ASSERT_EQ(s->requests().size(), 2u);
    EXPECT_EQ(s->requests()[1].substr(0, std::strlen(c.secondRequestLine)), c.secondRequestLine);
  }
}

TEST_P(HTTPLoaderTest, RedirectsToOtherSchemesAreRefused) {
  // The wss entry shows that an encrypted scheme is no exception: only HTTP schemes are followed.
  for (const char* location : {"ftp://127.0.0.1/x", "file:///etc/passwd", "wss://localhost/x"}) {
    SCOPED_TRACE(location);
    auto s = server({reply({std::string("HTTP/1.1 301 Moved\r\nLocation: ") + location +
                            "\r\nContent-Length: 0\r\n\r\n"},
                           true)});
    TestLoader* l = newLoader();
    qrv_test::load(loop, l, s->base() + "/");
    EXPECT_EQ(l->getState(), 101u);
    // Kind 2 goes with replies turned down for what their header says; kind 1 is used when the
    // connection or the body framing fails.
    EXPECT_EQ(l->failKind, 2u);
    EXPECT_EQ(l->failText, std::string("Redirect to a URL of another scheme refused [") + location + "]");
    EXPECT_EQ(s->connections(), 1);
  }
}

TEST_P(HTTPLoaderTest, EndlessRedirectsFail) {
  // One script is enough for the whole chain, since the server goes on answering with it on each
  // new connection.
  auto s = server({reply({"HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n"}, true)});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/again");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_EQ(l->failKind, 2u);
  EXPECT_EQ(l->failText, "Too many redirects (more than 10)");
  // The first request plus ten followed redirects make 11 connections; the redirect in the
  // eleventh reply is the one refused.
  EXPECT_EQ(s->connections(), 11);
}

// One reply and the failure it must lead to. The code is the HTTP status once a status line has
// been read, 0 for the bad status line and -1 for broken chunk lines.
struct FailureCase {
  const char* label;
  std::vector<std::string> pieces;
  uint32_t kind;
  int32_t code;
  const char* text;  // null: only the kind and code are checked
};

TEST_P(HTTPLoaderTest, FailedLoads) {
  // The chunk rows sit on the edges: "zz\r" is quoted with its CR because the line is cut at the
  // LF, and "5;" with 255 more bytes is 257, one over what a size line may hold.
  const FailureCase cases[] = {
      {"not found", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}, 2, 404,
       "Bad HTTP response status 404 [Not Found]"},
      {"gzip", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"}, 2, 200,
       "Unsuported transfer encoding [gzip]"},
      {"bad status line", {"HTTP/1.1\r\n\r\n"}, 2, 0,
       "Bad first line 'HTTP/1.1' in HTTP response"},
      {"malformed length", {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n"}, 2, 200,
       "Bad Content-Length [12abc]"},
      {"length beyond the buffer", {"HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n"},
       2, 200, "Content length 1000000000000 exceeds the read buffer limit"},
      {"chunk line without size", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
       1, -1, "Bad chunk size line [zz\r]"},
      {"chunk line of 257 bytes",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "5;" + std::string(255, 'x')}, 1,
       -1, "Too large chunk header 257 bytes"},
      {"closed before the header", {}, 1, 0, nullptr},
      {"closed inside a sized body", {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"}, 1,
       0, nullptr},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = server({reply(c.pieces)});
    TestLoader* l = newLoader();
    qrv_test::load(loop, l, s->base() + "/f");
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_EQ(l->failKind, c.kind);
    // How a connection ends decides the code of a plain connection failure, so the two rows for an
    // early close are checked by kind and by having some text.
    if (c.kind == 2 || c.text) {
      EXPECT_EQ(l->failCode, c.code);
    }
    if (c.text) {
      EXPECT_EQ(l->failText, c.text);
    }
    EXPECT_FALSE(l->failText.empty());
  }
}

TEST_P(HTTPLoaderTest, ChunkLineOf256BytesIsWaitedOn) {
  // "5;" and 254 more bytes make 256 with no line end yet, which is still allowed. The loader must
  // wait, and the next piece completes the line and brings the 5 data bytes.
  auto s = server({reply({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                          "5;" + std::string(254, 'x'), "\r\nhello\r\n0\r\n\r\n"})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/w");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(l->body(), "hello");
}

TEST_P(HTTPLoaderTest, HugeAnnouncedLengthIsNotReservedAtOnce) {
  // Ten bytes come where 3000000000 were announced, and then the connection ends, so the load
  // fails.
  auto s = server({reply({"HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nsome bytes"})});
  TestLoader* l = newLoader();
  qrv_test::load(loop, l, s->base() + "/big");
  EXPECT_EQ(l->getState(), 101u);
  // The buffer may reserve up to the fixed limit, with 4096 bytes of slack for what else it holds;
  // it must not follow the announced length.
  EXPECT_LE(l->getReadBuffer().capacity(), ASIO::BaseHTTPLoader::kMaxBodyReserve + 4096u);
}

// Adds a bearer token, as the authentication plug-ins do.
class TokenPlugin : public ASIO::HTTPLoader::Plugin {
 public:
  bool addRequestHeaders(std::string& out) override {
    out += "Authorization: Bearer tok-SECRET\r\n";
    return false;
  }
};

// Puts a secret in each of three places: a plug-in's header, a field of the post data and a query
// parameter. All contain the word SECRET, so one search per log message covers them, and the 403
// makes the loader log its failure with the URL.
TEST_P(HTTPLoaderTest, SecretsAreMaskedInTheLog) {
  auto s = server({reply({"HTTP/1.1 403 Forbidden\r\n\r\n"})});
  TestLoader* l = newLoader(new TokenPlugin());
  l->setPostData("user=u&password=pw-SECRET");
  qrv_test::load(loop, l, s->base() + "/t?access_token=at-SECRET&x=1");
  EXPECT_EQ(l->getState(), 101u);
  ASSERT_EQ(s->requests().size(), 1u);
  // Masking applies to the log alone; the server must still get the real token.
  EXPECT_NE(s->requests()[0].find("Authorization: Bearer tok-SECRET\r\n"), std::string::npos);
  // Without these flags the loop would also pass if the two messages had not been logged at all.
  bool sawRequest = false, sawFailure = false;
  for (const std::string& m : log->messages()) {
    EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
    if (m.find("send request:") != std::string::npos) {
      sawRequest = true;
      EXPECT_NE(m.find("Authorization: ***\r\n"), std::string::npos) << m;
      EXPECT_NE(m.find("password=***"), std::string::npos) << m;
    }
    if (m.find("can't load URL [") != std::string::npos) {
      sawFailure = true;
      // Only the value is replaced, so the parameter's name and the harmless "x=1" stay readable.
      EXPECT_NE(m.find("/t?access_token=***&x=1]: Bad HTTP response status 403 [Forbidden]"),
                std::string::npos)
          << m;
    }
  }
  EXPECT_TRUE(sawRequest);
  EXPECT_TRUE(sawFailure);
}

TEST_P(HTTPLoaderTest, PluginStaysOnTheServerItWasGivenFor) {
  // Same server: the token goes along. Another host name: it does not.
  for (bool sameHost : {true, false}) {
    SCOPED_TRACE(sameHost ? "same host" : "other host");
    std::unique_ptr<ScriptedServer> s;
    std::string location;
    auto first = [&location](Peer& peer) {
      peer.readRequest();
      peer.send("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\n\r\n");
      peer.waitClosed();
    };
    s = server({first, reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})});
    std::string base = s->base();
    location = sameHost ? base + "/n"
                        : (GetParam() ? "https://127.0.0.1:" : "http://localhost:") +
                              std::to_string(s->port()) + "/n";
    TestLoader* l = newLoader(new TokenPlugin());
    qrv_test::load(loop, l, base + "/a");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    ASSERT_EQ(s->requests().size(), 2u);
    EXPECT_NE(s->requests()[0].find("Authorization:"), std::string::npos);
    // Compares presence with the case itself: the header must be there for the same host and
    // absent for the other.
    EXPECT_EQ(s->requests()[1].find("Authorization:") != std::string::npos, sameHost);
  }
}

// Streams a multipart body after the request head.
class UploadLoader : public TestLoader {
 public:
  UploadLoader(ASIO::EventLoop& loop, Protocols::HTTP::MultipartFormData& form)
      : TestLoader(loop), m_form(form) {}

 protected:
  void sendRequest() override {
    // Has to come first: it settles the boundary that the content type names, and returns the body
    // length that the head announces.
    uint64_t total = m_form.chooseBoundary();
    setContentType("multipart/form-data; boundary=" + m_form.boundary());
    auto* head = new Utils::StrBuffer();
    writeRequestHead(head->text(), static_cast<int64_t>(total));
    writeRequestTail(head->text());
    // The head is queued before the first part of the form, so the stream's order is the order on
    // the wire. The buffers are given away here and not deleted.
    m_stream->sendBuffer(head);
    while (Utils::Buffer* b = m_form.nextBuffer()) m_stream->sendBuffer(b);
  }

 private:
  Protocols::HTTP::MultipartFormData& m_form;
};

TEST_P(HTTPLoaderTest, MultipartUploadArrivesByteIdentical) {
  char tmpl[] = "/tmp/qrv_upload_XXXXXX";
  int fd = mkstemp(tmpl);
  // Five mebibytes can't go out in one small write, and random bytes include NULs and line ends
  // that text handling would damage. The fixed seed gives the same content on every run.
  std::string content(5 * 1024 * 1024, '\0');
  std::mt19937 rng(11);
  for (char& c : content) c = static_cast<char>(rng());
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);

  auto s = server({reply({"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"})});
  Protocols::HTTP::MultipartFormData form;
  form.addString("note", "comment", "");
  form.addFile("file", tmpl, "upload.bin", "");
  auto* l = new UploadLoader(loop, form);
  holders.push_back(RefObj::Ptr::adopt(l));
  l->setMethod(Protocols::HTTP::METHOD_POST);
  qrv_test::load(loop, l, s->base() + "/upload");
  // Removed only after the load, because the form is given the file's path and not its content.
  unlink(tmpl);
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  ASSERT_EQ(s->requests().size(), 1u);
  const std::string req = s->requests()[0];
  const std::string marker =
      "filename=\"upload.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  size_t at = req.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Moves from the start of the marker to the first byte of the file's content.
  at += marker.size();
  // Compared inside EXPECT_TRUE so that a mismatch doesn't print megabytes of binary data.
  EXPECT_TRUE(req.compare(at, content.size(), content) == 0);
  // Right after the content only the closing boundary may follow, which also shows that no byte
  // was added to the file.
  EXPECT_EQ(req.substr(at + content.size()), "\r\n--" + form.boundary() + "--");
}

TEST_P(HTTPLoaderTest, RunRules) {
  TestLoader* l = newLoader();
  // The refused call must leave the loader usable, since the same object is given a URL and run
  // below.
  EXPECT_THROW(l->run(), Exception);  // no URL
  auto s = server({reply({"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx"})});
  l->setURL(s->base() + "/");
  l->run();
  try {
    // Called while the first run is still pending; the throw must not disturb that load, which is
    // expected to finish normally.
    l->run();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("twice"), std::string::npos);
  }
  // Both end states, 101 and 102, are above 100, so this stops the wait on failure as well as on
  // success.
  qrv_test::runUntil(loop, [l]() { return l->getState() >= 100; });
  EXPECT_EQ(l->getState(), 102u);
  l->close();
  // Closing a finished loader must not turn its success into a failure.
  EXPECT_EQ(l->getState(), 102u);
  // Neither string is a plain host:port pair: one has no port and the other a colon too many.
  EXPECT_THROW(l->setProxy("host"), Exception);
  EXPECT_THROW(l->setProxy("a:1:2"), Exception);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTLS, HTTPLoaderTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "TLS" : "Plain";
                         });

// The reply cases sent whole, byte by byte and in random pieces, each piece
// read on its own: the loader must come to the same end every time.
class ReplyFramingTest : public ::testing::Test {
 public:
  struct Result {
    uint32_t state = 0, status = 0, kind = 0;
    int32_t code = 0;
    std::string body, text;
    // Covers the failure kind, code and text too, so a broken reply must fail in the same words
    // however it is cut.
    bool operator==(const Result& o) const {
      return state == o.state && status == o.status && kind == o.kind && code == o.code &&
             body == o.body && text == o.text;
    }
  };

 protected:
  // Starts a server for each call, so no connection state carries over between framings. The short
  // pause after a piece gives the loader time to read it before the next one is sent.
  Result load(std::vector<std::string> pieces) {
    ScriptedServer s({[pieces](Peer& peer) {
      peer.readRequest();
      for (const std::string& p : pieces) {
        peer.send(p);
        Peer::pause(1);
      }
    }});
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    qrv_test::load(loop, l, s.base() + "/r");
    Result r;
    r.state = l->getState();
    // There may be no response object when the header was not accepted; status 0 stands for that.
    r.status = l->getResponse() ? l->getResponse()->status() : 0;
    r.kind = l->failKind;
    r.code = l->failCode;
    r.text = l->failText;
    // The body is taken only from a successful load, so a partial body left by a failure plays no
    // part in the comparison.
    if (r.state == 102) r.body = l->body();
    return r;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN};
  ASIO::EventLoop loop;
};

// Lets a failed comparison print both results in readable form.
std::ostream& operator<<(std::ostream& os, const ReplyFramingTest::Result& r) {
  return os << "state " << r.state << " status " << r.status << " body [" << r.body << "] kind "
            << r.kind << " code " << r.code << " text [" << r.text << "]";
}

TEST_F(ReplyFramingTest, SameResultHoweverTheBytesArrive) {
  // A fixed seed makes the random cuts the same on every run, so a failing round can be repeated.
  std::mt19937 rng(19);
  for (const qrv_test::ReplyCase& c : qrv_test::replyCases()) {
    SCOPED_TRACE(c.label);
    // This result is first checked against the case's own expectations and then serves as the
    // reference for the other framings.
    const Result whole = load({c.bytes});
    if (!c.error) {
      EXPECT_EQ(whole.state, 102u) << whole;
      EXPECT_EQ(whole.status, c.status);
      EXPECT_EQ(whole.body, c.body);
    } else {
      EXPECT_EQ(whole.state, 101u) << whole;
      EXPECT_EQ(whole.kind, c.kind) << whole;
      // An empty error text means that the case fixes only the kind of failure.
      if (*c.error) {
        EXPECT_EQ(whole.text, c.error);
      }
    }
    std::vector<std::string> bytes;
    for (char b : c.bytes) bytes.emplace_back(1, b);
    EXPECT_EQ(load(bytes), whole) << "byte by byte";
    for (int round = 0; round < 3; ++round) {
      std::vector<std::string> pieces;
      for (size_t at = 0; at < c.bytes.size();) {
        const size_t n = std::uniform_int_distribution<size_t>(1, 24)(rng);
        // substr stops at the end of the string, so the last piece may be shorter than n. For 30
        // bytes cut at 24 and then 10, the second piece has 6, and `at` becomes 34 and ends the
        // loop.
        pieces.push_back(c.bytes.substr(at, n));
        at += n;
      }
      EXPECT_EQ(load(pieces), whole) << "random pieces, round " << round;
    }
  }
}

// Certificate refusals, only over TLS.
class TLSRefusalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }
  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::INF};
  ASIO::EventLoop loop;
};

TEST_F(TLSRefusalTest, BadCertificatesAreRefusedAndRemembered) {
  struct Case {
    TestCertificates::Kind kind;
    const char* status;
  } cases[] = {
      {TestCertificates::Expired, "CERT_E_EXPIRED"},
      {TestCertificates::WrongName, "CERT_E_CN_NO_MATCH"},
      {TestCertificates::SelfSigned, "CERT_E_UNTRUSTEDROOT"},
      {TestCertificates::ClientOnly, "CERT_E_WRONG_USAGE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedServer s({reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno"})}, c.kind);
    // The first attempt meets the certificate as new and records it; the second one finds the
    // mark. Both must be refused with the same failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto* l = new TestLoader(loop);
      RefObj::Ptr hold = RefObj::Ptr::adopt(l);
      qrv_test::load(loop, l, s.base() + "/");
      EXPECT_EQ(l->getState(), 101u);
      EXPECT_EQ(l->failKind, 1u);
      EXPECT_NE(l->failText.find("] - certificate verification failed for [localhost]."),
                std::string::npos)
          << l->failText;
    }
    int warnings = 0;
    for (const std::string& m : log->messages())
      if (m.find("::checkCertificate - certificate verification for [localhost] status: ") !=
              std::string::npos &&
          m.find(std::string(" '") + c.status + "' (crt size: ") != std::string::npos)
        ++warnings;
    // Two matches, one per attempt, show that the remembered mark doesn't skip the verification or
    // its warning. Searching for the status text keeps the cases apart in the log they share.
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(log->contains("Found new bad SSL certificate: localhost"));
    EXPECT_TRUE(log->contains("Have negative mark for bad SSL certificate: localhost"));
    EXPECT_TRUE(s.requests().empty()) << "nothing may be sent to a refused server";
  }
}

TEST_F(TLSRefusalTest, NameCheckOptOutStillVerifiesTheChain) {
  ScriptedServer wrongName({reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})},
                           TestCertificates::WrongName);
  auto* l = new TestLoader(loop);
  RefObj::Ptr hold = RefObj::Ptr::adopt(l);
  // Turns off the comparison of names alone. The certificate for another name is then accepted
  // because its chain is good, while the self-signed one below still fails.
  l->setServerNameCheck(false);
  qrv_test::load(loop, l, wrongName.base() + "/");
  EXPECT_EQ(l->getState(), 102u) << l->failText;

  ScriptedServer selfSigned({reply({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"})},
                            TestCertificates::SelfSigned);
  auto* l2 = new TestLoader(loop);
  RefObj::Ptr hold2 = RefObj::Ptr::adopt(l2);
  l2->setServerNameCheck(false);
  qrv_test::load(loop, l2, selfSigned.base() + "/");
  EXPECT_EQ(l2->getState(), 101u);
}

// `openssl s_server` on a loopback port of its own with one of the test
// certificates, answering every request with its status page. It binds port
// 0 and prints the port it got ("ACCEPT 127.0.0.1:<port>"), so no other
// program can take the port between its choice and the bind.
class OpenSSLServer {
 public:
  // Leaves ready() false when the file can't be made, the program can't be started or no port is
  // announced in time, so callers must check ready() before using the port.
  explicit OpenSSLServer(TestCertificates::Kind kind) {
    char out[] = "/tmp/qrv_s_server_XXXXXX";
    const int outFd = mkstemp(out);
    if (outFd < 0) return;
    m_output = out;
    const std::string cert = TestCertificates::certFile(kind), key = TestCertificates::keyFile(kind);
    // Tied to the test: the server ends with it, however the test ends.
    const std::vector<std::string> args = {"openssl", "s_server", "-www", "-accept", "127.0.0.1:0",
                                           "-cert", cert, "-key", key};
    // The callback sets up the server's descriptors: input from /dev/null and output into the
    // temporary file, which is how the port gets back to the test.
    m_pid = qrv_test::spawnTied("openssl", args, qrv_test::currentEnvironment(), [&] {
      const int null = ::open("/dev/null", O_RDONLY);
      return null >= 0 && ::dup2(null, 0) >= 0 && ::dup2(outFd, 1) >= 0;
    });
    // Only this process's copy is closed; the server writes through its own.
    close(outFd);
    // Ready once it has said where it listens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (m_pid > 0 && !m_ready && std::chrono::steady_clock::now() < end) {
      std::ifstream in(m_output);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const std::string mark = "ACCEPT 127.0.0.1:";
      const size_t at = text.find(mark);
      const size_t lineEnd = at == std::string::npos ? at : text.find('\n', at);
      if (lineEnd != std::string::npos) {
        m_port = static_cast<uint16_t>(std::stoi(text.substr(at + mark.size(), lineEnd - at - mark.size())));
        m_ready = m_port != 0;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  ~OpenSSLServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      // Collects the ended child, which would otherwise remain as a zombie until the test program
      // exits.
      waitpid(m_pid, nullptr, 0);
    }
    if (!m_output.empty()) unlink(m_output.c_str());
  }
  bool ready() const { return m_ready; }
  uint16_t port() const { return m_port; }

 private:
  std::string m_output;
  uint16_t m_port = 0;
  pid_t m_pid = -1;
  bool m_ready = false;
};

// A host name that holds a NUL, a line end, a space or another control
// character is refused before anything is connected, whether a caller or a
// redirect gives it; otherwise the name could escape the certificate check.
TEST_F(TLSRefusalTest, HostNamesWithControlCharactersNeverReachTheNameCheck) {
  OpenSSLServer other(TestCertificates::WrongName);  // trusted, issued for another name
  ASSERT_TRUE(other.ready());
  const std::string port = std::to_string(other.port());
  {
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    // The baseline: under its ordinary name this server is refused by the name check, which shows
    // that the check works against it.
    qrv_test::load(loop, l, "https://localhost:" + port + "/");
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_NE(l->failText.find("certificate verification failed for [localhost]."), std::string::npos)
        << l->failText;
  }
  // The explicit length of 24 counts 9 for "localhost", 1 for the NUL and 14 for the rest; built
  // from a plain C string, the name would end at the NUL.
  const std::string hosts[] = {std::string("localhost\0.other.example", 24),
                               "localhost\r\nX-Injected: 1", "localhost\n", "local host",
                               "localhost\t", "localhost\x7f"};
  for (const std::string& host : hosts) {
    SCOPED_TRACE(qrv_test::printable(host));
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    try {
      l->setURL("https://" + host + ":" + port + "/");
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Malformed URL '", 0), 0u) << e.what();
    }
    // A refused URL is not stored, so there is nothing that a later run could connect to.
    EXPECT_EQ(l->getURL(), nullptr);
  }
  // A name the TLS layer cannot set (too long for SNI) fails the load
  // before connecting, never without a name check.
  {
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    qrv_test::load(loop, l, "https://" + std::string(300, 'a') + ":" + port + "/");
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_EQ(l->failText, "OpenSSLSession - the expected server name can't be set");
    // The failure is the only state reported; a load that gets under way reports 1 first.
    EXPECT_EQ(l->states, (std::vector<uint32_t>{101}));
  }
  // Redirects from a trusted server to such names.
  struct Redirect {
    std::string location;
    const char* failure;  // the start of the failure text
  } redirects[] = {
      {"https://local host:" + port + "/", "Malformed URL '"},
      {"https://localhost\t:" + port + "/", "Malformed URL '"},
      {"//local host:" + port + "/x", "Malformed URL '"},
      {std::string("https://localhost\0.other.example:", 33) + port + "/",
       "Bad value of HTTP header [Location]"},
  };
  // The three names with a blank or a tab pass as header values and fail when the URL is parsed.
  // The one with a NUL is stopped earlier, as a bad Location value.
  for (const Redirect& r : redirects) {
    SCOPED_TRACE(qrv_test::printable(r.location));
    ScriptedServer s({reply({"HTTP/1.1 302 Found\r\nLocation: " + r.location +
                             "\r\nContent-Length: 0\r\n\r\n"},
                            true)},
                     TestCertificates::Valid);
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    qrv_test::load(loop, l, s.base() + "/");
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_EQ(l->failKind, 2u);
    EXPECT_EQ(l->failText.rfind(r.failure, 0), 0u) << l->failText;
    // Only the redirecting server was contacted under its own valid name; no second connection
    // reached it.
    EXPECT_EQ(s.connections(), 1);
  }
}

// A body that runs to the end of the connection is whole only when the
// server ended TLS with its close alert.
TEST_F(TLSRefusalTest, BodyCutWithoutTheCloseAlertIsTruncated) {
  for (bool alert : {true, false}) {
    SCOPED_TRACE(alert ? "close alert" : "TCP close only");
    ScriptedServer s({[alert](Peer& peer) {
                        peer.readRequest();
                        // The reply has no length and no chunks, so the loader can judge
                        // completeness only by how the connection ends.
                        peer.send("HTTP/1.1 200 OK\r\n\r\npart of it");
                        if (!alert) peer.cutWithoutCloseAlert();
                      }},
                     TestCertificates::Valid);
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    qrv_test::load(loop, l, s.base() + "/");
    if (alert) {
      EXPECT_EQ(l->getState(), 102u) << l->failText;
      EXPECT_EQ(l->body(), "part of it");
    } else {
      // The same bytes arrived as in the other case, yet the load must fail: a bare TCP close
      // can't be told from a connection cut halfway.
      EXPECT_EQ(l->getState(), 101u);
      EXPECT_EQ(l->failKind, 1u);
      EXPECT_EQ(l->failText, "SSLTransport - connection closed without TLS close alert, data truncated");
    }
  }
}

TEST_F(TLSRefusalTest, NoRedirectFromSecureToPlain) {
  // Nothing has to listen on port 1, as the refusal depends on the two schemes and comes before
  // any connection.
  ScriptedServer s({reply({"HTTP/1.1 301 Moved\r\nLocation: http://localhost:1/x\r\n\r\n"}, true)},
                   TestCertificates::Valid);
  auto* l = new TestLoader(loop);
  RefObj::Ptr hold = RefObj::Ptr::adopt(l);
  qrv_test::load(loop, l, s.base() + "/");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_EQ(l->failKind, 2u);
  EXPECT_EQ(l->failText, "Redirect from a secure to a plain URL refused [http://localhost:1/x]");
}

}  // namespace http_loader_test

}  // namespace qrv_test
