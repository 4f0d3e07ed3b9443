#include "ui/gtk/ControlChannel.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <strings.h>

#include "common/Logger.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Utf.h"
#include "ui/gtk/GtkFrontEnd.h"
#include "ui/gtk/GtkPage.h"

namespace uie::gtk {
namespace {

constexpr size_t kMaxLine = 4u * 1024 * 1024;
constexpr gsize kReadChunk = 64 * 1024;
constexpr size_t kMaxKeptEvents = 1000;
constexpr int kDefaultWaitMs = 10000;

std::string okAnswer(const std::string& resultJson) { return "{\"ok\":true,\"result\":" + resultJson + "}"; }
std::string errorAnswer(const std::string& message) {
  return "{\"ok\":false,\"error\":" + bridge::jsonQuote(message) + "}";
}

std::map<std::string, ControlCommand>& controlCommands() {
  static std::map<std::string, ControlCommand> commands;
  return commands;
}

}  // namespace

void setControlCommand(const std::string& name, ControlCommand command) {
  if (command) controlCommands()[name] = std::move(command);
  else controlCommands().erase(name);
}

struct ControlChannel::Connection : std::enable_shared_from_this<Connection> {
  ControlChannel::Impl* channel = nullptr;
  GSocketConnection* socket = nullptr;
  GInputStream* in = nullptr;    // the socket's
  GOutputStream* out = nullptr;  // the socket's
  GCancellable* cancel = nullptr;
  // Bytes read and not yet handled start at head; a line longer than
  // kMaxLine ends the connection before more of it is kept.
  std::string buffer;
  size_t head = 0;
  bool reading = false;
  bool pumping = false;
  std::string waitingFor;
  guint waitTimer = 0;
  bool busy = false;
  bool closed = false;

  ~Connection() {
    if (waitTimer) g_source_remove(waitTimer);
    g_cancellable_cancel(cancel);
    g_object_unref(cancel);
    g_io_stream_close(G_IO_STREAM(socket), nullptr, nullptr);
    g_object_unref(socket);
  }

  // Handles the buffered lines, one request at a time, and reads more
  // when none is left.
  void readNext();
  void readMore();
  void handle(const std::string& line);
  void answer(const std::string& text);
};

struct ControlChannel::Impl {
  GSocketService* service = nullptr;
  std::string path;
  std::vector<std::shared_ptr<Connection>> connections;
  // Events no wait has taken yet, oldest first: name, data JSON.
  std::deque<std::pair<std::string, std::string>> events;

  bool takeEvent(const std::string& name, std::string* data) {
    for (auto it = events.begin(); it != events.end(); ++it) {
      if (it->first != name) continue;
      *data = it->second;
      events.erase(it);
      return true;
    }
    return false;
  }

  void drop(Connection* c) {
    c->closed = true;
    connections.erase(std::remove_if(connections.begin(), connections.end(),
                                     [c](const auto& p) { return p.get() == c; }),
                      connections.end());
  }
};

void ControlChannel::Connection::readNext() {
  if (closed || pumping) return;
  auto keep = shared_from_this();
  pumping = true;
  while (!closed && !busy) {
    const size_t newline = buffer.find('\n', head);
    if (newline == std::string::npos) break;
    std::string line = buffer.substr(head, newline - head);
    head = newline + 1;
    handle(line);  // busy until answered; may answer at once
  }
  pumping = false;
  if (closed || busy) return;
  buffer.erase(0, head);
  head = 0;
  if (buffer.size() > kMaxLine) {
    LOG_WRN("[om] control channel: request line too long, connection closed");
    channel->drop(this);
    return;
  }
  readMore();
}

void ControlChannel::Connection::readMore() {
  if (reading || closed) return;
  reading = true;
  struct Ctx {
    std::weak_ptr<Connection> c;
  };
  g_input_stream_read_bytes_async(
      in, kReadChunk, G_PRIORITY_DEFAULT, cancel,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(data));
        GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
        auto c = ctx->c.lock();
        if (!c || c->closed) {
          if (bytes) g_bytes_unref(bytes);
          return;
        }
        c->reading = false;
        gsize size = 0;
        const char* text = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        if (!bytes || size == 0) {
          if (bytes) g_bytes_unref(bytes);
          c->channel->drop(c.get());  // the peer has gone
          return;
        }
        c->buffer.append(text, size);
        g_bytes_unref(bytes);
        c->readNext();
      },
      new Ctx{weak_from_this()});
}

