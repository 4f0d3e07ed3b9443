// The loader's authentication plug-ins against a scripted loopback server:
// the Basic and Bearer headers, the NTLM handshake on one connection (with
// sized, chunked and empty 401 bodies), the automatic choice of a scheme and
// its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LoaderTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "common/SSLEngine.h"
#include "ncrypt/AutoHTTP.h"
#include "ncrypt/Base64.h"
#include "ncrypt/BaseHTTP.h"
#include "ncrypt/BearerHTTP.h"
#include "ncrypt/NTLM4HTTPLoader.h"

using qrv_test::Peer;
using qrv_test::ScriptedServer;
using qrv_test::TestLoader;
using Script = ScriptedServer::Script;

namespace auth_plugin_test {

constexpr uint32_t kTargetInfoFlag = 0x00800000;
const std::string kServerChallenge("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
// AV pairs: domain "Domain", server "Server", end.
const std::string kTargetInfo(
    "\x02\x00\x0c\x00"
    "D\0o\0m\0a\0i\0n\0"
    "\x01\x00\x0c\x00"
    "S\0e\0r\0v\0e\0r\0"
    "\0\0\0\0",
    36);

std::string base64(const std::string& bytes) {
  std::string out(NCrypt::Base64::encodedSize(bytes.size()), '\0');
  out.resize(NCrypt::Base64::encode(bytes.data(), bytes.size(), out.data(), true));
  return out;
}

std::string unbase64(const std::string& text) {
  std::string out(NCrypt::Base64::decodedSize(text.size()), '\0');
  out.resize(NCrypt::Base64::decode(text.data(), text.size(),
                                    reinterpret_cast<uint8_t*>(out.data())));
  return out;
}

void put16(std::string& m, size_t at, uint16_t v) {
  m[at] = static_cast<char>(v & 0xFF);
  m[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& m, size_t at, uint32_t v) {
  put16(m, at, static_cast<uint16_t>(v));
  put16(m, at + 2, static_cast<uint16_t>(v >> 16));
}
uint32_t le16(const std::string& m, size_t at) {
  return uint8_t(m.at(at)) | (uint32_t(uint8_t(m.at(at + 1))) << 8);
}
uint32_t le32(const std::string& m, size_t at) { return le16(m, at) | (le16(m, at + 2) << 16); }

// A challenge (TYPE2) message as a server sends it, Base64-encoded.
std::string type2(uint32_t flags, const std::string& targetInfo) {
  std::string m("NTLMSSP\0\x02\0\0\0", 12);
  m.resize(48, '\0');
  put32(m, 20, flags | (targetInfo.empty() ? 0 : kTargetInfoFlag));
  m.replace(24, 8, kServerChallenge);
  put16(m, 40, static_cast<uint16_t>(targetInfo.size()));
  put16(m, 42, static_cast<uint16_t>(targetInfo.size()));
  put32(m, 44, 48);
  return base64(m + targetInfo);
}

// The value of a request's header, without its line end; "" when absent.
std::string header(const std::string& request, const std::string& name) {
  const std::string key = "\r\n" + name + ": ";
  size_t at = request.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return request.substr(at, request.find("\r\n", at) - at);
}

// The NTLM message of a request's Authorization header.
std::string ntlmMessage(const std::string& request) {
  const std::string value = header(request, "Authorization");
  if (value.rfind("NTLM ", 0) != 0) return {};
  return unbase64(value.substr(5));
}

std::string bodyOf(const std::string& request) {
  return request.substr(request.find("\r\n\r\n") + 4);
}

const char kOK[] = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nwelcome";

// One connection: TYPE1 in, the 401 with the challenge out (in the given
// pieces, each read on its own), TYPE3 in, and then `last` out.
Script ntlmExchange(std::vector<std::string> challengeReply, std::string last = kOK) {
  return [challengeReply, last](Peer& peer) {
    if (peer.readRequest().empty()) return;
    for (size_t i = 0; i < challengeReply.size(); ++i) {
      if (i > 0) {
        EXPECT_TRUE(peer.waitTaken()) << "piece " << i - 1 << " was not read on its own";
      }
      peer.send(challengeReply[i]);
    }
    if (peer.readRequest().empty()) return;
    peer.send(last);
    peer.waitClosed();
  };
}

// A 401 that offers the given schemes, its body sized.
Script challenge(std::vector<std::string> schemes) {
  return [schemes](Peer& peer) {
    peer.readRequest();
    std::string reply = "HTTP/1.1 401 Unauthorized\r\n";
    for (const std::string& s : schemes) reply += "WWW-Authenticate: " + s + "\r\n";
    reply += "Content-Length: 12\r\nConnection: close\r\n\r\nnot for you.";
    peer.send(reply);
    peer.waitClosed();
  };
}

Script answer(std::string reply) {
  return [reply](Peer& peer) {
    peer.readRequest();
    peer.send(reply);
    peer.waitClosed();
  };
}

class AuthPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }

  // The creator's reference is handed to the holder.
  TestLoader* newLoader(ASIO::HTTPLoader::Plugin* plugin) {
    auto* l = new TestLoader(loop, plugin);
    holders.push_back(RefObj::Ptr::adopt(l));
    return l;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::INF | Log::EVT};
  ASIO::EventLoop loop;
  std::vector<RefObj::Ptr> holders;
};

TEST_F(AuthPluginTest, BasicAndBearerHeadersGoWithEveryRequestAndA401IsNotRetried) {
  struct Case {
    const char* label;
    std::function<ASIO::HTTPLoader::Plugin*()> make;
    const char* authorization;
  } cases[] = {
      // The example of the Basic scheme's definition.
      {"basic", [] { return new Auth::BaseHTTP("Aladdin", "open sesame"); },
       "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      // A colon in the password stays: only the first one separates.
      {"basic, colon in password", [] { return new Auth::BaseHTTP("u", "p:w"); }, "Basic dTpwOnc="},
      {"bearer", [] { return new Auth::BearerHTTP("tok.en-1"); }, "Bearer tok.en-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (bool refused : {false, true}) {
      ScriptedServer s(
          {answer(refused ? "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n"
                            "Content-Length: 0\r\n\r\n"
                          : kOK)});
      TestLoader* l = newLoader(c.make());
      l->setPostData("a=1");
      qrv_test::load(loop, l, s.base() + "/p");
      ASSERT_EQ(s.requests().size(), 1u);
      const std::string request = s.requests()[0];
      EXPECT_EQ(header(request, "Authorization"), c.authorization);
      // The loader goes on after the plug-in's line: Connection, then the body.
      EXPECT_NE(request.find("\r\nConnection: close\r\n\r\na=1"), std::string::npos) << request;
      if (refused) {
        EXPECT_EQ(l->getState(), 101u);
        EXPECT_EQ(l->failText, "Bad HTTP response status 401 [Unauthorized]");
        EXPECT_EQ(s.connections(), 1);
      } else {
        EXPECT_EQ(l->getState(), 102u) << l->failText;
      }
    }
  }
}

// A POST through the NTLM plug-in: TYPE1 without the body and with the
// connection kept open, then TYPE3 with the body on the same connection,
// however the 401's body is framed.
TEST_F(AuthPluginTest, NTLMHandshakeOnOneConnectionSkipsThe401Body) {
  const std::string head401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " +
                              type2(0x00088206, kTargetInfo) + "\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> reply;
  } cases[] = {
      {"sized, body in a later read", {head401 + "Content-Length: 10\r\n\r\n0123", "456789"}},
      {"empty", {head401 + "Content-Length: 0\r\n\r\n"}},
      {"chunked, split across reads, with a trailer",
       {head401 + "Transfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n1", "0;x=y\r\n",
        "0123456789abcdef\r\n0\r\nX-Trailer: 1\r", "\n\r\n"}},
      {"chunked in one read", {head401 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer s({ntlmExchange(c.reply)});
    TestLoader* l = newLoader(new Auth::NTLM4HTTPLoader("User", "Password"));
    l->setPostData("field=value");
    qrv_test::load(loop, l, s.base() + "/ntlm");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    EXPECT_EQ(l->body(), "welcome");
    EXPECT_EQ(s.connections(), 1);
    ASSERT_EQ(s.requests().size(), 2u);

    const std::string first = s.requests()[0];
    const std::string t1 = ntlmMessage(first);
    ASSERT_EQ(t1.size(), 32u);
    EXPECT_EQ(t1.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(le32(t1, 8), 1u);
    EXPECT_EQ(le32(t1, 12), 0x00088206u);
    EXPECT_EQ(header(first, "Content-Length"), "0");
    EXPECT_EQ(header(first, "Connection"), "");
    EXPECT_EQ(bodyOf(first), "");

    const std::string second = s.requests()[1];
    const std::string t3 = ntlmMessage(second);
    ASSERT_GE(t3.size(), 64u);
    EXPECT_EQ(le32(t3, 8), 3u);
    // NTLMv2: the NT response is 48 bytes longer than the target information.
    EXPECT_EQ(le16(t3, 20), kTargetInfo.size() + 48);
    const uint32_t userOffset = le32(t3, 40);
    EXPECT_EQ(t3.substr(userOffset, le16(t3, 36)), "User");
    EXPECT_EQ(header(second, "Content-Length"), "11");
    EXPECT_EQ(header(second, "Connection"), "close");
    EXPECT_EQ(bodyOf(second), "field=value");
    for (const std::string& m : log->messages()) EXPECT_EQ(m.find("Remain "), std::string::npos) << m;
  }
}

// A 401 that cannot be followed by another reply on its connection (no
// framing, HTTP/1.0, "Connection: close") sends TYPE3 on a new connection:
// the bytes the server sends after such a 401 are never taken as the answer.
TEST_F(AuthPluginTest, NTLMThirdMessageGoesOnANewConnectionAfterAnUnreusable401) {
  const std::string challenge = "WWW-Authenticate: NTLM " + type2(0x00088206, kTargetInfo) + "\r\n";
  const std::string fake = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nFAKE";
  struct Case {
    const char* label;
    std::string reply;
  } cases[] = {
      {"no framing", "HTTP/1.1 401 Unauthorized\r\n" + challenge + "\r\n" + fake},
      {"HTTP/1.0", "HTTP/1.0 401 Unauthorized\r\n" + challenge + "Content-Length: 0\r\n\r\n" + fake},
      {"Connection: close",
       "HTTP/1.1 401 Unauthorized\r\n" + challenge + "Connection: close\r\nContent-Length: 0\r\n\r\n" +
           fake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string reply = c.reply;
    ScriptedServer s({[reply](Peer& peer) {
                        if (peer.readRequest().empty()) return;
                        peer.send(reply);
                        // Anything the client sends here would be answered
                        // by the bytes above.
                        peer.waitClosed();
                      },
                      answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nreal")});
    TestLoader* l = newLoader(new Auth::NTLM4HTTPLoader("User", "Password"));
    l->setPostData("field=value");
    qrv_test::load(loop, l, s.base() + "/ntlm");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    EXPECT_EQ(l->body(), "real");
    EXPECT_EQ(s.connections(), 2);
    ASSERT_EQ(s.requests().size(), 2u);
    EXPECT_EQ(le32(ntlmMessage(s.requests()[0]), 8), 1u);
    const std::string second = s.requests()[1];
    EXPECT_EQ(le32(ntlmMessage(second), 8), 3u);
    EXPECT_EQ(bodyOf(second), "field=value");
    bool logged = false;
    for (const std::string& m : log->messages())
      logged |= m.find("] reply can't be followed on its connection, restart on a new one") !=
                std::string::npos;
    EXPECT_TRUE(logged);
  }
}

// Challenges the client must not answer: each ends the load with an error
// and nothing is sent after TYPE1, or (a second 401) the load fails as a bad
// status.
TEST_F(AuthPluginTest, NTLMChallengesThatAreNotAnswered) {
  auto reply401 = [](const std::string& value) {
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + value +
           "\r\nContent-Length: 0\r\n\r\n";
  };
  struct Case {
    const char* label;
    std::string challengeValue;
    const char* failText;  // null: the TYPE3 goes out and a second 401 fails the load
  } cases[] = {
      {"unicode only", "NTLM " + type2(0x00000001 | 0x00088200, kTargetInfo),
       "Unicode not supported in NTLM"},
      {"legacy responses only", "NTLM " + type2(0x00000206, ""),
       "NTLM server offers only LM/NTLMv1 responses, which are not allowed"},
      {"too short", "NTLM " + base64("NTLMSSP"), "NTLM TYPE2 message too short (7 bytes)"},
      {"target info outside the message", "NTLM " + [] {
         std::string m = unbase64(type2(0x00088206, kTargetInfo));
         put32(m, 44, 70);
         return base64(m);
       }(),
       "NTLM TYPE2 target info out of message (offset 70, length 36, size 84)"},
      {"not Base64", "NTLM TlRMTVNT*UAAgAAAA", "BASE64 bad char 0x2A at 8"},
      {"wrong password: a second 401", "NTLM " + type2(0x00088206, kTargetInfo), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer s({ntlmExchange({reply401(c.challengeValue)}, reply401("NTLM"))});
    TestLoader* l = newLoader(new Auth::NTLM4HTTPLoader("User", "Password"));
    qrv_test::load(loop, l, s.base() + "/n");
    EXPECT_EQ(l->getState(), 101u);
    if (c.failText) {
      EXPECT_EQ(l->failKind, 1u);
      EXPECT_NE(l->failText.find(c.failText), std::string::npos) << l->failText;
      EXPECT_EQ(s.requests().size(), 1u);
    } else {
      EXPECT_EQ(s.requests().size(), 2u);
      EXPECT_EQ(l->failKind, 2u);
      EXPECT_EQ(l->failText, "Bad HTTP response status 401 [Unauthorized]");
    }
  }
}

TEST_F(AuthPluginTest, NTLMLegacyResponsesOnlyWhenAllowed) {
  ScriptedServer s({ntlmExchange({"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " +
                                  type2(0x00000206, "") + "\r\nContent-Length: 0\r\n\r\n"})});
  auto* plugin = new Auth::NTLM4HTTPLoader("User", "Password");
  plugin->setAllowLegacyResponses(true);
  TestLoader* l = newLoader(plugin);
  qrv_test::load(loop, l, s.base() + "/legacy");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  ASSERT_EQ(s.requests().size(), 2u);
  const std::string t3 = ntlmMessage(s.requests()[1]);
  ASSERT_GE(t3.size(), 64u);
  EXPECT_EQ(le16(t3, 12), 24u);  // LM response
  EXPECT_EQ(le16(t3, 20), 24u);  // NTLMv1 response
}

// A redirect after the handshake starts it over for the new URL.
TEST_F(AuthPluginTest, NTLMStartsOverAfterARedirect) {
  const std::string head401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " +
                              type2(0x00088206, kTargetInfo) + "\r\nContent-Length: 0\r\n\r\n";
  ScriptedServer s({ntlmExchange({head401}, "HTTP/1.1 302 Found\r\nLocation: /next\r\n\r\n"),
                    ntlmExchange({head401})});
  TestLoader* l = newLoader(new Auth::NTLM4HTTPLoader("User", "Password"));
  qrv_test::load(loop, l, s.base() + "/first");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  EXPECT_EQ(s.connections(), 2);
  ASSERT_EQ(s.requests().size(), 4u);
  const uint32_t types[] = {1, 3, 1, 3};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(le32(ntlmMessage(s.requests()[i]), 8), types[i]) << i;
  EXPECT_EQ(s.requests()[2].rfind("GET /next ", 0), 0u);
}

// The automatic plug-in against a server that offers NTLM and Basic, in
// either order, over plain HTTP and TLS: it picks NTLM, and TYPE1 and TYPE3
// go out on one (the second) connection.
TEST_F(AuthPluginTest, AutoPicksNTLMAndHandshakesOnOneConnection) {
  const std::string head401 = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: NTLM " +
                              type2(0x00088206, kTargetInfo) +
                              "\r\nContent-Length: 4\r\n\r\nnope";
  for (bool tls : {false, true}) {
    for (bool ntlmFirst : {false, true}) {
      SCOPED_TRACE(std::string(tls ? "TLS" : "plain") + (ntlmFirst ? ", NTLM first" : ", Basic first"));
      std::vector<std::string> schemes = {"Basic realm=\"q\"", "NTLM"};
      if (ntlmFirst) std::swap(schemes[0], schemes[1]);
      ScriptedServer s({challenge(schemes), ntlmExchange({head401})},
                       tls ? std::optional(TestCertificates::Valid) : std::nullopt);
      TestLoader* l = newLoader(new Auth::AutoHTTP("User", "Password"));
      l->setPostData("x=1");
      qrv_test::load(loop, l, s.base() + "/auto");
      EXPECT_EQ(l->getState(), 102u) << l->failText;
      EXPECT_EQ(l->body(), "welcome");
      EXPECT_EQ(s.connections(), 2);
      ASSERT_EQ(s.requests().size(), 3u);
      EXPECT_EQ(header(s.requests()[0], "Authorization"), "");
      EXPECT_EQ(bodyOf(s.requests()[0]), "x=1");
      EXPECT_EQ(le32(ntlmMessage(s.requests()[1]), 8), 1u);
      EXPECT_EQ(le32(ntlmMessage(s.requests()[2]), 8), 3u);
      EXPECT_EQ(bodyOf(s.requests()[2]), "x=1");
      bool selectedNTLM = false;
      for (const std::string& m : log->messages())
        selectedNTLM = selectedNTLM || m.find("] select HTTP auth method [NTLM]") != std::string::npos;
      EXPECT_TRUE(selectedNTLM);
    }
  }
}

// Only Basic offered: sent over TLS, refused over plain HTTP; a scheme the
// plug-in does not know selects nothing.
TEST_F(AuthPluginTest, AutoBasicOnlyOverTLSAndUnknownSchemesFail) {
  struct Case {
    const char* label;
    bool tls;
    std::vector<std::string> schemes;
    bool succeeds;
    const char* logLine;  // a line the log must hold, after the loader's address
  } cases[] = {
      {"basic over TLS", true, {"Basic realm=\"q\""}, true, "] select HTTP auth method [Basic]"},
      {"basic over plain HTTP", false, {"Basic realm=\"q\""}, false,
       "] Basic authentication refused over plain HTTP"},
      {"negotiate only", true, {"Negotiate"}, false, "] auth method not selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedServer s({challenge(c.schemes), answer(kOK)},
                     c.tls ? std::optional(TestCertificates::Valid) : std::nullopt);
    TestLoader* l = newLoader(new Auth::AutoHTTP("Aladdin", "open sesame"));
    qrv_test::load(loop, l, s.base() + "/b");
    bool logged = false;
    for (const std::string& m : log->messages())
      logged = logged || m.find(c.logLine) != std::string::npos;
    EXPECT_TRUE(logged) << c.logLine;
    if (c.succeeds) {
      EXPECT_EQ(l->getState(), 102u) << l->failText;
      ASSERT_EQ(s.requests().size(), 2u);
      EXPECT_EQ(header(s.requests()[1], "Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
      EXPECT_EQ(s.connections(), 2);
      continue;
    }
    EXPECT_EQ(l->getState(), 101u);
    EXPECT_EQ(l->failText, "Bad HTTP response status 401 [Unauthorized]");
    EXPECT_EQ(s.connections(), 1);
    for (const std::string& r : s.requests()) EXPECT_EQ(header(r, "Authorization"), "");
  }
  EXPECT_TRUE(log->contains("Unsuported HTTP auth method [Negotiate]"));
}

}  // namespace auth_plugin_test
