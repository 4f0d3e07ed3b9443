/*
 * Creates a System V segment, maps it here and has the X server attach it, undoing the earlier
 * steps when a later one fails.
 */
#include "capture/X11Shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>

bool X11Shm::create(X11Display& x, size_t bytes) {
  Display* d = x.display();
  if (!d) return false;
  info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info.shmid < 0) return false;
  void* address = shmat(info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(info.shmid, IPC_RMID, nullptr);
    info = {};
    return false;
  }
  info.shmaddr = static_cast<char*>(address);
  info.readOnly = False;
  const uint64_t errors = x.errorCount();
  attached = XShmAttach(d, &info);
  x.sync();
  // Marked for removal only after the sync, when the server has handled the attach; the kernel
  // then frees it at the last detach, even after a crash.
  shmctl(info.shmid, IPC_RMID, nullptr);
  if (!attached || x.errorCount() != errors) {
    free(x);
    return false;
  }
  return true;
}

void X11Shm::free(X11Display& x) {
  if (attached && x.display()) {
    XShmDetach(x.display(), &info);
    x.sync();
  }
  if (info.shmaddr) shmdt(info.shmaddr);
  info = {};
  attached = false;
}
