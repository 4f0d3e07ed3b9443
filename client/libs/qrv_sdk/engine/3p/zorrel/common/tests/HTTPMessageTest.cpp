// URLs, header blocks, query strings and secret masking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/HTTPHeader.h"
#include "common/HTTPSecrets.h"
#include "common/HTTPURL.h"
#include "common/QueryString.h"

using namespace Protocols::HTTP;

namespace http_message_test {

// One URL and what must come out of it. The port field is the text written in the URL, empty when
// there is none, while effectivePort is the number a connection would use after the scheme's
// default is filled in.
struct UrlCase {
  const char* label;
  const char* text;
  const char* host;
  const char* port;
  uint32_t effectivePort;
  const char* requestLine;
  const char* hostHeader;
};

TEST(URLTest, PartsRequestLineAndHostHeader) {
  const UrlCase cases[] = {
      {"host and port without path", "http://example.org:8080", "example.org", "8080", 8080,
       "GET / HTTP/1.1\r\n", "Host: example.org:8080\r\n"},
      {"secure without port", "https://example.org/a/b?x=1", "example.org", "", 443,
       "GET /a/b?x=1 HTTP/1.1\r\n", "Host: example.org\r\n"},
      {"wss is secure", "WSS://h/ws", "h", "", 443, "GET /ws HTTP/1.1\r\n", "Host: h\r\n"},
      {"plain default port", "http://h/", "h", "", 80, "GET / HTTP/1.1\r\n", "Host: h\r\n"},
      {"fragment is not sent", "http://h/p?q=1#frag", "h", "", 80, "GET /p?q=1 HTTP/1.1\r\n",
       "Host: h\r\n"},
      {"query without path", "http://h:81?q=1", "h", "81", 81, "GET /?q=1 HTTP/1.1\r\n",
       "Host: h:81\r\n"},
      {"ipv4 host", "http://127.0.0.1:9/x", "127.0.0.1", "9", 9, "GET /x HTTP/1.1\r\n",
       "Host: 127.0.0.1:9\r\n"},
      {"ipv6 host with port", "http://[::1]:9/x", "[::1]", "9", 9, "GET /x HTTP/1.1\r\n",
       "Host: [::1]:9\r\n"},
      {"ipv6 host without port", "https://[::ffff:127.0.0.1]/x", "[::ffff:127.0.0.1]", "", 443,
       "GET /x HTTP/1.1\r\n", "Host: [::ffff:127.0.0.1]\r\n"},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.label);
    URL url(c.text);
    EXPECT_EQ(url.host().str(), c.host);
    EXPECT_EQ(url.port().str(), c.port);
    EXPECT_EQ(url.getPort(), c.effectivePort);
    std::string line, host;
    url.writeRequestLine(METHOD_GET, line);
    EXPECT_EQ(line, c.requestLine);
    url.writeHostHeader(host);
    // The Host value repeats the port as written, so a default that was filled in does not show up
    // here. The brackets of an IPv6 host stay, which keeps its colons apart from the one before
    // the port.
    EXPECT_EQ(host, c.hostHeader);
  }
}

TEST(URLTest, CopiesStayValid) {
  std::vector<URL> urls;
  // No space is reserved, so the vector relocates its elements as it grows. Host and path must
  // still read correctly afterwards, which would fail if a part kept pointing into the text of an
  // object that has since been destroyed.
  for (int i = 0; i < 20; ++i) urls.emplace_back("http://host" + std::to_string(i) + ":1/p");
  EXPECT_EQ(urls[3].host().str(), "host3");
  EXPECT_EQ(urls[19].path().str(), "/p");
}

