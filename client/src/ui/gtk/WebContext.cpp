#include "ui/gtk/WebContext.h"

#include <glob.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Logger.h"
#include "ui/bridge/WebTarget.h"
#include "ui/engine/Host.h"
#include "ui/engine/Request.h"
#include "ui/engine/Utf.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/GtkPage.h"

namespace uie::gtk {
namespace {

constexpr const char* kAppPrefix = "this://app/";
constexpr const char* kNetPrefix = "this://net/";
// A picture of one of the folders the application names (the background
// pictures): "this://picture" followed by the file's absolute path.
constexpr const char* kPicturePrefix = "this://picture/";
constexpr const char* kPageOrigin = "this://app";
// A page's request body larger than this is refused.
constexpr gsize kMaxBodyBytes = 64u * 1024 * 1024;

std::function<std::vector<std::string>()>& endpoints() {
  static std::function<std::vector<std::string>()> e;
  return e;
}

std::function<std::string()>& brandFolder() {
  static std::function<std::string()> f;
  return f;
}

constexpr const char* kBrandPrefix = "this://app/cobrand/";
// A page's reads answered ahead (serveReadsAhead).
constexpr const char* kReadsSuffix = ".reads.js";

// One file name of the brand's folder: letters, digits, "-", "_", "."; not
// "." or "..", so it never leaves the folder.
bool safeBrandFileName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

bool hasGpu() {
  glob_t g{};
  const bool found = glob("/dev/dri/renderD*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  globfree(&g);
  return found;
}

const char* mimeType(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"}, {".htm", "text/html"},        {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},     {".json", "application/json"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".gif", "image/gif"},        {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff", "font/woff"},      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},    {".otf", "font/otf"},         {".txt", "text/plain"},
      {".mp3", "audio/mpeg"},  {".wav", "audio/wav"},
  };
  std::string lower = path.substr(0, path.find_first_of("?#"));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const auto& [ext, type] : kTypes) {
    const size_t n = std::strlen(ext);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

void finishWith(WebKitURISchemeRequest* request, int status, const char* type, GBytes* body,
                bool document, bool fresh = false) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  if (type && *type) webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
  if (document) soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
  if (fresh) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finishError(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The host that answers for a request: the window's, or the standard
// loading when the request comes from no window of ours.
uie::Host& hostFor(WebKitURISchemeRequest* request) {
  static uie::Host standard;
  GtkPage* page = GtkPage::fromView(webkit_uri_scheme_request_get_web_view(request));
  sciter::window* owner = page ? page->owner() : nullptr;
  if (owner) return *owner;
  return standard;
}

// A page's web request as the engine's request. The host keeps it (adding a
// reference) and answers it later; the last release of an unanswered
// request fails it, so the page never waits forever.
class NetRequest final : public uie::Request {
 public:
  NetRequest(WebKitURISchemeRequest* request, std::string url) : request_(request), url_(std::move(url)) {
    g_object_ref(request_);
    const char* method = webkit_uri_scheme_request_get_http_method(request_);
    method_ = method ? method : "GET";
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request_)) {
      SoupMessageHeadersIter it;
      soup_message_headers_iter_init(&it, h);
      const char* name;
      const char* value;
      // Only harmless headers go along: a page names no credentials,
      // cookies or hosts.
      while (soup_message_headers_iter_next(&it, &name, &value))
        if (bridge::isForwardedRequestHeader(name, value))
          headers_.push_back({utf8ToUtf16(name), utf8ToUtf16(value)});
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request_)) {
      // Bodies are in memory already: WebKit hands them over whole.
      std::vector<uint8_t> chunk(64 * 1024);
      for (;;) {
        gsize got = 0;
        if (!g_input_stream_read_all(body, chunk.data(), chunk.size(), &got, nullptr, nullptr) || got == 0) break;
        if (body_.size() + got > kMaxBodyBytes) {
          tooLarge_ = true;
          break;
        }
        body_.insert(body_.end(), chunk.begin(), chunk.begin() + static_cast<long>(got));
        if (got < chunk.size()) break;
      }
      g_object_unref(body);
    }
  }

  bool tooLarge() const { return tooLarge_; }

  long addRef() override { return ++count_; }
  long release() override {
    const long left = --count_;
    if (left == 0) delete this;
    return left;
  }
  std::string url() const override { return url_; }
  uint32_t type() const override {
    if (method_ == "GET") return kRequestGet;
    if (method_ == "POST") return kRequestPost;
    if (method_ == "PUT") return kRequestPut;
    if (method_ == "DELETE") return kRequestDelete;
    if (method_ == "PATCH") return kRequestPatch;
    return 0;
  }
  std::vector<NameValue> parameters() const override { return {}; }
  std::vector<NameValue> headers() const override { return headers_; }
  std::vector<uint8_t> data() const override { return body_; }
  void setReceivedDataType(const std::string& mimeType) override { type_ = mimeType; }
  void setReceivedDataEncoding(const std::string& encoding) override { encoding_ = encoding; }

  void succeeded(int status, const uint8_t* data, size_t length) override {
    GBytes* bytes = g_bytes_new(data, length);
    answer([this, status, bytes] {
      std::string type = type_.empty() ? "application/octet-stream" : type_;
      if (!encoding_.empty()) type += "; charset=" + encoding_;
      finishWith(request_, status > 0 ? status : 200, type.c_str(), bytes, false);
      g_bytes_unref(bytes);
    });
  }
  void failed(int status) override {
    answer([this, status] {
      if (status >= 400) {
        GBytes* empty = g_bytes_new(nullptr, 0);
        finishWith(request_, status, "text/plain", empty, false);
        g_bytes_unref(empty);
      } else {
        finishError(request_, G_IO_ERROR_FAILED, "request failed");
      }
    });
  }

 private:
  ~NetRequest() override {
    if (!answered_.exchange(true)) finishError(request_, G_IO_ERROR_CANCELLED, "request dropped");
    g_object_unref(request_);
  }

  template <class F>
  void answer(F finish) {
    if (answered_.exchange(true)) return;
    // Scheme requests are finished on the UI thread only.
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
      return;
    }
    addRef();
    auto* task = new std::function<void()>([this, finish] {
      finish();
      release();
    });
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        task, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

  std::atomic<long> count_{1};
  std::atomic<bool> answered_{false};
  WebKitURISchemeRequest* request_;
  std::string url_;
  std::string method_;
  std::vector<NameValue> headers_;
  std::vector<uint8_t> body_;
  bool tooLarge_ = false;
  std::string type_;
  std::string encoding_;
};

