/*
 * Tests the local service from outside, by starting it as a real process and talking to it over
 * loopback sockets. The request builders make complete HTTP text, httpExchange() sends it and
 * splits the answer, and member() picks single strings out of the JSON. Tests on the shared
 * fixture get a newly started service each, while the plain ones own their LocalService because
 * they look at stopping, killing or a failed start. The last two check the static text helpers and
 * start no process.
 */
#include "localservice/LocalService.h"
#include "localservice/LocalServiceTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <string>

#include <functional>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "qrv_test/TiedChild.h"

namespace local_service_tests {

using Testing::LocalService;
using Testing::LocalServiceOptions;
using Testing::LocalServiceTest;

// Status stays 0 when there was no connection or no usable reply, so a comparison with an expected
// HTTP status fails without a separate error path.
struct HttpReply {
    int status = 0;
    std::string body;
};

// One HTTP/1.1 exchange with "Connection: close" over a blocking socket: the
// reply ends at EOF, so no framing is needed. It checks the fixture with a
// client independent of the project's loader (which LoaderAgainstServiceTests
// runs against the service).
HttpReply httpExchange(unsigned short port, const std::string& request) {
    HttpReply reply;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return reply;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string raw;
    // A refused connection leaves raw empty, which then falls through to the close and the status
    // 0 return below.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        size_t sent = 0;
        while (sent < request.size()) {
            // send() may take only part of the request, hence the offset. MSG_NOSIGNAL turns a
            // connection closed by the service into an error return; otherwise SIGPIPE could end
            // the whole test program.
            const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        char buf[4096];
        // Reads until the service closes its end (0) or an error (-1). There is no timeout here,
        // so a request must ask for the connection to be closed, as request() does.
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
            raw.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    const auto headEnd = raw.find("\r\n\r\n");
    // The version is matched literally: "HTTP/1.1 200 OK" gives 200, while an "HTTP/1.0" status
    // line converts nothing and leaves the status 0.
    if (headEnd == std::string::npos || std::sscanf(raw.c_str(), "HTTP/1.1 %d", &reply.status) != 1)
        return reply;
    reply.body = raw.substr(headEnd + 4);
    return reply;
}

// Each line in headers must end in "\r\n", because Content-Length is appended straight after it. A
// request without a body still says "Content-Length: 0".
std::string request(const std::string& method, const std::string& path, const std::string& headers = {},
                    const std::string& body = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Looks at the top level only, and gives "" alike for broken JSON, a missing name and a value that
// is not a string. Nested or numeric values are therefore checked by searching the body text.
std::string member(const std::string& json, const char* name) {
    rapidjson::Document doc;
    if (doc.Parse(json.c_str()).HasParseError() || !doc.IsObject())
        return {};
    auto it = doc.FindMember(name);
    return it != doc.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

std::string formEncode(const std::string& text) {
    std::string out;
    // The unsigned type matters: a negative char would be undefined for isalnum() and would print
    // as more than two hex digits.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two digits and the terminating zero. The "@" of the demo address
            // becomes "%40", giving "demo%40quorvane.test".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Only builds the request text; the caller sends it. The client id and secret come from the
// running service, so start() must have succeeded first.
std::string passwordGrant(const LocalService& service) {
    const std::string form = "client_id=" + formEncode(service.clientId()) +
                             "&client_secret=" + formEncode(service.clientSecret()) +
                             "&grant_type=password&username=" + formEncode(LocalService::kDemoEmail) +
                             "&password=" + formEncode(LocalService::kDemoPassword);
    return request("POST", "/api/v4/token", "Content-Type: application/x-www-form-urlencoded\r\n", form);
}

TEST_F(LocalServiceTest, DemoPasswordGrantThenSubscription) {
    const unsigned short port = LocalService::portOf(service.webApiUrl());
    ASSERT_NE(port, 0) << service.webApiUrl();

    const HttpReply token = httpExchange(port, passwordGrant(service));
    ASSERT_EQ(token.status, 200) << token.body;
    const std::string access = member(token.body, "access_token");
    EXPECT_FALSE(member(token.body, "refresh_token").empty());
    ASSERT_FALSE(access.empty());
    // What the tests look for in logs and files is what the service issues.
    EXPECT_EQ(LocalService::issuedTokenIn("token=" + access + "\n"), access);
    // Here the token is the whole text, so the match relies on the start of the text counting as a
    // boundary, where the check above has "=" before the token.
    EXPECT_EQ(LocalService::issuedTokenIn(member(token.body, "refresh_token")), member(token.body, "refresh_token"));

    const HttpReply sub =
        httpExchange(port, request("GET", "/api/v4/subscription", "Authorization: Bearer " + access + "\r\n"));
    ASSERT_EQ(sub.status, 200) << sub.body;
    // The email is nested, out of reach for member(). The search text includes the single space
    // after the colon, so it depends on how the service formats its JSON.
    EXPECT_NE(sub.body.find("\"email\": \"demo@quorvane.test\""), std::string::npos) << sub.body;

    const HttpReply refused = httpExchange(port, request("GET", "/api/v4/subscription"));
    EXPECT_EQ(refused.status, 401);
}

TEST_F(LocalServiceTest, FaultRouteAnswersOnceThenLetsTrafficThrough) {
    const unsigned short port = LocalService::portOf(service.webApiUrl());
    const std::string fault = R"({"path": "/api/v4/country_code", "fault": "retcode3"})";
    // Without the admin secret (any local process, or a page posting text)
    // the route refuses and queues nothing.
    for (const char* headers : {"Content-Type: application/json\r\n",
                                "Content-Type: text/plain\r\nOrigin: http://pages.example\r\n",
                                "Content-Type: application/json\r\nX-Admin-Secret: guessed\r\n"}) {
        const HttpReply refused = httpExchange(port, request("POST", "/_admin/faults", headers, fault));
        EXPECT_EQ(refused.status, 403) << headers << refused.body;
    }
    // A fault queued by one of the three refused posts would show up in this answer, so the normal
    // country code proves that none was.
    EXPECT_EQ(member(httpExchange(port, request("GET", "/api/v4/country_code")).body, "country_code"), "us");

    ASSERT_FALSE(service.adminSecret().empty());
    // Without a port argument, admin() uses the web API's port, the same one the traffic below
    // goes to.
    const LocalService::Reply queued = service.admin("POST", "/_admin/faults", fault);
    ASSERT_EQ(queued.status, 200) << queued.body;

    const HttpReply faulty = httpExchange(port, request("GET", "/api/v4/country_code"));
    // This fault is reported inside the body, so the HTTP status is still 200.
    EXPECT_EQ(faulty.status, 200);
    EXPECT_NE(faulty.body.find("\"retcode\": 3"), std::string::npos) << faulty.body;
    const HttpReply normal = httpExchange(port, request("GET", "/api/v4/country_code"));
    EXPECT_EQ(member(normal.body, "country_code"), "us");
}

TEST(LocalService, ServesOnLoopbackAndStopsCleanly) {
    LocalServiceOptions options;
    // Needed for the check after stop(): otherwise stop() would delete the whole folder, and a
    // missing URLs file would not show that the service itself had removed it.
    options.keepState = true;
    LocalService service(options);
    service.start();
    // rfind() with position 0 can match only at the start, so 0 means that the URL begins with
    // this prefix.
    EXPECT_EQ(service.webApiUrl().rfind("http://127.0.0.1:", 0), 0u) << service.webApiUrl();
    EXPECT_EQ(service.storageUrl().rfind("http://127.0.0.1:", 0), 0u) << service.storageUrl();
    EXPECT_EQ(service.webApiUrl().back(), '/');
    EXPECT_FALSE(service.storageAuth().empty());
    // The bridge's audio and video pairs are apart.
    EXPECT_NE(service.mediaBridgePort(), 0);
    EXPECT_NE(service.videoBridgePort(), 0);
    // Each RTP port is followed by its RTCP port, so neighbours would collide: with audio on 5000
    // and video on 5001, both pairs would claim 5001. The casts keep the difference signed.
    EXPECT_GT(std::abs(int(service.videoBridgePort()) - int(service.mediaBridgePort())), 1);
    ASSERT_TRUE(std::filesystem::exists(service.urlsFile()));

    // Zero needs a normal exit after SIGTERM; stop() returns -1 when it had to use SIGKILL.
    EXPECT_EQ(service.stop(), 0);
    EXPECT_FALSE(service.running());
    EXPECT_FALSE(std::filesystem::exists(service.urlsFile()));
    // With keepState set, neither stop() nor the destructor removes the folder, so the test does.
    std::filesystem::remove_all(service.stateDir());
}

namespace {

// Runs `start` in a child process that hands back the id of what it started
// (and, in `folder`, the folder it lives in) and is then killed: no
// destructor or exit handler of the starter runs. True once the started
// process has ended, within 30 s.
bool endsWithAKilledStarter(const std::function<std::pair<pid_t, std::string>()>& start, std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const pid_t starter = ::fork();
    if (starter == 0) {
        ::close(fds[0]);
        const auto [pid, where] = start();
        const std::string line = std::to_string(pid) + " " + where + "\n";
        // Must come before the SIGKILL, since the pipe is the one way the parent learns the
        // process id and folder.
        [[maybe_unused]] const ssize_t n = ::write(fds[1], line.data(), line.size());
        ::raise(SIGKILL);
    }
    ::close(fds[1]);
    // Read up to the newline, not to the end of the pipe: the started process may have inherited
    // the write end, and the end would then not be seen until that process had gone.
    std::string line;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fds[0]);
    ::waitpid(starter, nullptr, 0);
    const size_t space = line.find(' ');
    // No space means that the starter ended before it could report.
    if (space == std::string::npos) return false;
    const pid_t started = static_cast<pid_t>(std::stol(line.substr(0, space)));
    // Everything after the first space is taken, so a folder name with spaces in it survives.
    folder = line.substr(space + 1);
    if (started <= 0) return false;
    // The started process is a grandchild, which waitpid() cannot wait for from here; a pidfd can
    // be polled for the end of a process that is not our child.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, started, 0));
    // ESRCH says that the process has already gone, which is the wanted result; another error
    // proves nothing and counts as failure.
    if (ended < 0) return errno == ESRCH;
    pollfd fd{ended, POLLIN, 0};
    // poll() gives 1 when the process ends and 0 when the 30 s run out.
    const bool gone = ::poll(&fd, 1, 30000) == 1;
    ::close(ended);
    return gone;
}

}  // namespace

// A test that aborts or is killed runs no destructor: what it started ends
// anyway. The local service stops as on SIGTERM (its URLs file removed), and
// a program started tied to the test gets SIGTERM.
TEST(LocalService, WhatAKilledTestStartedEndsWithIt) {
    std::string folder;
    EXPECT_TRUE(endsWithAKilledStarter(
        [] {
            auto* service = new LocalService;  // never stopped: the starter is killed
            service->start();
            // Read inside the forked child: the parent has its own copy of memory and never sees
            // this LocalService object.
            return std::make_pair(service->pid(), service->stateDir().string());
        },
        folder));
    EXPECT_FALSE(folder.empty());
    // No LocalService is left to clean up, so the missing file shows that the service went through
    // its own orderly stop.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "services.json"));
    std::filesystem::remove_all(folder);

    EXPECT_TRUE(endsWithAKilledStarter(
        [] {
            // The sleep is ten times the 30 s allowed, so it cannot pass by simply finishing. The
            // "-" just fills the folder's place in the reported line.
            return std::make_pair(qrv_test::spawnTied({"sleep", "300"}, qrv_test::currentEnvironment()),
                                  std::string("-"));
        },
        folder));
}

TEST(LocalService, StartFailureCarriesTheServiceOutput) {
    LocalServiceOptions options;
    // A port number ends at 65535, so the service gives up at once and its complaint goes to
    // service.log, whose text start() puts into the exception.
    options.extraArgs = {"--web-port", "70000"};
    LocalService service(options);
    try {
        service.start();
        FAIL() << "start() returned";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("--web-port"), std::string::npos) << e.what();
    }
    // start() has already collected the ended child and reset the process id before throwing.
    EXPECT_FALSE(service.running());
}

TEST(LocalService, PortOf) {
    const struct {
        const char* url;
        unsigned short port;
    } cases[] = {
        {"http://127.0.0.1:8080/", 8080}, {"http://127.0.0.1:443", 443}, {"http://127.0.0.1/", 0},
        {"http://127.0.0.1:/", 0},        {"http://127.0.0.1:99999/", 0}, {"127.0.0.1:80", 0},
        {"http://h/a:80", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalService::portOf(c.url), c.port) << c.url;
}

TEST(LocalService, IssuedTokenIn) {
    // The prefix "at-" and exactly 32 characters (10 digits, 10 lower-case and 10 upper-case
    // letters, "_" and "-"). The cases below cut it to 31, extend it to 33 or put a letter in
    // front, and each of these must find nothing.
    const std::string value = "at-0123456789abcdefghijABCDEFGHIJ_-";
    const struct {
        std::string text;
        std::string found;
    } cases[] = {
        {"Bearer " + value, value},
        {"{\"refresh\":\"rt-" + value.substr(3) + "\"}", "rt-" + value.substr(3)},
        {value + "\n", value},
        // Words and folder names that hold the prefixes are no tokens.
        {"/home/u/chat-client/at-spi-installed/build", ""},
        {"sat-" + value.substr(3), ""},
        {value.substr(0, value.size() - 1), ""},
        {value + "x", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalService::issuedTokenIn(c.text), c.found) << c.text;
}

}  // namespace local_service_tests
