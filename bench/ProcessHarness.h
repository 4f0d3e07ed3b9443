// What the benchmarks of the whole program share: a bare WebKitGTK window
// with an empty page (the yardstick, run as a child of the bench itself),
// process trees read from /proc, children started with their output sent to
// a file, the local service in a temporary home, and a restart under Xvfb
// when no display is set. Header-only: each bench is one program.
#pragma once

#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"

extern char** environ;

namespace qrv_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The argument that makes the bench run the bare window instead.
inline constexpr const char* kBareWindowArgument = "--bare-window";

// Milliseconds since the epoch on the wall clock, the clock of the program's
// log lines, so that times taken in different processes compare.
inline int64_t wallMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A GPU render node, as the program looks for one before it lets WebKit
// composite.
inline bool hasRenderNode() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0)
      return true;
  return false;
}

// The bare window: prints "loaded <wall ms>" on stdout when its empty page
// has finished loading, then runs until it is closed or signalled. WebKit is
// set up as the program sets it up for its own windows (the sandbox, the
// document-viewer cache model, no compositing without a GPU), so that the
// comparison shows what the program adds, not how WebKit was configured.
// GTK started and the default WebKit context set up so; settings for the
// views, owned by the caller.
inline WebKitSettings* bareWebKit() {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new();
  if (!hasRenderNode())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

inline int bareWindow() {
  WebKitSettings* settings = bareWebKit();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::printf("loaded %lld\n", static_cast<long long>(wallMs()));
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                            "<body></body></html>",
                            nullptr);
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

// What the bare sides with a page share: a title "bench <text>" the page
// sets is printed as the line "<text>" (the bench reads it back), and the
// next command line from the bench on stdin, its line end taken off; none
// (and the side's main loop ended) once stdin has closed.
inline void announceBenchTitle(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (!title || std::strncmp(title, "bench ", 6) != 0)
    return;
  std::printf("%s\n", title + 6);
  std::fflush(stdout);
}

inline bool readBenchCommand(GIOChannel* channel, std::string& command) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return false;
  }
  command = line;
  g_free(line);
  while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
    command.pop_back();
  return true;
}

// A bare side with one page: a window of the given size whose view's bench
// titles are announced, loaded with `uri` (none: an empty page), and each
// command line from stdin handed to `command` with the view until stdin
// closes.
using BareCommand = void (*)(WebKitWebView* view, const std::string& command);

inline int runBarePage(int width, int height, const std::string& uri, BareCommand command) {
  struct Side {
    WebKitWebView* view;
    BareCommand command;
  };
  WebKitSettings* settings = bareWebKit();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  Side side{WEBKIT_WEB_VIEW(view), command};
  g_signal_connect(view, "notify::title", G_CALLBACK(announceBenchTitle), nullptr);
  if (uri.empty())
    webkit_web_view_load_html(side.view, "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body></body></html>",
                              nullptr);
  else
    webkit_web_view_load_uri(side.view, uri.c_str());
  gtk_widget_show_all(window);
  GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
                 +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
                   auto* side = static_cast<Side*>(data);
                   std::string line;
                   if (!readBenchCommand(channel, line))
                     return FALSE;
                   side->command(side->view, line);
                   return TRUE;
                 },
                 &side);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

// Without a display the bench starts itself again under xvfb-run; answers
// only when there is a display (or the restart failed).
inline void ensureDisplay(int argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display)
    return;
  std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                             const_cast<char*>("-s"), const_cast<char*>("-screen 0 1280x1024x24")};
  for (int i = 0; i < argc; ++i)
    args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp("xvfb-run", args.data());
  std::perror("xvfb-run");
  std::exit(1);
}

// ---- /proc ----

inline std::string readFile(const fs::path& path) {
  // A /proc file of a process that ends meanwhile fails its read (the
  // stream throws): that reads as an empty file.
  std::ifstream in(path);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The fields after "(comm)" of /proc/<pid>/stat, and the name.
inline bool readStat(int pid, std::string& comm, std::vector<std::string>& fields) {
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return false;
  comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  fields.clear();
  for (std::string f; rest >> f;)
    fields.push_back(f);
  return fields.size() > 2;
}

// root and every process below it.
inline std::vector<int> processTree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string comm;
    std::vector<std::string> fields;
    if (readStat(std::stoi(name), comm, fields))
      children[std::stoi(fields[1])].push_back(std::stoi(name));
  }
  std::vector<int> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (int child : children[tree[i]])
      tree.push_back(child);
  return tree;
}

