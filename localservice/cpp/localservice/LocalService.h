#pragma once

// Starts the local stand-in of the online services (localservice/run) as a
// child process for one test, on free loopback ports in a temporary state
// folder, and stops it with SIGTERM.
//
// Tests of the HTTP loader, the web-service adapters and the storage client
// reach the service through webApiUrl() and storageUrl(), and sign in with the
// demo account below; the OAuth client and storage credentials the service
// expects, and the secret of its admin routes, come from its URLs file, so
// tests never hard-code them. admin() is the one way tests and benches
// reach the admin routes.
//
// Threads: one owner thread; not copyable. The destructor stops the service.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace Testing {

struct LocalServiceOptions {
    // Extra command-line arguments, e.g. {"--token-ttl", "5"}.
    std::vector<std::string> extraArgs;
    std::chrono::milliseconds startTimeout{30000};
    std::chrono::milliseconds stopTimeout{30000};
    // Keep the state folder (stored files, service.log) after stop().
    bool keepState = false;
};

class LocalService {
public:
    static constexpr const char* kDemoEmail = "demo@quorvane.test";
    static constexpr const char* kDemoPassword = "demo-password";
    static constexpr const char* kSecondEmail = "second@quorvane.test";
    static constexpr const char* kSecondPassword = "second-password";
    // Holds a current and an expired ad-hoc reference; its enabled rates carry
    // the bundle "complete_mirrow".
    static constexpr const char* kHostEmail = "host@quorvane.test";
    static constexpr const char* kHostPassword = "host-password";

    // The first access or refresh token of the service's shape in the text
    // ("at-" or "rt-" and 32 URL-safe characters, standing alone), or "":
    // what a test checks a log or a file for, without taking a folder name
    // such as "chat-client" for one.
    static std::string issuedTokenIn(const std::string& text);

    explicit LocalService(LocalServiceOptions options = {});
    ~LocalService();
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Spawns the service and waits for its URLs file; throws std::runtime_error
    // with the service's own output when it does not come up.
    void start();
    // SIGTERM, then waits; returns the exit status (0 for a clean stop), or -1
    // when it had to be killed or was not running.
    int stop();
    bool running() const { return pid_ > 0; }
    // Before start(): run on this state folder (made when missing, always
    // kept) instead of a new temporary one, so that a restart finds what the
    // last run stored and listens on the ports it had.
    void useStateDir(const std::filesystem::path& folder) { givenStateDir_ = folder; }
    // Before start(): further command-line arguments (as the options' extraArgs).
    void addArguments(const std::vector<std::string>& args) {
        options_.extraArgs.insert(options_.extraArgs.end(), args.begin(), args.end());
    }

