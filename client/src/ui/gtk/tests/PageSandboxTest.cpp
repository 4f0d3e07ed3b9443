// The accessibility bus the pages' sandbox is handed: which address counts,
// and whether a real socket takes a connection.
#include "ui/gtk/PageSandbox.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace page_sandbox_test {

using uie::gtk::AccessibilityBus;
using uie::gtk::busAddressReachable;
using uie::gtk::findAccessibilityBus;

// A listening Unix socket, by path or by abstract name.
class Listener {
 public:
  // An abstract name starts with a zero byte, which addr{} has already put in place, so the name
  // is copied one byte further in. The length must be exact, because every byte it covers belongs
  // to an abstract name. A path counts its closing zero instead, so both kinds come to the name's
  // size plus one.
  Listener(const std::string& name, bool abstract) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + offset, name.data(), name.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    // Nothing ever accepts: the kernel completes a connection to a listening socket from its
    // backlog, which is enough for a reachability check.
    ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) == 0 && ::listen(fd_, 4) == 0;
  }
  // Closing frees an abstract name, but a path's socket file stays until TearDown removes the
  // folder.
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

class PageSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qrv-a11y-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(PageSandbox, TheEnvironmentsAddressComesFirstAndTheSessionsOtherwise) {
  struct Case {
    // Null stands for an unset variable; an empty one must be treated the same way.
    const char* environment;
    std::string session;
    bool reachable;
    AccessibilityBus::State state;
    std::string address;
    bool sessionAsked;
  };
  // An address from the environment is final: in the second row it cannot be reached, yet the
  // session is not asked for its own.
  const Case cases[] = {
      {"unix:path=/a", "unix:path=/b", true, AccessibilityBus::State::Reachable, "unix:path=/a", false},
      {"unix:path=/a", "unix:path=/b", false, AccessibilityBus::State::Unreachable, "unix:path=/a", false},
      {"", "unix:path=/b", true, AccessibilityBus::State::Reachable, "unix:path=/b", true},
      {nullptr, "unix:path=/b", false, AccessibilityBus::State::Unreachable, "unix:path=/b", true},
      {nullptr, "", true, AccessibilityBus::State::Absent, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.environment ? c.environment : "(unset)") + " / " + c.session);
    bool asked = false;
    std::string tried;
    const AccessibilityBus bus = findAccessibilityBus(
        c.environment,
        [&] {
          asked = true;
          return c.session;
        },
        [&](const std::string& address, std::string* why) {
          tried = address;
          if (!c.reachable) *why = "refused";
          return c.reachable;
        });
    EXPECT_EQ(bus.state, c.state);
    EXPECT_EQ(bus.address, c.address);
    EXPECT_EQ(asked, c.sessionAsked);
    // This row's probe would answer reachable, so Absent has to come from the missing address
    // alone.
    if (c.state == AccessibilityBus::State::Absent) {
      EXPECT_EQ(tried, "") << "nothing to try";
    }
    if (c.state == AccessibilityBus::State::Unreachable) {
      EXPECT_EQ(bus.why, "refused");
    }
  }
}

TEST_F(PageSandbox, AnAddressIsReachableWhenOneOfItsSocketsTakesAConnection) {
  // The space in the name makes the address carry it as %20, so the path must be decoded before
  // connecting.
  const std::string live = folder_ + "/bus live";
  Listener byPath(live, false);
  ASSERT_TRUE(byPath.ok());
  // Abstract names are not kept apart by the test's folder, so the process id keeps two runs at
  // once from binding the same one.
  const std::string abstractName = "qrv-a11y-test-" + std::to_string(::getpid());
  Listener byName(abstractName, true);
  ASSERT_TRUE(byName.ok());
  const std::string gone = folder_ + "/gone/bus";
  struct Case {
    std::string address;
    bool reachable;
  };
  // Addresses separated by semicolons are alternatives, and one that answers is enough even after
  // one that fails. A key such as guid after the path does not become part of it.
  const Case cases[] = {
      {"unix:path=" + folder_ + "/bus%20live", true},
      {"unix:path=" + folder_ + "/bus%20live,guid=0123456789abcdef", true},
      {"unix:abstract=" + abstractName, true},
      {"unix:path=" + gone, false},
      {"unix:path=" + gone + ";unix:path=" + folder_ + "/bus%20live", true},
      {"unix:abstract=" + abstractName + "-none", false},
      // Another transport is not tried: taken as it stands.
      {"unix:path=" + gone + ";tcp:host=127.0.0.1,port=1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    std::string why;
    EXPECT_EQ(busAddressReachable(c.address, &why), c.reachable) << why;
    if (!c.reachable) {
      EXPECT_NE(why, "");
    }
  }
  std::string why;
  ASSERT_FALSE(busAddressReachable("unix:path=" + gone, &why));
  // The reason has to name the socket that was tried, not just say that it failed.
  EXPECT_NE(why.find(gone), std::string::npos) << why;
}

}  // namespace page_sandbox_test
