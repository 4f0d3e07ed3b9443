// The crash handler: a small program of ours started by the client. It reads
// the upload URL and the annotations from its standard input (a pipe from
// the client) up to an empty line, reports "ready" on its standard output,
// and uploads every report in "<database>/reports" not uploaded yet: at
// start, whenever the client writes a byte (a report was just written) and
// once more when the pipe closes (the client ended or crashed); then it
// exits. Each upload is an HTTP(S) POST of multipart/form-data: the
// annotations as fields and the report as the file part
// "upload_file_minidump". An uploaded report is marked by an empty file of
// the same name in "<database>/uploaded", so it is sent once.
//
// The token is one of the annotations: it goes into the upload's body and
// nowhere else (no log line, no file).
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr size_t kMaxReportBytes = 64 * 1024 * 1024;
constexpr auto kUploadTimeout = std::chrono::seconds(30);

void log(const std::string& line) { std::fprintf(stderr, "[crash handler] %s\n", line.c_str()); }

struct Url {
  bool tls = false;
  std::string host, port, target;
};

bool parseUrl(const std::string& url, Url& out) {
  std::string rest;
  if (url.rfind("http://", 0) == 0) {
    rest = url.substr(7);
    out.port = "80";
  } else if (url.rfind("https://", 0) == 0) {
    rest = url.substr(8);
    out.tls = true;
    out.port = "443";
  } else {
    return false;
  }
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.find('@') != std::string::npos) return false;  // no credentials in the URL
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']') == std::string::npos) {
    out.port = authority.substr(colon + 1);
    authority.resize(colon);
  }
  out.host = authority;
  return !out.host.empty() && !out.port.empty();
}

// The URL without its query, for log lines.
std::string shown(const std::string& url) { return url.substr(0, url.find('?')); }

std::string boundary() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  std::string b = "qrv-crash-";
  for (unsigned char c : bytes) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", c);
    b += h;
  }
  return b;
}

std::string body(const std::map<std::string, std::string>& fields, const std::string& name,
                  const std::string& report, const std::string& mark) {
  std::string out;
  for (const auto& [key, value] : fields) {
    out += "--" + mark + "\r\nContent-Disposition: form-data; name=\"" + key + "\"\r\n\r\n" + value + "\r\n";
  }
  out += "--" + mark + "\r\nContent-Disposition: form-data; name=\"upload_file_minidump\"; filename=\"" + name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  out += report;
  out += "\r\n--" + mark + "--\r\n";
  return out;
}

template <class Stream>
int exchange(Stream& stream, const Url& url, const std::string& payload, const std::string& mark) {
  http::request<http::string_body> req{http::verb::post, url.target, 11};
  req.set(http::field::host, url.host);
  req.set(http::field::user_agent, "Quorvane crash handler");
  req.set(http::field::content_type, "multipart/form-data; boundary=" + mark);
  req.body() = payload;
  req.prepare_payload();
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024 * 1024);
  http::read(stream, buffer, parser);
  return static_cast<int>(parser.get().result_int());
}

// The HTTP status, or -1 when the exchange failed.
int post(const Url& url, const std::string& payload, const std::string& mark) {
  try {
    net::io_context io;
    tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(url.host, url.port);
    if (!url.tls) {
      beast::tcp_stream stream(io);
      stream.expires_after(kUploadTimeout);
      stream.connect(endpoints);
      return exchange(stream, url, payload, mark);
    }
    net::ssl::context ctx(net::ssl::context::tls_client);
    ctx.set_default_verify_paths();
    ctx.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, ctx);
    if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) return -1;
    stream.set_verify_callback(net::ssl::host_name_verification(url.host));
    beast::get_lowest_layer(stream).expires_after(kUploadTimeout);
    beast::get_lowest_layer(stream).connect(endpoints);
    stream.handshake(net::ssl::stream_base::client);
    return exchange(stream, url, payload, mark);
  } catch (const std::exception& e) {
    log(std::string("upload failed: ") + e.what());
    return -1;
  }
}

struct Settings {
  std::string url;
  std::map<std::string, std::string> annotations;
};

// Reads "url\t<url>" and "annotation\t<key>\t<value>" lines up to an empty line.
bool readSettings(Settings& s) {
  std::string line;
  char c;
  for (;;) {
    const ssize_t n = ::read(0, &c, 1);
    if (n <= 0) return false;
    if (c != '\n') {
      if (line.size() > 64 * 1024) return false;
      line += c;
      continue;
    }
    if (line.empty()) return true;
    const size_t tab = line.find('\t');
    const std::string kind = line.substr(0, tab);
    const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (kind == "url") {
      s.url = rest;
    } else if (kind == "annotation") {
      const size_t t2 = rest.find('\t');
      if (t2 != std::string::npos) s.annotations[rest.substr(0, t2)] = rest.substr(t2 + 1);
    }
    line.clear();
  }
}

void uploadPending(const fs::path& db, const Settings& settings) {
  Url url;
  if (!parseUrl(settings.url, url)) {
    log("no usable upload URL: " + shown(settings.url));
    return;
  }
  std::error_code ec;
  fs::create_directories(db / "uploaded", ec);
  for (const auto& entry : fs::directory_iterator(db / "reports", ec)) {
    const fs::path& path = entry.path();
    if (!entry.is_regular_file(ec) || path.extension() != ".dmp") continue;
    const fs::path marker = db / "uploaded" / path.filename();
    if (fs::exists(marker, ec)) continue;
    if (entry.file_size(ec) > kMaxReportBytes) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    const std::string mark = boundary();
    const int status = post(url, body(settings.annotations, path.filename().string(), content.str(), mark), mark);
    if (status >= 200 && status < 300) {
      const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
      log("uploaded " + path.filename().string() + " to " + shown(settings.url));
    } else {
      log("upload of " + path.filename().string() + " answered " + std::to_string(status));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path db;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--database") == 0) db = argv[i + 1];
  if (db.empty()) {
    log("usage: qrv_crash_handler --database <folder>");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  Settings settings;
  if (!readSettings(settings)) {
    log("no settings from the client");
    return 1;
  }
  std::error_code ec;
  fs::create_directories(db / "reports", ec);
  if (::write(1, "ready\n", 6) != 6) return 1;
  ::close(1);
  uploadPending(db, settings);
  char wake[64];
  for (;;) {
    const ssize_t n = ::read(0, wake, sizeof wake);
    if (n < 0 && errno == EINTR) continue;
    uploadPending(db, settings);
    if (n <= 0) break;
  }
  return 0;
}