// ---- Children ----

// Starts args[0] with the environment. Its stdout goes to stdoutFd when one
// is given, its stderr (and without stdoutFd its stdout too) to outputFile
// when one is named; otherwise they are the bench's own.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   int stdoutFd = -1, const fs::path& outputFile = {}) {
  const std::string output = outputFile.string();
  return qrv_bench_children::spawnTied(args, env, [&] {
    if (!output.empty()) {
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return false;
      if (fd > STDERR_FILENO) ::close(fd);
    }
    if (stdoutFd >= 0) return ::dup2(stdoutFd, STDOUT_FILENO) >= 0;
    return output.empty() || ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
  });
}

template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit,
             std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
  return qrv_test::eventually(done, limit, interval);
}

// SIGTERM, then SIGKILL after 10 s.
inline void stop(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  if (!waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// A second run of the bench's own program (the arguments after
// /proc/self/exe) as a bare side: its stdin a pipe from the bench for
// commands, its stdout one back for the lines it announces, its stderr
// appended to the output file. Stopped with the object.
struct PipedSelf {
  pid_t pid = -1;
  int commands = -1;
  int lines = -1;
  std::string buffer;

  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& output) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      return false;
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe")};
    for (const auto& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
      envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    commands = in[1];
    lines = out[0];
    return pid > 0;
  }
  bool command(const std::string& text) {
    const std::string line = text + "\n";
    return ::write(commands, line.data(), line.size()) == ssize_t(line.size());
  }
  // The next line the side printed; empty once it went away.
  std::string next() {
    for (;;) {
      const size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(lines, chunk, sizeof chunk);
      if (n <= 0)
        return {};
      buffer.append(chunk, size_t(n));
    }
  }
  PipedSelf() = default;
  PipedSelf(const PipedSelf&) = delete;
  PipedSelf& operator=(const PipedSelf&) = delete;
  ~PipedSelf() {
    if (commands >= 0)
      ::close(commands);
    if (lines >= 0)
      ::close(lines);
    stop(pid);
  }
};

// ---- The program's home and the local service ----

// A temporary home for the program and the service, removed with the object;
// env is the bench's environment with HOME, XDG_* and QRV_* pointed at it.
class BenchHome {
 public:
  explicit BenchHome(const char* prefix) {
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    m_root = ::mkdtemp(pattern.data());
    fs::create_directories(m_root / "run");
    fs::permissions(m_root / "run", fs::perms::owner_all);
    fs::create_directories(m_root / "service");
    env = {"HOME=" + m_root.string(), "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
           "XDG_DATA_HOME=" + (m_root / "data").string(),
           "QRV_SERVICE_URLS=" + (m_root / "service" / "services.json").string()};
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0))
        env.push_back(entry);
    }
  }
  ~BenchHome() {
    stop(m_service);
    std::error_code ec;
    fs::remove_all(m_root, ec);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;

  const fs::path& root() const { return m_root; }
  fs::path programLog() const { return m_root / ".qrv" / "QRV.log"; }

  // Starts the local service with its state here; false (reported) when it
  // has not written its URLs within a minute.
  bool startService(const char* sourceDir, const fs::path& outputFile = {}) {
    // It ends with the bench, however the bench ends.
    m_service = spawn({"/usr/bin/python3", std::string(sourceDir) + "/localservice/run", "--state",
                       (m_root / "service").string(), "--parent-pid", std::to_string(::getpid())},
                      env, -1, outputFile);
    const fs::path urls = m_root / "service" / "services.json";
    if (m_service <= 0 || !waitFor([&] { return fs::exists(urls) && fs::file_size(urls) > 0; },
                                   std::chrono::seconds(60))) {
      std::fprintf(stderr, "the local service did not start\n");
      return false;
    }
    return true;
  }

  std::vector<std::string> env;

 private:
  fs::path m_root;
  pid_t m_service = -1;
};

// Where a bench's children write what they print: a file of that name in the
// temporary folder, emptied first, so that it stays for a look after the run.
inline fs::path childOutputFile(const char* name) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path, std::ios::trunc);
  return path;
}

}  // namespace qrv_bench
