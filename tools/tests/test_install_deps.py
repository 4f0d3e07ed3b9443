#!/usr/bin/env python3
"""scripts/install-deps against a package manager whose locks another program
holds: it waits for them, says so once, and installs once they are free.

The locks held are files of the test's own named as the package manager's
(QRV_PACKAGE_LOCKS), taken as apt and dpkg take theirs (POSIX record locks):
the machine's own would collide with a second build running this test, or
with the package manager itself. Nothing is installed: the list names one
installed package and one that does not exist, and apt-get is a stand-in on
PATH that records its calls and, like apt-get, refuses to run while a lock is
held."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "install-deps")
# The package manager's four locks, as files of the test's folder.
LOCK_NAMES = ["lock-frontend", "lock", "lists-lock", "archives-lock"]
HOLD_SECONDS = 20

# apt-get's stand-in: fails as apt-get does ("Could not get lock", exit 100)
# while any lock is held, else records its arguments.
STUB = f"""#!{sys.executable}
import fcntl, os, sys
for path in os.environ["QRV_PACKAGE_LOCKS"].split():
    with open(path, "a") as f:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            print("E: Could not get lock " + path, file=sys.stderr)
            sys.exit(100)
with open(os.environ["STUB_CALLS"], "a") as calls:
    calls.write(" ".join(sys.argv[1:]) + "\\n")
"""


def hold(path):
    """A child process that holds the lock on path until its input closes
    (a record lock belongs to its process: held from this one, the stand-in
    started from here could not see it)."""
    return subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, sys\n"
         "f = open(sys.argv[1], 'a')\n"
         "fcntl.lockf(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "sys.stdin.read()\n", path],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


@unittest.skipUnless(os.geteuid() == 0, "holds the package manager's locks: needs root")
class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qrv-deps-")
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir)
        stub = os.path.join(bin_dir, "apt-get")
        with open(stub, "w") as f:
            f.write(STUB)
        os.chmod(stub, 0o755)
        self.calls = os.path.join(self.root, "calls")
        self.list = os.path.join(self.root, "packages.txt")
        with open(self.list, "w") as f:
            f.write("# installed on every Debian machine\ncoreutils\nqrv-no-such-package  # missing\n")
        self.locks = [os.path.join(self.root, name) for name in LOCK_NAMES]
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        STUB_CALLS=self.calls, QRV_PACKAGE_LIST=self.list,
                        QRV_PACKAGE_LOCKS=" ".join(self.locks))
        self.holders = []

    def tearDown(self):
        self.release()
        shutil.rmtree(self.root, ignore_errors=True)

    def hold(self, paths):
        for path in paths:
            holder = hold(path)
            self.holders.append(holder)
            self.assertEqual(holder.stdout.readline().strip(), "held")

    def release(self):
        holders, self.holders = self.holders, []
        for holder in holders:
            holder.stdin.close()
            holder.stdout.close()
            holder.wait()

    def release_after(self, seconds):
        def release():
            time.sleep(seconds)
            self.release()
        thread = threading.Thread(target=release)
        thread.start()
        return thread

    def run_script(self, **env):
        return subprocess.run([SCRIPT], env=dict(self.env, **env), capture_output=True, text=True,
                              timeout=HOLD_SECONDS + 60)

    def stub_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return [line.split()[0] for line in f]

    def test_waits_for_held_locks_then_installs_the_missing_only(self):
        for held in (self.locks[:1], self.locks):
            with self.subTest(held=len(held)):
                if os.path.exists(self.calls):
                    os.remove(self.calls)
                self.hold(held)
                releaser = self.release_after(HOLD_SECONDS)
                result = self.run_script()
                releaser.join()
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(result.stdout.count("Waiting for the package manager"), 1, result.stdout)
                self.assertTrue(any(path in result.stdout for path in held), result.stdout)
                self.assertEqual(self.stub_calls(), ["update", "install"], result.stderr)
                with open(self.calls) as f:
                    install = f.read().splitlines()[1].split()
                self.assertIn("qrv-no-such-package", install)
                self.assertNotIn("coreutils", install)

    def test_gives_up_at_its_bound_without_calling_apt_get(self):
        self.hold([self.locks[2]])
        result = self.run_script(QRV_PACKAGE_LOCK_WAIT="2")
        self.assertEqual(result.returncode, 1)
        self.assertIn("still held", result.stderr)
        self.assertEqual(self.stub_calls(), [])

    def test_nothing_missing_needs_no_lock(self):
        self.hold(self.locks)
        with open(self.list, "w") as f:
            f.write("coreutils\n")
        result = self.run_script()
        self.assertEqual((result.returncode, result.stdout), (0, ""))
        self.assertEqual(self.stub_calls(), [])


if __name__ == "__main__":
    unittest.main()
