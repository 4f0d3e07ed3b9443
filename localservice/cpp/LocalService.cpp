#include "localservice/LocalService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <rapidjson/document.h>

extern char** environ;

namespace Testing {

std::string LocalService::issuedTokenIn(const std::string& text) {
    static const std::regex token("(^|[^A-Za-z0-9_-])([ar]t-[A-Za-z0-9_-]{32})(?![A-Za-z0-9_-])");
    std::smatch found;
    return std::regex_search(text, found, token) ? found[2].str() : std::string();
}

namespace {

// How often the state folder and the child are looked at when the system
// cannot tell us of their changes.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// With both told, the longest wait between looks.
constexpr auto kEventWait = std::chrono::milliseconds(1000);

// A descriptor closed with its owner; -1 when it could not be made.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Sleeps until the child ends, a file is written or renamed into the watched
// folder, or the timeout passes; without both descriptors, for the poll
// interval at most.
void waitForChange(const Fd& folder, const Fd& child, std::chrono::milliseconds timeout) {
    if (folder.get() < 0 || child.get() < 0)
        timeout = std::min(timeout, std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval));
    pollfd fds[2] = {{folder.get(), POLLIN, 0}, {child.get(), POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout.count(), 1))) > 0 &&
        (fds[0].revents & POLLIN)) {
        alignas(inotify_event) char events[4096];
        while (::read(folder.get(), events, sizeof events) > 0) {
        }
    }
}

// A descriptor that becomes readable when the child ends (the system call
// itself: the C library's declaration of it cannot be linked from C++ here).
int watchChild(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// An inotify descriptor told of the files written or renamed into the folder.
int watchFolder(const std::filesystem::path& folder) {
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
}

std::filesystem::path makeStateDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "qrv-localservice-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + templ);
    return templ;
}

std::string stringMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString())
        return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

const rapidjson::Value* objectMember(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsObject() ? &it->value : nullptr;
}

// Waits for the child without blocking forever; true when it has ended.
bool waitFor(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const Fd child(watchChild(pid));
    const Fd none(-1);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (child.get() >= 0) {
            pollfd fd{child.get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min(until(deadline), kEventWait).count()) + 1);
        } else {
            waitForChange(none, none, until(deadline));
        }
    }
}

}  // namespace

LocalService::LocalService(LocalServiceOptions options) : options_(std::move(options)) {}

// Also when the service already ended on its own or was killed: stop()
// removes the state folder either way.
LocalService::~LocalService() { stop(); }

unsigned short LocalService::portOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return 0;
    const auto colon = url.find(':', scheme + 3);
    const auto slash = url.find('/', scheme + 3);
    if (colon == std::string::npos || (slash != std::string::npos && colon > slash))
        return 0;
    const std::string digits = url.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const unsigned long port = std::stoul(digits);
    return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

LocalService::Reply LocalService::admin(const std::string& method, const std::string& path,
                                       const std::string& body) const {
    return admin(portOf(webApiUrl_), method, path, body);
}

LocalService::Reply LocalService::admin(unsigned short port, const std::string& method, const std::string& path,
                                       const std::string& body) const {
    // The service binds the address it announces (127.0.0.1 unless started
    // with --address).
    const size_t from = webApiUrl_.find("://");
    const size_t host = from == std::string::npos ? 0 : from + 3;
    const size_t end = webApiUrl_.find_first_of(":/", host);
    const std::string address = from == std::string::npos ? "127.0.0.1" : webApiUrl_.substr(host, end - host);
    return exchange(port, method, path, body, std::string(kAdminHeader) + ": " + adminSecret_ + "\r\n", address);
}

LocalService::Reply LocalService::exchange(unsigned short port, const std::string& method, const std::string& path,
                                           const std::string& body, const std::string& headers,
                                           const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        ::close(fd);
        return {};
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return {};
    }
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + address + "\r\nContent-Type: " +
                                "application/json\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    Reply out;
    const size_t head = reply.find("\r\n\r\n");
    // "HTTP/1.x NNN ..."
    if (head == std::string::npos || reply.compare(0, 5, "HTTP/") != 0)
        return out;
    const size_t space = reply.find(' ');
    if (space != std::string::npos && space + 4 <= head)
        out.status = std::atoi(reply.substr(space + 1, 3).c_str());
    out.body = reply.substr(head + 4);
    return out;
}