TEST(URLTest, RefusedTexts) {
  struct Case {
    const char* text;
    // A null message marks a text that must be accepted, such as the one with a stray "%" at the
    // end of its query.
    const char* message;
  } cases[] = {
      {"example.org/x", "Malformed URL 'example.org/x'"},
      {":/x", "Malformed URL ':/x'"},
      {"http:", "Malformed URL 'http:'"},
      {"http:/h/x", "Malformed URL 'http:/h/x'"},
      {"http://h:70000/", "Malformed URL 'http://h:70000/'"},
      {"http://h:8a/", "Malformed URL 'http://h:8a/'"},
      {"http://[::1/x", "Malformed URL 'http://[::1/x'"},
      {"http://[::1]x/", "Malformed URL 'http://[::1]x/'"},
      {"http:///x", "Malformed URL 'http:///x'"},
      {"http://a b/x", "Malformed URL 'http://a b/x'"},
      {"http://a\r\nb/x", "Malformed URL 'http://a\r\nb/x'"},
      {"http://a\tb:80/x", "Malformed URL 'http://a\tb:80/x'"},
      // The password must not reach the error text.
      {"https://bob:secret@h/x", "URL with user information is refused 'https://***@h/x'"},
      {"http://h/x?access_token=abc&y=1%", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.message) {
      EXPECT_NO_THROW(URL{c.text});
      continue;
    }
    try {
      URL url(c.text);
      // ADD_FAILURE records the failure without throwing, so the catch below sees nothing but what
      // the constructor threw.
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(URLTest, HostsWithNulOrControlCharactersAreMalformed) {
  for (const std::string& text :
       {std::string("https://localhost\0.evil/x", 25), std::string("http://h\x01:80/"),
        std::string("http://h\x7f/")}) {
    // The size names the failing case, because the texts themselves hold characters that print
    // badly.
    EXPECT_THROW(URL u(text), Exception) << text.size();
  }
}

// RFC 3986, section 5.4, against "http://a/b/c/d;p?q" (with a port added
// to show that it stays).
TEST(URLTest, ReferencesResolveAgainstTheCurrentURL) {
  // The fragment of the base must not carry over: the empty reference gives the base without "#f",
  // and "#s" puts its own in place.
  const URL base("http://a:8/b/c/d;p?q#f");
  struct Case {
    const char* ref;
    const char* target;
  } cases[] = {
      {"g", "http://a:8/b/c/g"},
      {"./g", "http://a:8/b/c/g"},
      {"g/", "http://a:8/b/c/g/"},
      {"/g", "http://a:8/g"},
      {"//g", "http://g"},
      {"//g:9/x?y", "http://g:9/x?y"},
      {"?y", "http://a:8/b/c/d;p?y"},
      {"g?y", "http://a:8/b/c/g?y"},
      {"#s", "http://a:8/b/c/d;p?q#s"},
      {"g#s", "http://a:8/b/c/g#s"},
      {"", "http://a:8/b/c/d;p?q"},
      {".", "http://a:8/b/c/"},
      {"..", "http://a:8/b/"},
      {"../g", "http://a:8/b/g"},
      {"../..", "http://a:8/"},
      {"../../../g", "http://a:8/g"},
      {"/./g", "http://a:8/g"},
      {"g/../h", "http://a:8/b/c/h"},
      {"next", "http://a:8/b/c/next"},
      {"HTTPS://other/x", "HTTPS://other/x"},
      {"ftp://f/x", "ftp://f/x"},
  };
  // A relative path replaces what follows the last slash of the base path, then dot segments are
  // folded. "../g" becomes /b/c/../g and so /b/g; in "../../../g" the surplus step up stops at the
  // root. "//g" keeps the scheme but drops port 8, since it brings its own authority. A reference
  // with its own scheme comes back unchanged, even ftp.
  for (const Case& c : cases) EXPECT_EQ(base.resolve(c.ref), c.target) << c.ref;
  // A base without any path counts as having "/", so that the query or name is not glued to the
  // host.
  EXPECT_EQ(URL("https://h").resolve("?q=1"), "https://h/?q=1");
  EXPECT_EQ(URL("https://h").resolve("x"), "https://h/x");
}

// Blanks of a path, query and fragment become "%20"; the authority and
// every other character stay as they are, for the parse to refuse.
TEST(URLTest, EscapeBlanks) {
  struct Case {
    const char* ref;
    const char* escaped;
  } cases[] = {
      {"", ""},
      {" ", "%20"},
      {"/we/are/all/m o o.html", "/we/are/all/m%20o%20o.html"},
      {"a  b?q=c d#e f", "a%20%20b?q=c%20d#e%20f"},
      {"http://h o:1/x y", "http://h o:1/x%20y"},
      {"//h o?x y", "//h o?x%20y"},
      {"https://h x", "https://h x"},
      {"mailto:a b", "mailto:a%20b"},
      {"/tab\there x", "/tab\there%20x"},
      {"/a\r\nb c", "/a\r\nb%20c"},
  };
  for (const Case& c : cases) EXPECT_EQ(URL::escapeBlanks(c.ref), c.escaped) << c.ref;
  // The order matters: the blank is escaped first, because the URL constructor throws on a raw
  // one.
  EXPECT_EQ(URL(URL("http://h/d/p").resolve(URL::escapeBlanks("m o"))).path().str(), "/d/m%20o");
}

TEST(URLTest, MethodWords) {
  std::string out;
  const char* words[] = {"UNKNOWN ", "GET ",     "POST ",  "HEAD ",  "PUT ",    "DELETE ",
                         "CONNECT ", "OPTIONS ", "TRACE ", "PATCH ", "UNKNOWN "};
  // Both ends lie outside the known methods, and 0 and 10 give "UNKNOWN ". The same string is
  // passed each time and compared whole, so writeMethod has to replace its content, not append to
  // it.
  for (uint32_t m = 0; m <= 10; ++m) {
    writeMethod(m, out);
    EXPECT_EQ(out, words[m]) << m;
  }
}

// Records what the dispatcher hands out.
class RecordingResponse : public Response {
 public:
  std::vector<std::pair<std::string, std::string>> headers;

 protected:
  void onHeader(Utils::StrRef name, Utils::StrRef value) override {
    // Name and value are copied into strings, so the record does not depend on how long the parsed
    // text lives.
    headers.emplace_back(name.str(), value.str());
  }
};

TEST(HTTPHeaderTest, ResponseLinesAndHeaders) {
  RecordingResponse r;
  // One block mixes several rules. The name ends at the first colon, so "one:two" stays whole, and
  // blanks and tabs around a value are trimmed. A header with a blank value and a line without a
  // colon are not handed out, which leaves two. The "\n\r" pair ends a line just as "\r\n" does.
  r.parse("HTTP/1.1 404 Not  Found\r\nX-A:  one:two \r\nEmpty:   \r\nnocolon\n\rX-B:\tv\r\n\r\n");
  EXPECT_EQ(r.status(), 404u);
  EXPECT_EQ(r.reason().str(), "Not  Found");
  // An assertion that stops the test, since the next lines index into the vector.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], std::make_pair(std::string("X-A"), std::string("one:two")));
  EXPECT_EQ(r.headers[1], std::make_pair(std::string("X-B"), std::string("v")));

  RecordingResponse two;
  two.parse("HTTP/1.0 200\r\n\r\n");
  EXPECT_EQ(two.status(), 200u);
  EXPECT_TRUE(two.reason().isEmpty());

  RecordingResponse one;
  try {
    one.parse("HTTP/1.1\r\n\r\n");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad first line 'HTTP/1.1' in HTTP response");
  }
}

// Adds nothing to the base: the request test reads the values that Request itself keeps.
class TestRequest : public Request {};

TEST(HTTPHeaderTest, RequestLine) {
  TestRequest get;
  // Header names match in any case, and a repeated Content-Type overwrites the earlier one, so
  // "text/plain" wins over "x".
  get.parse("GET /a?b=1 HTTP/1.1\r\nContent-Length: 12\r\ncontent-type: x\r\n"
            "Content-Type: text/plain\r\n\r\n");
  EXPECT_EQ(get.method(), Request::GET);
  EXPECT_EQ(get.target().str(), "/a?b=1");
  EXPECT_EQ(get.contentLength(), 12u);
  EXPECT_EQ(get.contentType().str(), "text/plain");

  TestRequest put;
  try {
    // The parser of incoming requests refuses PUT, although writeMethod has a word for it.
    put.parse("PUT /x HTTP/1.1\r\n");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Bad method 'PUT' in initial line 'PUT /x HTTP/1.1'");
  }
  TestRequest two;
  EXPECT_THROW(two.parse("GET /x\r\n"), Exception);
}

TEST(HTTPHeaderTest, HeaderEnd) {
  // The end is the offset just past the blank line, thus where the body starts, and 0 means not
  // found yet. For "crlf" that is 15 + 2 + 4 + 4 = 25.
  struct Case {
    const char* label;
    std::string text;
    uint32_t end;
  } cases[] = {
      {"crlf", "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", 25},
      {"lf only", "H 200\nA: b\n\nbody", 12},
      {"lf cr pairs", "H 200\n\r\n\rbody", 9},
      {"cr cr", "H 200\r\rbody", 7},
      {"incomplete", "HTTP/1.1 200 OK\r\nA: b\r\n", 0},
      {"cr at end may become crlf", "H 200\r\n\r", 0},
      {"lf at end may become lf cr", "H 200\r\n\n", 0},
      {"lf cr then a frame", "H 200\r\n\n\r\x81", 9},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A line end in the last position may be half of a pair, so the answer waits for the next
    // byte. If "H 200\r\n\n" were answered with 8, a "\r" arriving next would be taken for the
    // first byte of the body; with it the end is 9.
    EXPECT_EQ(findHeaderEnd(c.text), c.end);
  }
}

TEST(HTTPHeaderTest, HeaderEndFoundWhereverTheReadsFall) {
  // Text that grows from the same start, searched on from where the last
  // search left off: at every length the answer is that of a whole search.
  const std::string texts[] = {
      "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody",
      "H 200\n\r\n\rbody",
      "H 200\r\rbody",
      "H 200\r\n\n\r\x81",
      "a\r\n\r\r\n",
      "x\n\r\n\r\n",
      "\r\n",
      "\n\r\r",
      "HTTP/1.1 101 OK\r\n" + std::string(5000, 'h') + "\r\nX: y\r\n\r\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)));
    for (size_t step : {1u, 2u, 3u, 7u}) {
      // Carried from call to call: findHeaderEnd reads it as the place to resume and moves it on.
      // It must restart at 0 for each text and step.
      uint32_t scanned = 0;
      for (size_t n = 0; n <= text.size(); n = std::min(text.size() + 1, n + step)) {
        const Utils::StrRef prefix(text.data(), n);
        const uint32_t whole = findHeaderEnd(prefix);
        // The search without a position is the reference. Stopping at the first mismatch keeps a
        // wrong position from spoiling the lengths that follow.
        ASSERT_EQ(findHeaderEnd(prefix, scanned), whole) << "step " << step << ", length " << n;
        if (whole != 0) break;
        // A position beyond the bytes received so far would skip some that are still to come.
        ASSERT_LE(scanned, n);
      }
    }
  }
}

TEST(HTTPHeaderTest, ContentType) {
  struct Case {
    const char* value;
    const char* media;
    const char* charset;
  } cases[] = {
      {"text/html; charset=UTF-8", "text/html", "UTF-8"},
      {"application/json;;CharSet = koi8-r ; charset=x", "application/json", "koi8-r"},
      {"text/plain; format=flowed", "text/plain", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Declared inside the loop so that a charset found by one case can't pass for the result of
    // the next, which may have none.
    Utils::StrRef media, charset;
    parseContentType(c.value, media, charset);
    EXPECT_EQ(media.str(), c.media) << c.value;
    // Empty parameters are skipped, the name matches in any case, blanks around "=" are dropped
    // and the first charset wins: "koi8-r", not "x".
    EXPECT_EQ(charset.str(), c.charset) << c.value;
  }
}

TEST(QueryStringTest, EncodingAndSeparators) {
  std::string out;
  QueryString::appendEncoded(out, "aZ09-._/!$()*, ~+&=\xff");
  EXPECT_EQ(out, "aZ09-._/!$()*,%20%7E%2B%26%3D%FF");

  QueryString url("http://h/p");
  url.addParam("a b", "1&2");
  // A null value writes the bare name, whereas an empty string, as with "k" below, keeps the "=".
  url.addParam("flag", nullptr);
  EXPECT_EQ(url.text(), "http://h/p?a%20b=1%262&flag");

  // The text already holds a "?", so the first added parameter is joined with "&".
  QueryString more("http://h/p?x=1");
  more.addParam("y", "2");
  EXPECT_EQ(more.text(), "http://h/p?x=1&y=2");

  // A NUL as the first separator means that nothing is put before the first parameter, as a form
  // body needs.
  QueryString form("", '\0');
  form.addParam("grant_type", "password");
  form.addParam("k", "");
  EXPECT_EQ(form.text(), "grant_type=password&k=");

  std::string counted;
  // The length of 3 takes the NUL in; read as a C string, the text would end after "a".
  QueryString::appendEncoded(counted, Utils::StrRef("a\0b", 3));
  EXPECT_EQ(counted, "a%00b");
}

TEST(HTTPSecretsTest, MasksSecretValues) {
  struct Case {
    const char* label;
    const char* text;
    const char* masked;
  } cases[] = {
      {"query", "https://h/p?access_token=abc&x=1&code=42#f",
       "https://h/p?access_token=***&x=1&code=***#f"},
      {"form body", "grant_type=password&password=s3cr%20t&client_secret=zz",
       "grant_type=password&password=***&client_secret=***"},
      {"not a parameter name", "barcode=1&mycode=2&refresh_tokens=3",
       "barcode=1&mycode=2&refresh_tokens=3"},
      {"json", R"({"refresh_token" : "a\"b", "n": 1, "code":12345,"password":"p"})",
       R"({"refresh_token" : "***", "n": 1, "code":***,"password":"***"})"},
      {"token in the path", "https://h/api/v4/shared_configs/tok%2Dx?check=true GET /shared_configs/t2 x",
       "https://h/api/v4/shared_configs/***?check=true GET /shared_configs/*** x"},
      {"request head",
       "POST /t?password=x HTTP/1.1\r\nHost: h\r\nauthorization: Bearer abc.def\r\n"
       "Proxy-Authorization: Basic Zm9v\r\n\r\nrefresh_token=r1",
       "POST /t?password=*** HTTP/1.1\r\nHost: h\r\nauthorization: ***\r\n"
       "Proxy-Authorization: ***\r\n\r\nrefresh_token=***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Names must match whole, so "barcode" and "refresh_tokens" keep their values, and "password"
    // as the value of grant_type stays while the parameter of that name is masked. In JSON an
    // escaped quote does not end the value, and a bare number is masked without adding quotes. An
    // authorization header loses its whole value, scheme word included.
    EXPECT_EQ(maskSecrets(c.text), c.masked);
  }
}

TEST(URLTest, ControlCharactersAndBlanksAnywhereAreRefused) {
  // Written into the request line, they would end it early or start headers
  // of the sender's choosing.
  const char* const texts[] = {
      "http://h/a\r\nX-Injected: 1",
      "http://h/a b",
      "http://h/x?q=a\nb",
      "http://h/x#frag ment",
      "http://h:80\t/x",
      "http://h/x\x7f",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // The fragment is checked too, although it is not sent.
    EXPECT_THROW(URL{text}, Exception);
  }
  EXPECT_THROW(URL(std::string("http://h/x\0y", 12)), Exception);
}

}  // namespace http_message_test
