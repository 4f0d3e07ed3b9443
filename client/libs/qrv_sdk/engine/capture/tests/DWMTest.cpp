#include "capture/DWM.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "qrv_test/TiedChild.h"

extern char** environ;

namespace {

// An X server of the test's own; Xvfb picks a free display and writes its
// number to a pipe once it accepts connections.
class PrivateXvfb {
 public:
  PrivateXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    // Tied to the test: the server ends with it, however the test ends.
    m_pid = qrv_test::spawnTied("Xvfb", {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "640x480x24"},
                                qrv_test::currentEnvironment(), [&] { return ::close(fds[0]) == 0; });
    close(fds[1]);
    if (m_pid <= 0) {
      m_pid = -1;
      close(fds[0]);
      return;
    }
    // Blocks until the server is ready, or reads nothing when it died.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) m_display = ":" + number;
  }
  ~PrivateXvfb() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

// A round trip: everything sent before has been handled by the server.
void sync(xcb_connection_t* c) { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

TEST(DWM, CompositionFollowsTheOwnerOfTheManagerSelection) {
  PrivateXvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  DWM dwm(server.display().c_str());
  EXPECT_EQ(dwm.osClass, 5);
  EXPECT_FALSE(dwm.isCompositionEnabled());

  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(server.display().c_str(), &screenNumber);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
  xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
  sync(c);
  EXPECT_TRUE(dwm.isCompositionEnabled());

  // A window in the hidden state is cloaked; one without it, or one that
  // does not exist, is not.
  EXPECT_TRUE(dwm.isNotCloaked(window));
  const xcb_atom_t hidden = atom(c, "_NET_WM_STATE_HIDDEN");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &hidden);
  sync(c);
  EXPECT_FALSE(dwm.isNotCloaked(window));
  EXPECT_TRUE(dwm.isNotCloaked(0x7FFFFFF));

  xcb_set_selection_owner(c, XCB_WINDOW_NONE, selection, XCB_CURRENT_TIME);
  sync(c);
  EXPECT_FALSE(dwm.isCompositionEnabled());
  xcb_disconnect(c);
}

TEST(DWM, WithoutADisplayEveryAnswerIsTheFallBack) {
  std::optional<std::string> saved;
  if (const char* d = std::getenv("DISPLAY")) saved = d;
  unsetenv("DISPLAY");
  {
    DWM dwm;
    EXPECT_FALSE(dwm.isCompositionEnabled());
    EXPECT_TRUE(dwm.isNotCloaked(1));
  }
  if (saved) setenv("DISPLAY", saved->c_str(), 1);
}

TEST(DWM, MonitorDpiFromPixelsAndMillimetres) {
  struct Case {
    int32_t wPx, hPx, wMm, hMm;
    uint32_t x, y;
  };
  for (Case c : {Case{1920, 1080, 508, 286, 96, 96}, Case{3840, 2160, 508, 286, 192, 192},
                 Case{2880, 1620, 508, 286, 144, 144}, Case{2560, 1440, 0, 0, 96, 96},
                 Case{1920, 1080, 0, 286, 96, 96}}) {
    uint32_t x = 0, y = 0;
    DWM::getMonitorDpi(c.wPx, c.hPx, c.wMm, c.hMm, x, y);
    EXPECT_EQ(x, c.x) << c.wPx << "/" << c.wMm;
    EXPECT_EQ(y, c.y) << c.hPx << "/" << c.hMm;
  }
}

}  // namespace
