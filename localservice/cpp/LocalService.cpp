#include "localservice/LocalService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <rapidjson/document.h>

extern char** environ;

namespace Testing {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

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
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

LocalService::LocalService(LocalServiceOptions options) : options_(std::move(options)) {}

LocalService::~LocalService() {
    if (running())
        stop();
}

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

    std::vector<std::string> args = {QRV_LOCALSERVICE_PYTHON, QRV_LOCALSERVICE_RUN, "--state", stateDir_.string()};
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
        std::this_thread::sleep_for(kPollInterval);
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