void serveBrandFile(WebKitURISchemeRequest* request, const std::string& uri) {
  std::string name = uri.substr(std::strlen(kBrandPrefix));
  name = name.substr(0, name.find_first_of("?#"));
  const std::string folder = brandFolder() ? brandFolder()() : std::string();
  if (folder.empty() || !safeBrandFileName(name)) {
    finishError(request, G_IO_ERROR_NOT_FOUND, "no such item: " + uri);
    return;
  }
  const std::string path = folder + "/" + name;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR) || !g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
    finishError(request, G_IO_ERROR_NOT_FOUND, "no such item: " + uri);
    return;
  }
  GBytes* bytes = g_bytes_new_take(contents, length);
  finishWith(request, 200, mimeType(name), bytes, false);
  g_bytes_unref(bytes);
}

// "<name>.reads.js" beside "<name>.reads.json": a script that hands the page
// the answers to the reads the JSON names, as the window's bridge gives
// them now (a page includes it ahead of its own scripts). Every load gets
// its own answers.
void serveReadsAhead(WebKitURISchemeRequest* request, const std::string& uri) {
  uie::LoadDataRequest ld;
  ld.url = uri.substr(0, uri.size() - std::strlen(kReadsSuffix)) + ".reads.json";
  if (hostFor(request).loadData(ld) != uie::LoadResult::Ok || !ld.hasData) {
    finishError(request, G_IO_ERROR_NOT_FOUND, "no such item: " + uri);
    return;
  }
  GtkPage* page = GtkPage::fromView(webkit_uri_scheme_request_get_web_view(request));
  std::string script;
  if (page && !page->isClosing())
    script = "__qrvBridge.preload(" +
             page->pageBridge().answerAhead(
                 std::string_view(reinterpret_cast<const char*>(ld.data.data()), ld.data.size())) +
             ");";
  GBytes* bytes = g_bytes_new(script.data(), script.size());
  finishWith(request, 200, "text/javascript", bytes, false, true);
  g_bytes_unref(bytes);
}

