"""The Debian package as a user gets it: the test build laid out by `cmake --install`, packed with the files of
debian/ as they are, installed into a throw-away root and checked there (files, links, the desktop entry, the
AppStream data, the icons, the version-check plug-in), its links opened in a desktop session against the local
service, and removed again.

Run by CTest with QRV_SOURCE_DIR, QRV_BUILD_DIR, QRV_VERPROBE_HOST, QRV_VERSION and QRV_RELEASE_DATE set, under
a display of its own and a private session bus."""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

SOURCE = Path(os.environ["QRV_SOURCE_DIR"])
BUILD = Path(os.environ["QRV_BUILD_DIR"])
sys.path.insert(0, str(SOURCE / "localservice" / "tests"))

from support.service import Service  # noqa: E402

DESKTOP_ID = "com.quorvane.Quorvane"
PROGRAM_DIR = "usr/lib/quorvane"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)
LINK = "quorvane://--join%20123%20-n%20First"
# The link as the client logs it, its escapes undone.
LINK_SHOWN = "quorvane://--join 123 -n First"
TEL_LINK = "tel:+15551234567"
# The client's log line of a meeting's end (the state none again).
MEETING_OVER = r"\[meeting\] Set meeting state to 0 from [1-9]"

# Every file the package installs, below the root.
FILES = [f"{PROGRAM_DIR}/{name}" for name in ("Quorvane", "QuorvaneLauncher", "qrv_crash_handler", "libverprobe.so",
                                              "locale/en.mo", "sounds/welcome.wav", "sounds/ringing_tone.wav",
                                              "sounds/busy_tone.wav", "sounds/line_mute.wav", "sounds/line_unmute.wav",
                                              "icons/qrv-tray-200.svg", "icons/qrv-tray-201.svg",
                                              "icons/qrv-tray-202.svg")] + [
    f"usr/share/applications/{DESKTOP_ID}.desktop",
    f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg",
    "usr/share/doc/quorvane/copyright",
    "usr/share/doc/quorvane/changelog.gz",
    "usr/share/man/man1/Quorvane.1.gz",
    "usr/share/man/man1/QuorvaneLauncher.1.gz",
] + [f"usr/share/icons/hicolor/{s}x{s}/apps/{DESKTOP_ID}.png" for s in ICON_SIZES]
LINKS = {"usr/bin/Quorvane": f"{PROGRAM_DIR}/Quorvane", "usr/bin/QuorvaneLauncher": f"{PROGRAM_DIR}/QuorvaneLauncher"}