void ControlChannel::Connection::answer(const std::string& text) {
  if (closed) return;
  const std::string lineOut = text + "\n";
  if (!g_output_stream_write_all(out, lineOut.data(), lineOut.size(), nullptr, nullptr, nullptr)) {
    channel->drop(this);
    return;
  }
  busy = false;
  readNext();
}

void ControlChannel::Connection::handle(const std::string& line) {
  busy = true;
  std::string parseError;
  std::optional<Value> request = parseJson(line, &parseError);
  if (!request || !request->isMap()) {
    answer(errorAnswer("malformed request: " + parseError));
    return;
  }
  const std::string cmd = request->getOr("cmd").toUtf8();
  std::weak_ptr<Connection> weak = weak_from_this();
  auto later = [weak](bool ok, std::string text) {
    if (auto c = weak.lock()) c->answer(ok ? okAnswer(text.empty() ? "null" : text) : errorAnswer(text));
  };

  if (cmd == "windows") {
    std::string list = "[";
    for (const auto& page : GtkPage::all()) {
      if (list.size() > 1) list += ',';
      const char* title = page->view() ? webkit_web_view_get_title(page->view()) : nullptr;
      list += "{\"id\":" + bridge::jsonQuote(page->windowId()) + ",\"url\":" + bridge::jsonQuote(page->url()) +
              ",\"handle\":" + std::to_string(page->handle()) +
              ",\"state\":" + std::to_string(static_cast<int>(page->state())) +
              ",\"loaded\":" + (page->isLoaded() ? "true" : "false") +
              ",\"stopped\":" + (page->pageStopped() ? "true" : "false") +
              ",\"title\":" + bridge::jsonQuote(title ? title : "") + "}";
    }
    answer(okAnswer(list + "]"));
    return;
  }
  if (cmd == "post-event") {
    const std::string name = request->getOr("name").toUtf8();
    if (name.empty()) {
      answer(errorAnswer("missing name"));
      return;
    }
    fireEvent(makeCustomEvent(name, request->getOr("data")), true);
    answer(okAnswer("null"));
    return;
  }
  if (cmd == "wait-event") {
    const std::string name = request->getOr("name").toUtf8();
    std::string data;
    if (channel->takeEvent(name, &data)) {
      answer(okAnswer(data));
      return;
    }
    const int ms = request->getOr("timeout").intReading().value_or(kDefaultWaitMs);
    waitingFor = name;
    struct Ctx {
      std::weak_ptr<Connection> c;
    };
    waitTimer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max(ms, 0)),
        [](gpointer p) -> gboolean {
          if (auto c = static_cast<Ctx*>(p)->c.lock()) {
            c->waitTimer = 0;
            c->waitingFor.clear();
            c->answer(errorAnswer("timeout"));
          }
          return G_SOURCE_REMOVE;
        },
        new Ctx{weak}, [](gpointer p) { delete static_cast<Ctx*>(p); });
    return;
  }
  if (cmd == "eval" || cmd == "snapshot") {
    std::shared_ptr<GtkPage> page = findWindow(request->getOr("window").toUtf8());
    if (!page) {
      answer(errorAnswer("no such window"));
      return;
    }
    if (cmd == "eval") page->runScript(request->getOr("script").toUtf8(), later);
    else if (request->getOr("mode").toUtf8() == "screen") page->screenSnapshot(request->getOr("path").toUtf8(), later);
    else page->snapshot(request->getOr("path").toUtf8(), later);
    return;
  }
  if (cmd == "native") {
    const std::string name = request->getOr("name").toUtf8();
    auto& commands = controlCommands();
    const auto it = commands.find(name);
    if (it == commands.end()) {
      answer(errorAnswer("unknown native command " + name));
      return;
    }
    // A copy: the command may replace itself.
    const ControlCommand command = it->second;
    std::string result;
    try {
      result = command(request->getOr("args"));
    } catch (const std::exception& e) {
      answer(errorAnswer(e.what()));
      return;
    }
    answer(okAnswer(result.empty() ? "null" : result));
    return;
  }
  answer(errorAnswer("unknown command " + cmd));
}