void serveApp(WebKitURISchemeRequest* request, const std::string& uri) {
  if (g_str_has_prefix(uri.c_str(), kBrandPrefix)) {
    serveBrandFile(request, uri);
    return;
  }
  if (g_str_has_suffix(uri.c_str(), kReadsSuffix) && uri.find_first_of("?#") == std::string::npos) {
    serveReadsAhead(request, uri);
    return;
  }
  uie::LoadDataRequest ld;
  ld.url = uri;
  if (hostFor(request).loadData(ld) != uie::LoadResult::Ok || !ld.hasData) {
    finishError(request, G_IO_ERROR_NOT_FOUND, "no such item: " + uri);
    return;
  }
  GBytes* bytes = g_bytes_new(ld.data.data(), ld.data.size());
  const char* type = mimeType(uri);
  finishWith(request, 200, type, bytes, std::strcmp(type, "text/html") == 0);
  g_bytes_unref(bytes);
}

void serveNet(WebKitURISchemeRequest* request, const std::string& uri) {
  // A NUL decodes to the end of the text, which then hides what follows:
  // such an address is refused with the rest.
  char* decoded = g_uri_unescape_string(uri.c_str() + std::strlen(kNetPrefix), nullptr);
  const bool readable = decoded != nullptr;
  const std::string target = readable ? decoded : "";
  g_free(decoded);
  std::string why = "not a web address";
  const std::vector<std::string> allowed = endpoints() ? endpoints()() : std::vector<std::string>();
  if (!readable || !bridge::isAllowedWebTarget(target, allowed, &why)) {
    LOG_WRN("[om] page request refused: %s", why.c_str());
    finishError(request, G_IO_ERROR_PERMISSION_DENIED, why);
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::strcmp(method, "OPTIONS") == 0) {
    // The CORS preflight of a page's own request: allowed, no web traffic.
    GInputStream* stream = g_memory_input_stream_new();
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
    webkit_uri_scheme_response_set_status(response, 204, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin);
    soup_message_headers_append(headers, "Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, PATCH");
    soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    return;
  }
  auto* rq = new NetRequest(request, target);
  if (rq->tooLarge()) {
    rq->failed(413);
    rq->release();
    return;
  }
  uie::LoadDataRequest ld;
  ld.url = target;
  ld.request = rq;
  switch (hostFor(request).loadData(ld)) {
    case uie::LoadResult::Myself:
    case uie::LoadResult::Delayed:
      break;  // the host answers later
    case uie::LoadResult::Ok:
      if (ld.hasData) {
        rq->succeeded(200, ld.data.data(), ld.data.size());
        break;
      }
      // The engine would load it itself; pages reach the web only through
      // the client's loader.
      LOG_WRN("[om] no loader for %s", bridge::urlForLog(target).c_str());
      rq->failed(502);
      break;
    case uie::LoadResult::Discard: rq->failed(404); break;
  }
  rq->release();
}

std::function<std::vector<std::string>()>& pictureFolders() {
  static std::function<std::vector<std::string>()> folders;
  return folders;
}

std::function<void(const std::string&)>& damagedPictureHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