void LocalService::start() {
    if (running())
        throw std::logic_error("local service already started");
    if (givenStateDir_.empty()) {
        stateDir_ = makeStateDir();
    } else {
        stateDir_ = givenStateDir_;
        std::filesystem::create_directories(stateDir_);
    }
    urlsFile_ = stateDir_ / "services.json";
    // An earlier run's file names its ports, not ours.
    std::error_code ignored;
    std::filesystem::remove(urlsFile_, ignored);
    const std::string logPath = (stateDir_ / "service.log").string();
    // Watched before the start, so that the URLs file's renaming into place
    // wakes the wait below however soon it comes.
    const Fd folder(watchFolder(stateDir_));

    // The service ends with this process, however it ends (an abort, a
    // sanitizer's report or SIGKILL leaves no destructor to stop it).
    std::vector<std::string> args = {QRV_LOCALSERVICE_PYTHON, QRV_LOCALSERVICE_RUN, "--state", stateDir_.string(),
                                     "--parent-pid", std::to_string(::getpid())};
#ifdef QRV_PHONE_MEDIA
    // The phone's voicemail and recording files made by the build.
    args.insert(args.end(), {"--phone-media", QRV_PHONE_MEDIA});
#endif
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The service's compiled modules are kept in the build folder (the source
    // tree stays clean), so a start does not compile them again: tests start
    // it hundreds of times.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
#ifdef QRV_LOCALSERVICE_PYCACHE
    if (!getenv("PYTHONPYCACHEPREFIX"))
        env.push_back(std::string("PYTHONPYCACHEPREFIX=") + QRV_LOCALSERVICE_PYCACHE);
#endif
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "cannot start the local service");
    pid_ = pid;
    const Fd child(watchChild(pid_));

    const auto deadline = std::chrono::steady_clock::now() + options_.startTimeout;
    while (!readUrlsFile()) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("the local service ended at start:\n" + serviceLog());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string log = serviceLog();
            stop();
            throw std::runtime_error("the local service wrote no URLs file in time:\n" + log);
        }
        waitForChange(folder, child, std::min(until(deadline), kEventWait));
    }
}

bool LocalService::readUrlsFile() {
    std::ifstream in(urlsFile_, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    // The service renames a complete file into place, so a parse error means
    // the file is not ours (or is damaged): keep waiting until the deadline.
    if (doc.Parse(text.data(), text.size()).HasParseError() || !doc.IsObject())
        return false;
    auto pid = doc.FindMember("pid");
    if (pid == doc.MemberEnd() || !pid->value.IsInt() || pid->value.GetInt() != pid_)
        return false;
    webApiUrl_ = stringMember(doc, "web_api");
    storageUrl_ = stringMember(doc, "storage");
    configUrl_ = stringMember(doc, "config");
    webSiteUrl_ = stringMember(doc, "web_site");
    analyticsUrl_ = stringMember(doc, "analytics");
    reportTrackerUrl_ = stringMember(doc, "report_tracker");
    phoneUrl_ = stringMember(doc, "phone");
    phoneTlsUrl_ = stringMember(doc, "phone_tls");
    sipGatewayUrl_ = stringMember(doc, "sip_gateway");
    if (const auto* client = objectMember(doc, "oauth_client")) {
        clientId_ = stringMember(*client, "client_id");
        clientSecret_ = stringMember(*client, "client_secret");
    }
    if (const auto* storage = objectMember(doc, "storage_settings")) {
        storageContainer_ = stringMember(*storage, "container_sid");
        storageAuth_ = stringMember(*storage, "auth_string");
    }
    if (const auto* bridge = objectMember(doc, "media_bridge")) {
        mediaBridgeAddress_ = stringMember(*bridge, "address");
        auto port = bridge->FindMember("rtp_port");
        if (port != bridge->MemberEnd() && port->value.IsUint() && port->value.GetUint() <= 65535)
            mediaBridgePort_ = static_cast<unsigned short>(port->value.GetUint());
        auto video = bridge->FindMember("video_rtp_port");
        if (video != bridge->MemberEnd() && video->value.IsUint() && video->value.GetUint() <= 65535)
            videoBridgePort_ = static_cast<unsigned short>(video->value.GetUint());
    }
    adminSecret_ = stringMember(doc, "admin_secret");
    chatUrl_ = stringMember(doc, "chat");
    chatTlsUrl_ = stringMember(doc, "chat_tls");
    if (const auto* dp = objectMember(doc, "dp_server")) {
        dpServerAddress_ = stringMember(*dp, "address");
        auto port = dp->FindMember("port");
        if (port != dp->MemberEnd() && port->value.IsUint() && port->value.GetUint() <= 65535)
            dpServerPort_ = static_cast<unsigned short>(port->value.GetUint());
    }
    return !webApiUrl_.empty() && !storageUrl_.empty() && !configUrl_.empty();
}

std::string LocalService::serviceLog() const {
    std::ifstream in(stateDir_ / "service.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int LocalService::stop() {
    int result = -1;
    if (running()) {
        int status = 0;
        kill(pid_, SIGTERM);
        if (!waitFor(pid_, options_.stopTimeout, status)) {
            kill(pid_, SIGKILL);
            waitFor(pid_, options_.stopTimeout, status);
        } else if (WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
        pid_ = -1;
    }
    if (!options_.keepState && givenStateDir_.empty() && !stateDir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(stateDir_, ignored);
    }
    return result;
}

}  // namespace Testing
