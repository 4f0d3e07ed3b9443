// Whether the program may use the microphone and the camera, asked before
// either is turned on. When a device cannot be opened because access is
// refused, the user is shown how to allow it and may restart the program from
// that box. The checks open the device briefly and keep nothing.
//
// Threading: UI thread (the checks block for at most a few seconds while the
// sound server answers; the box is shown through the box shower the
// application sets). isMicrophoneAccessible may also run on a worker: it
// touches nothing shared but the test hooks, which tests set beforehand.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class PrivacyManager {
 public:
  // Device kinds, as callers pass them.
  static constexpr int32_t kMicrophone = 1;
  static constexpr int32_t kCamera = 2;
  static constexpr int32_t kScreen = 3;

  using Callback = std::function<void(bool accessible)>;

  // Checks one kind; with `prompt`, a refused microphone or camera shows the
  // access box. For the microphone and the camera the callback (when given)
  // receives the answer before it is returned; any other kind is allowed at
  // once and the callback is not called.
  static bool checkAccess(int32_t kind, bool prompt, const Callback& callback);
  static bool requestAccess(int32_t kind, bool prompt, const Callback& callback) {
    return checkAccess(kind, prompt, callback);
  }

  // The bare checks. The microphone counts as accessible unless the sound
  // server refuses it (no server or no microphone is not a refusal); the camera
  // only when one capture device opens.
  static bool isMicrophoneAccessible();
  static bool isCameraAccessible();
  static bool hasVideoAccess() { return isCameraAccessible(); }

  // The box for a refused microphone or camera (`kind`), telling how to
  // allow access; other kinds show nothing.
  static void showAccessRefused(int32_t kind);

  // The box offering a restart; the answer "restart_application" closes the
  // program and starts it again.
  static void showAccessBox(const std::string& title, const std::string& text);

  // A box to show: its text, its title, its kind of buttons (as the screen's
  // boxes count them: 4 offers a restart) and what its answer does.
  struct AccessBox {
    std::string message;
    std::string title;
    int kind = 0;
    std::function<void(const std::string& answer)> answer;
  };
  // Shows the boxes (the application hands them to the screen controller);
  // empty: they are not shown.
  static void setBoxShower(std::function<void(const AccessBox&)> shower);

  // Tests: what the checks and the box reach instead of the real system.
  struct TestHooks {
    bool denyMicrophone = false;  // the microphone probe answers "access denied"
    bool denyCamera = false;      // the camera probe answers "access denied"
    std::string videoFolder;      // where "video*" nodes are looked for; empty: /dev
    std::function<void(const AccessBox&)> showBox;  // empty: the box shower
    std::function<void()> restart;                          // empty: the application's close
  };
  static void setTestHooks(TestHooks hooks);
  static void resetTestHooks() { setTestHooks({}); }
};