// Only a picture file (by its name) whose real path lies inside one of the
// named folders: a page can read nothing else of the disk this way.
void servePicture(WebKitURISchemeRequest* request, const std::string& uri) {
  const std::string encoded = uri.substr(std::strlen(kPicturePrefix) - 1);
  const std::filesystem::path real = bridge::pagePicturePath(
      encoded, pictureFolders() ? pictureFolders()() : std::vector<std::string>());
  gchar* contents = nullptr;
  gsize length = 0;
  const char* type = nullptr;
  if (!real.empty() && g_file_get_contents(real.c_str(), &contents, &length, nullptr)) {
    const std::string_view bytes(contents, length);
    // A picture cut short (a download a crash interrupted) would show
    // broken: refused as well, and its owner told.
    type = bridge::isWholePicture(bytes) ? bridge::pictureTypeOf(bytes) : nullptr;
    if (!type) {
      LOG_WRN("[om] page picture damaged or not a picture: %s", bridge::urlForLog(encoded).c_str());
      if (damagedPictureHandler()) damagedPictureHandler()(real.string());
    }
  }
  if (!type) {
    g_free(contents);
    LOG_WRN("[om] page picture refused: %s", bridge::urlForLog(encoded).c_str());
    finishError(request, G_IO_ERROR_PERMISSION_DENIED, "not a picture of the application's folders");
    return;
  }
  GBytes* bytes = g_bytes_new_take(contents, length);
  finishWith(request, 200, type, bytes, false);
  g_bytes_unref(bytes);
}

void onThisScheme(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  if (g_str_has_prefix(uri.c_str(), kAppPrefix)) serveApp(request, uri);
  else if (g_str_has_prefix(uri.c_str(), kNetPrefix)) serveNet(request, uri);
  else if (g_str_has_prefix(uri.c_str(), kPicturePrefix)) servePicture(request, uri);
  else finishError(request, G_IO_ERROR_NOT_FOUND, "unknown address: " + uri);
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback under HOME.
std::string xdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/" + fallback;
}

// Made owner-only (pages keep sign-in state and cached replies there); an
// existing folder is tightened too.
std::string privateFolder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0)
    LOG_WRN("[om] cannot create %s: %s", path.c_str(), std::strerror(errno));
  else
    g_chmod(path.c_str(), 0700);
  return path;
}

// WebKit's storage and cache go to the program's own folders, not to
// folders named after the program's display name.
WebKitWebsiteDataManager* websiteDataManager() {
  const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share") + "/QRV";
  const std::string cache = xdgFolder("XDG_CACHE_HOME", ".cache") + "/QRV";
  privateFolder(data);
  return webkit_website_data_manager_new("base-data-directory", privateFolder(data + "/web").c_str(),
                                         "base-cache-directory", privateFolder(cache).c_str(), nullptr);
}

}  // namespace

void setWebEndpoints(std::function<std::vector<std::string>()> e) { endpoints() = std::move(e); }
void setBrandFolder(std::function<std::string()> f) { brandFolder() = std::move(f); }
void setPictureFolders(std::function<std::vector<std::string>()> folders) { pictureFolders() = std::move(folders); }
void setDamagedPictureHandler(std::function<void(const std::string& file)> handler) {
  damagedPictureHandler() = std::move(handler);
}

WebKitWebContext* webContext() {
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = websiteDataManager();
    WebKitWebContext* c = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);  // the context keeps it
    // Script in a page (ours, or what got into it) runs confined: its own
    // namespaces, no file system beyond what WebKit grants, seccomp filters
    // (bubblewrap and xdg-dbus-proxy).
    webkit_web_context_set_sandbox_enabled(c, TRUE);
    webkit_web_context_register_uri_scheme(c, "this", onThisScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(security, "this");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "this");
    webkit_security_manager_register_uri_scheme_as_local(security, "this");
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return c;
  }();
  return context;
}

WebKitSettings* pageSettings() {
  static WebKitSettings* settings = [] {
    WebKitSettings* s = webkit_settings_new();
    webkit_settings_set_enable_javascript(s, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(s, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(s, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(s, FALSE);
    webkit_settings_set_enable_developer_extras(s, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(s, FALSE);
    if (g_getenv("QRV_UI_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(s, TRUE);
    // Compositing without a GPU costs about 90 MB and much CPU for nothing.
    if (!hasGpu())
      webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return s;
  }();
  return settings;
}

}  // namespace uie::gtk
