// Reply bytes with unusual or hostile framing and what must come of them,
// shared by the reply parser's test and the loader's test over a loopback
// peer. Every reply is followed by the end of the stream.
#pragma once

#include <string>
#include <vector>

namespace qrv_test {

struct ReplyCase {
  const char* label;
  std::string bytes;
  // The load's outcome: the status and body, or the failure text.
  unsigned status;
  std::string body;
  const char* error;  // null: a success
  // The loader's failure kind: 2 while the head is read, 1 in the body.
  unsigned kind;
};

inline std::string nul(const char* before, const char* after) {
  return std::string(before) + std::string(1, '\0') + after;
}

inline const std::vector<ReplyCase>& replyCases() {
  static const std::vector<ReplyCase> cases = {
      {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello", nullptr, 0},
      {"sized, bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", 200, "hello",
       nullptr, 0},
      {"sized, bytes after the body are dropped",
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokEXTRA", 200, "ok", nullptr, 0},
      {"one length repeated", "HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\nContent-Length: 5\r\n\r\nhello",
       200, "hello", nullptr, 0},
      {"chunked with extensions and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n6 ; x\r\n world\r\n"
       "0\r\nX-Trailer: 1\r\n\r\n",
       200, "hello world", nullptr, 0},
      {"chunked wins over a length of 0",
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       200, "hello", nullptr, 0},
      {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", 200, "until the end", nullptr, 0},
      {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", nullptr, 0},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", 304, "",
       "Bad HTTP response status 304 [Not Modified]", 2},
      {"interim replies are skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       200, "ok", nullptr, 0},
      {"blank lines before the status line", "\r\n\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       200, "x", nullptr, 0},
      {"lengths that disagree",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", 0, "",
       "Conflicting Content-Length values [5] and [6]", 2},
      {"length not all digits", "HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\nhello", 0, "",
       "Bad Content-Length [+5]", 2},
      {"coding before chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 0, "",
       "Unsuported transfer encoding [gzip, chunked]", 2},
      {"chunked twice",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       0, "", "Unsuported transfer encoding [chunked, chunked]", 2},
      {"chunk size with 0x", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n",
       0, "", "Bad chunk size line [0x5\r]", 1},
      {"chunk size with letters after it",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5zz\r\nhello\r\n0\r\n\r\n", 0, "",
       "Bad chunk size line [5zz\r]", 1},
      {"chunk data without its line end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloX\r\n0\r\n\r\n", 0, "",
       "Chunk data not followed by a line end", 1},
      {"chunk-size line too long",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(300, 'x') + "\r\n", 0,
       "", "Too large chunk header 257 bytes", 1},
      {"blank lines before a chunk size count",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n" +
           std::string(260, '\n') + "0\r\n\r\n",
       0, "", "Too large chunk header 257 bytes", 1},
      {"chunked cut by the end of the stream",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", 0, "", "", 1},
      {"bare CR in the head", "HTTP/1.1 200 OK\r\nA: b\rContent-Length: 1\r\n\r\nx", 0, "",
       "Bare CR in HTTP response header", 2},
      {"bare CR in a chunk-size line",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\rX\nhello\r\n0\r\n\r\n", 0, "",
       "Bare CR in chunk size line", 1},
      {"status of four digits", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Bad first line 'HTTP/1.1 2000 OK' in HTTP response", 2},
      {"status that overflows", "HTTP/1.1 4294967496 OK\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Bad first line 'HTTP/1.1 4294967496 OK' in HTTP response", 2},
      {"other protocol", "HTTP/2 200 OK\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Bad first line 'HTTP/2 200 OK' in HTTP response", 2},
      {"space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\nhello", 0, "",
       "Bad HTTP header name [Content-Length ]", 2},
      {"NUL in a value", "HTTP/1.1 200 OK\r\n" + nul("X-A: a", "b") + "\r\nContent-Length: 0\r\n\r\n",
       0, "", "Bad value of HTTP header [X-A]", 2},
      {"control character in a name",
       "HTTP/1.1 200 OK\r\nX\x01Y: 1\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Bad HTTP header name [X?Y]", 2},
      {"folded line", "HTTP/1.1 200 OK\r\nX-A: a\r\n b\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Obsolete line folding in HTTP header [ b]", 2},
      {"line without a colon", "HTTP/1.1 200 OK\r\nnonsense\r\nContent-Length: 0\r\n\r\n", 0, "",
       "Bad HTTP header line [nonsense]", 2},
  };
  return cases;
}

}  // namespace qrv_test