    // Base URL of the web API; ends in "/" so "api/v4/..." is appended directly.
    const std::string& webApiUrl() const { return webApiUrl_; }
    // Base URL of the storage service, without a trailing "/".
    const std::string& storageUrl() const { return storageUrl_; }
    // Base URL of the configuration service ("/config", "/proxy.pac"), without
    // a trailing "/".
    const std::string& configUrl() const { return configUrl_; }
    // Base URL of the stand-in web site (single-sign-on pages), without a
    // trailing "/".
    const std::string& webSiteUrl() const { return webSiteUrl_; }
    // Base URL of the analytics collector ("/gelf", "/dravel", "/ga/..."),
    // without a trailing "/". Its admin routes are on its own port.
    const std::string& analyticsUrl() const { return analyticsUrl_; }
    // Base URL of the problem-report tracker ("/uploads.json",
    // "/issues.json"), without a trailing "/". Its admin routes are on its
    // own port under "/_admin/tracker".
    const std::string& reportTrackerUrl() const { return reportTrackerUrl_; }
    const std::string& clientId() const { return clientId_; }
    const std::string& clientSecret() const { return clientSecret_; }
    const std::string& storageContainer() const { return storageContainer_; }
    // "user:password" for Basic authentication at the storage service.
    const std::string& storageAuth() const { return storageAuth_; }
    // The media bridge: its loopback address and RTP port (RTCP is the next one).
    const std::string& mediaBridgeAddress() const { return mediaBridgeAddress_; }
    unsigned short mediaBridgePort() const { return mediaBridgePort_; }
    // The bridge's video pair: RTP port (RTCP is the next one).
    unsigned short videoBridgePort() const { return videoBridgePort_; }
    // The data-protocol server: its loopback address and TCP port. Its admin
    // routes are on the web API's port under "/_admin/dp/".
    const std::string& dpServerAddress() const { return dpServerAddress_; }
    unsigned short dpServerPort() const { return dpServerPort_; }
    // The chat server: "ws://127.0.0.1:port/", and "wss://..." when started
    // with --chat-cert/--chat-key (empty otherwise). Its admin routes are on
    // the web API's port under "/_admin/chat/".
    const std::string& chatUrl() const { return chatUrl_; }
    const std::string& chatTlsUrl() const { return chatTlsUrl_; }
    // The phone service: "ws://127.0.0.1:<port>/spm/", and its wss twin when the
    // service was started with --phone-cert/--phone-key (else empty). Its admin
    // routes are on the web API's port under "/_admin/phone/".
    const std::string& phoneUrl() const { return phoneUrl_; }
    const std::string& phoneTlsUrl() const { return phoneTlsUrl_; }
    // The SIP gateway's WebSocket base: "ws://127.0.0.1:<port>/".
    const std::string& sipGatewayUrl() const { return sipGatewayUrl_; }
    const std::filesystem::path& stateDir() const { return stateDir_; }
    const std::filesystem::path& urlsFile() const { return urlsFile_; }
    pid_t pid() const { return pid_; }

    // The answer to one HTTP exchange: status 0 and no body when nothing
    // answered.
    struct Reply {
        int status = 0;
        std::string body;
        bool ok() const { return status >= 200 && status < 300; }
    };
    // The header that carries the admin secret to the admin routes.
    static constexpr const char* kAdminHeader = "X-Admin-Secret";

    // One HTTP/1.0 exchange with the admin routes ("/_admin/chat/state",
    // ...) of the web API's port, or of another of the service's ports (the
    // storage, configuration, web site and crash-report servers have their
    // own), showing the admin secret of the URLs file.
    Reply admin(const std::string& method, const std::string& path, const std::string& body = {}) const;
    Reply admin(unsigned short port, const std::string& method, const std::string& path,
                const std::string& body = {}) const;
    // The secret the admin routes want, read from the URLs file (which only
    // its owner can read).
    const std::string& adminSecret() const { return adminSecret_; }
    // One HTTP/1.0 exchange with any loopback port (or a port of `address`,
    // dotted IPv4); `headers` are extra header lines, each ending in "\r\n".
    static Reply exchange(unsigned short port, const std::string& method, const std::string& path,
                          const std::string& body = {}, const std::string& headers = {},
                          const std::string& address = "127.0.0.1");

    // Port of a "http://host:port/..." URL; 0 when there is none.
    static unsigned short portOf(const std::string& url);

private:
    bool readUrlsFile();
    std::string serviceLog() const;

    LocalServiceOptions options_;
    pid_t pid_ = -1;
    std::filesystem::path givenStateDir_;
    std::filesystem::path stateDir_;
    std::filesystem::path urlsFile_;
    std::string webApiUrl_;
    std::string storageUrl_;
    std::string configUrl_;
    std::string webSiteUrl_;
    std::string analyticsUrl_;
    std::string reportTrackerUrl_;
    std::string clientId_;
    std::string clientSecret_;
    std::string storageContainer_;
    std::string storageAuth_;
    std::string mediaBridgeAddress_;
    unsigned short mediaBridgePort_ = 0;
    unsigned short videoBridgePort_ = 0;
    std::string dpServerAddress_;
    std::string phoneUrl_;
    std::string phoneTlsUrl_;
    std::string sipGatewayUrl_;
    unsigned short dpServerPort_ = 0;
    std::string chatUrl_;
    std::string chatTlsUrl_;
    std::string adminSecret_;
};

}  // namespace Testing