namespace {

// Whether a process listens on the Unix socket at path. A full backlog
// still means someone listens; only a refused connection marks it stale.
bool socketIsListenedOn(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  const bool listened = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
  ::close(fd);
  return listened;
}

// A listening Unix socket at path that only its owner can connect to. The
// mode is set on the socket before it gets its name (Linux gives the file
// the socket's mode), so the process's umask stays as it is and the file is
// never open to others.
int listenOnPath(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return -1;
  };
  sockaddr_un addr{};
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return fail("bad socket path");
  }
  // Only a stale socket is replaced, never another kind of file.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      errno = EEXIST;
      return fail(path + " exists and is not a socket");
    }
    // A socket someone still listens on is theirs: a second start of the
    // program with the same environment must not take a running one's.
    if (socketIsListenedOn(path)) {
      errno = EADDRINUSE;
      return fail(path + " is in use by another program");
    }
    if (::unlink(path.c_str()) != 0) return fail("cannot remove " + path);
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("socket");
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("cannot listen on " + path);
  }
  return fd;
}

// Only this user's processes drive the windows.
bool peerIsOurUser(GSocketConnection* connection) {
  GCredentials* credentials =
      g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr);
  if (!credentials) return false;
  const uid_t uid = g_credentials_get_unix_user(credentials, nullptr);
  g_object_unref(credentials);
  return uid == ::getuid();
}

}  // namespace

ControlChannel::ControlChannel() : impl_(std::make_unique<Impl>()) {}

ControlChannel::~ControlChannel() {
  removeEventReceiver(this);
  if (impl_->service) {
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
    ::unlink(impl_->path.c_str());
  }
  for (auto& c : impl_->connections) c->closed = true;
  impl_->connections.clear();
}

bool ControlChannel::start(const std::string& path, std::string* error) {
  const int fd = listenOnPath(path, error);
  if (fd < 0) return false;
  GError* gerror = nullptr;
  GSocket* socket = g_socket_new_from_fd(fd, &gerror);
  impl_->service = g_socket_service_new();
  const gboolean ok = socket && g_socket_listener_add_socket(G_SOCKET_LISTENER(impl_->service), socket,
                                                             nullptr, &gerror);
  if (socket) g_object_unref(socket);
  else ::close(fd);
  if (!ok) {
    if (error) *error = gerror ? gerror->message : "cannot listen";
    if (gerror) g_error_free(gerror);
    g_object_unref(impl_->service);
    impl_->service = nullptr;
    ::unlink(path.c_str());
    return false;
  }
  impl_->path = path;
  g_signal_connect(impl_->service, "incoming",
                   G_CALLBACK(+[](GSocketService*, GSocketConnection* socket, GObject*, gpointer self) -> gboolean {
                     auto* impl = static_cast<Impl*>(self);
                     if (!peerIsOurUser(socket)) {
                       LOG_WRN("[om] control channel: connection of another user refused");
                       g_io_stream_close(G_IO_STREAM(socket), nullptr, nullptr);
                       return TRUE;
                     }
                     auto c = std::make_shared<Connection>();
                     c->channel = impl;
                     c->socket = G_SOCKET_CONNECTION(g_object_ref(socket));
                     c->in = g_io_stream_get_input_stream(G_IO_STREAM(socket));
                     c->out = g_io_stream_get_output_stream(G_IO_STREAM(socket));
                     c->cancel = g_cancellable_new();
                     impl->connections.push_back(c);
                     c->readNext();
                     return TRUE;
                   }),
                   impl_.get());
  g_socket_service_start(impl_->service);
  addEventReceiver(this);
  return true;
}

bool ControlChannel::onCustomEvent(const BehaviorEvent& event) {
  const std::string name = utf16ToUtf8(event.name);
  const std::string data = toJson(event.data);
  // Answering may drop a connection: walk a copy.
  const auto connections = impl_->connections;
  for (const auto& c : connections) {
    if (c->closed || c->waitingFor != name) continue;
    c->waitingFor.clear();
    if (c->waitTimer) g_source_remove(c->waitTimer);
    c->waitTimer = 0;
    c->answer(okAnswer(data));
    return false;  // taken by this wait
  }
  impl_->events.emplace_back(name, data);
  if (impl_->events.size() > kMaxKeptEvents) impl_->events.pop_front();
  return false;
}

std::shared_ptr<GtkPage> ControlChannel::findWindow(const std::string& selector) {
  const auto pages = GtkPage::all();
  for (const auto& p : pages)
    if (!selector.empty() && p->windowId() == selector) return p;
  for (const auto& p : pages)
    if (p->url() == selector) return p;
  for (const auto& p : pages) {
    const std::string url = p->url();
    if (url.size() > 11 && strcasecmp(url.c_str() + 11, selector.c_str()) == 0) return p;
  }
  return nullptr;
}

}  // namespace uie::gtk