def run(args, **kw):
    """Runs a command; its output (both streams) comes back, a failure fails the test with it."""
    result = subprocess.run([str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            **kw)
    assert result.returncode == 0, f"{' '.join(map(str, args))} exited with {result.returncode}:\n{result.stdout}"
    return result.stdout


def package_list():
    """The entries of scripts/debian-packages.txt as (mark, package); mark is "", "bench" or "runtime"."""
    entries = []
    for line in (SOURCE / "scripts" / "debian-packages.txt").read_text().splitlines():
        line = re.sub(r"\s", "", line.split("#", 1)[0])
        if line:
            mark, _, name = line.rpartition(":")
            entries.append((mark, name))
    return entries


def control_field(paragraph, field):
    """The names of a relation field of a debian/control paragraph, without versions."""
    match = re.search(rf"^{field}:(.*(?:\n[ \t].*)*)", paragraph, re.MULTILINE)
    assert match, f"no {field} field"
    return [re.sub(r"\s*\(.*\)", "", item).strip() for item in match.group(1).split(",") if item.strip()]


def png_size(path):
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", path
    return struct.unpack(">II", data[16:24])


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    """The staged .deb, installed into a fresh root: (path of the .deb, the root)."""
    top = tmp_path_factory.mktemp("package")
    stage = top / "stage"
    run(["cmake", "--install", BUILD, "--prefix", "/usr", "--strip"], env={**os.environ, "DESTDIR": str(stage)})
    # The debian/ files alone, in a folder of their own: the package build writes beside them.
    sources = top / "source"
    shutil.copytree(SOURCE / "debian", sources / "debian")
    out = top / "out"
    out.mkdir()
    version = os.environ["QRV_VERSION"]
    env = {**os.environ, "QRV_STAGED_INSTALL": str(stage), "PACKAGE_DIR": str(out),
           "DEB_BUILD_OPTIONS": "nostrip noautodbgsym nocheck"}
    run(["dpkg-buildpackage", "-b", "-uc", "-us", "-nc", "-d", f"--buildinfo-option=-u{out}",
         f"--changes-option=-u{out}", f"--buildinfo-file={out}/quorvane_{version}_amd64.buildinfo",
         f"--changes-file={out}/quorvane_{version}_amd64.changes"], cwd=sources, env=env)
    deb = out / f"quorvane_{version}_amd64.deb"
    assert deb.is_file(), sorted(p.name for p in out.iterdir())
    shutil.rmtree(stage)
    shutil.rmtree(sources)
    root = top / "root"
    admin = root / "var" / "lib" / "dpkg"
    for folder in ("info", "updates"):
        (admin / folder).mkdir(parents=True)
    for name in ("status", "available"):
        (admin / name).touch()
    run(["dpkg", f"--root={root}", f"--log={top / 'dpkg.log'}", "--force-depends", "--force-script-chrootless",
         "-i", deb])
    yield deb, root
    # Several hundred megabytes: not kept for the next run.
    shutil.rmtree(top)


def test_control_follows_the_package_list():
    """debian/control takes its relations from the one package list: every "runtime" entry in Depends and nothing
    else there but the substitutions, its Build-Depends among the list's own (debhelper's level aside)."""
    entries = package_list()
    runtime = {name for mark, name in entries if mark == "runtime"}
    buildable = {name for mark, name in entries if mark == ""}
    assert runtime, "the list marks what the client needs at run time"
    source, binary = (SOURCE / "debian" / "control").read_text().split("\n\n", 1)
    depends = control_field(binary, "Depends")
    assert set(depends) == runtime | {"${shlibs:Depends}", "${misc:Depends}"}, depends
    build_depends = set(control_field(source, "Build-Depends"))
    assert "debhelper-compat" in build_depends
    assert build_depends - {"debhelper-compat"} <= buildable, build_depends - buildable


def test_changelog_and_metainfo_carry_the_programs_version():
    changelog = SOURCE / "debian" / "changelog"
    assert run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip() == os.environ["QRV_VERSION"]
    date = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Date"]).strip()
    stamp = run(["date", "-u", "-d", date, "+%Y-%m-%d"]).strip()
    assert stamp == os.environ["QRV_RELEASE_DATE"]


def test_package_fields_and_scripts(package, tmp_path):
    deb, _ = package
    fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends"])
    assert f"Version: {os.environ['QRV_VERSION']}" in fields and "Architecture: amd64" in fields, fields
    depends = {re.sub(r"\s*\(.*\)", "", d).strip()
               for d in re.search(r"^Depends: (.*)$", fields, re.MULTILINE).group(1).split(",")}
    runtime = {name for mark, name in package_list() if mark == "runtime"}
    assert runtime <= depends, runtime - depends
    # The libraries the programs link, found by dpkg-shlibdeps.
    assert {"libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0"} <= depends, depends
    # No maintainer script: the desktop and icon caches are the triggers' work.
    run(["dpkg-deb", "-e", deb, tmp_path / "control"])
    assert sorted(p.name for p in (tmp_path / "control").iterdir()) == ["control", "md5sums"]


def test_files_lie_where_listed(package):
    deb, root = package
    for name in FILES:
        assert (root / name).is_file(), name
    for link, target in LINKS.items():
        assert (root / link).is_symlink(), link
        assert (root / link).resolve() == (root / target).resolve() and (root / target).is_file(), link
        assert not os.readlink(root / link).startswith("/"), "a link that stays inside the root it is unpacked to"
    for program in ("Quorvane", "QuorvaneLauncher", "qrv_crash_handler"):
        assert os.access(root / PROGRAM_DIR / program, os.X_OK), program
    # What the package holds, and nothing of the local service or the test hosts.
    listed = run(["dpkg-deb", "-c", deb])
    for stray in ("localservice", "verprobe_host", "fixtures", "standins", "/usr/local/", "/share/quorvane/"):
        assert stray not in listed, stray


def test_desktop_entry_and_appstream_data_validate(package):
    _, root = package
    desktop = root / f"usr/share/applications/{DESKTOP_ID}.desktop"
    assert run(["desktop-file-validate", desktop]).strip() == ""
    entry = dict(line.split("=", 1) for line in desktop.read_text().splitlines() if "=" in line)
    expected = {"Type": "Application", "Exec": "Quorvane %u", "Icon": DESKTOP_ID, "Terminal": "false",
                "Categories": "Network;InstantMessaging;VideoConference;Telephony;",
                "MimeType": "x-scheme-handler/quorvane;x-scheme-handler/tel;x-scheme-handler/callto;",
                "StartupWMClass": "Quorvane"}
    assert {k: entry.get(k) for k in expected} == expected
    assert entry.get("Name") and entry.get("Comment")

    metainfo = root / f"usr/share/metainfo/{DESKTOP_ID}.metainfo.xml"
    report = run(["appstreamcli", "validate", "--no-net", "--no-color", metainfo])
    assert not re.search(r"^[EW]: ", report, re.MULTILINE), report
    text = metainfo.read_text()
    for part in (f"<id>{DESKTOP_ID}</id>", f'<launchable type="desktop-id">{DESKTOP_ID}.desktop</launchable>',
                 "<binary>Quorvane</binary>", "<binary>QuorvaneLauncher</binary>",
                 f'<release version="{os.environ["QRV_VERSION"]}" date="{os.environ["QRV_RELEASE_DATE"]}"/>'):
        assert part in text, part


def test_each_icon_has_its_folders_size(package):
    _, root = package
    for size in ICON_SIZES:
        assert png_size(root / f"usr/share/icons/hicolor/{size}x{size}/apps/{DESKTOP_ID}.png") == (size, size)
    assert "<svg" in (root / f"usr/share/icons/hicolor/scalable/apps/{DESKTOP_ID}.svg").read_text()


def test_the_installed_plugin_answers_the_host(package):
    _, root = package
    assert run([os.environ["QRV_VERPROBE_HOST"], root / PROGRAM_DIR / "libverprobe.so"]) == "1\n"


class Session:
    """A desktop session over the installed root: its data folders first, its programs first on the path, the
    default handlers as the desktop-file-utils trigger leaves them, and a home of its own that the client's log
    is read from."""

    def __init__(self, root, folder, service):
        self.root = root
        self.home = folder / "home"
        runtime = folder / "run"
        runtime.mkdir(mode=0o700, parents=True)
        self.home.mkdir()
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QRV_", "HOME"))}
        env.update({
            "HOME": str(self.home), "XDG_RUNTIME_DIR": str(runtime), "XDG_DATA_HOME": str(folder / "data"),
            "XDG_CONFIG_HOME": str(folder / "config"), "XDG_CACHE_HOME": str(folder / "cache"),
            "XDG_DATA_DIRS": f"{root}/usr/share:/usr/share", "PATH": f"{root}/usr/bin:{os.environ['PATH']}",
            # xdg-open hands links to GIO on this desktop.
            "XDG_CURRENT_DESKTOP": "GNOME",
            "QRV_SERVICE_URLS": str(service.state_dir / "services.json"),
            # The programs are the sanitizer build's; leaks are the unit tests' to find.
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        self.env = env
        run(["update-desktop-database", root / "usr/share/applications"], env=env)

    def launch(self, *args):
        """Runs a desktop tool that starts or reaches the client; the client it may start inherits its output,
        which goes to a file (a pipe would stay open as long as the client runs)."""
        with open(self.home.parent / "launched.log", "a") as output:
            result = subprocess.run([str(a) for a in args], stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT, env=self.env, timeout=60)
        assert result.returncode == 0, f"{args} exited with {result.returncode}"

    def log(self):
        try:
            return (self.home / ".qrv" / "QRV.log").read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def wait_for(self, predicate, what, seconds=120):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.1)
        pytest.fail(f"{what}; the client's log:\n{self.log()[-6000:]}")

    def wait_for_log(self, pattern, what, after=0):
        self.wait_for(lambda: re.search(pattern, self.log()[after:], re.MULTILINE), what)

    def clients(self):
        """The running installed clients, by their process ids."""
        program = str(self.root / PROGRAM_DIR / "Quorvane")
        found = []
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit():
                try:
                    if os.readlink(entry / "exe") == program:
                        found.append(int(entry.name))
                except OSError:
                    pass
        return found

    def window(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "^Quorvane$"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        return result.stdout.split()

    def stop_clients(self):
        for pid in self.clients():
            os.kill(pid, signal.SIGTERM)
        self.wait_for(lambda: not self.clients(), "the client ended")


def test_links_reach_the_installed_client(package):
    """Started by its menu entry, the installed client opens its window with its files found beside it; links
    opened by GIO and by xdg-open reach it through the single-instance channel; with no client running, a link
    starts one that handles it."""
    _, root = package
    # The session's folders, its runtime folder among them, where the page sandbox makes its sockets: a short
    # private folder, whatever the depth of the build folder (a socket's path holds at most 107 bytes).
    folder = Path(tempfile.mkdtemp(prefix="qrv-pkg-"))
    service = Service(folder / "state")
    session = None
    try:
        session = Session(root, folder, service)
        session.launch("gio", "launch", root / f"usr/share/applications/{DESKTOP_ID}.desktop")
        session.wait_for_log(r"\[command line\] execute: ", "the client started")
        # The window's class is the one the menu entry names.
        session.wait_for(session.window, "a window of class Quorvane")
        primary = session.clients()
        assert len(primary) == 1, primary

        escaped = re.escape(LINK_SHOWN)
        at = len(session.log())
        session.launch("gio", "open", LINK)
        session.wait_for_log(rf"\[MessageQueue\] message received: .*{escaped}", "the link reached the client", at)
        session.wait_for_log(rf"\[command line\] execute: .*{escaped}", "the client ran the link", at)
        # The link's join, of a meeting the service does not hold, is over before the next link comes: a client
        # still joining turns a link away as busy.
        session.wait_for_log(MEETING_OVER, "the link's join ended", at)

        at = len(session.log())
        session.launch("xdg-open", LINK)
        session.wait_for_log(rf"\[MessageQueue\] message received: .*{escaped}", "xdg-open's link reached it", at)
        session.wait_for_log(rf"\[command line\] execute: .*{escaped}", "the client ran xdg-open's link", at)
        session.wait_for_log(MEETING_OVER, "xdg-open's link's join ended", at)

        at = len(session.log())
        session.launch("gio", "open", TEL_LINK)
        session.wait_for_log(rf"\[MessageQueue\] message received: .*{re.escape(TEL_LINK)}",
                             "the telephone link reached the client", at)
        # Read as the --tel option: its number handed to the phone.
        session.wait_for_log(r"\[command line\] handleTelNumber: \+15551234567$", "the link was read as --tel", at)
        # Each start a link made handed it over and ended; the first client still runs.
        session.wait_for(lambda: session.clients() == primary, "the first client alone left running")

        session.stop_clients()
        at = len(session.log())
        session.launch("gio", "open", LINK)
        session.wait_for_log(rf"\[command line\] execute: .*{escaped}", "a started client ran the link", at)
        session.stop_clients()

        # The voice engine's prompts and tones are the installed ones.
        assert f" - Sounds folder: {root}/{PROGRAM_DIR}/sounds/\n" in session.log()
        # Nothing the client looks for beside itself is missing: no catalogue, no file of its folder.
        faults = [line for line in session.log().splitlines()
                  if "[loc] Failed to" in line or
                  (re.search(r"\[(WRN|ERR|FLT)\]", line) and f"/{PROGRAM_DIR}/" in line)]
        assert faults == []
    finally:
        if session:
            for pid in session.clients():
                os.kill(pid, signal.SIGKILL)
        stopped = service.stop()
        shutil.rmtree(folder, ignore_errors=True)
        assert stopped == 0


def test_removal_leaves_no_file_of_ours(package):
    deb, root = package
    # Each entry of the package, "./" and its links' targets left off.
    ours = [re.sub(r" -> .*$", "", line.split(None, 5)[5]).removeprefix("./") for line in
            run(["dpkg-deb", "-c", deb]).splitlines()]
    ours = [name for name in ours if name]
    run(["dpkg", f"--root={root}", f"--log={root.parent / 'dpkg.log'}", "--force-script-chrootless", "-r",
         "quorvane"])
    for name in ours:
        path = root / name
        if name.endswith("/"):
            # A folder of ours is gone; one the system shares (usr/bin, the icon theme's) may stay, empty of ours.
            assert "quorvane" not in name or not path.exists(), name
        else:
            assert not path.exists() and not path.is_symlink(), name
    assert not (root / PROGRAM_DIR).exists()
