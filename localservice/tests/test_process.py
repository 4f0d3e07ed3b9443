import ast
import ipaddress
import json
import os
import re
import select
import signal
import socket
import subprocess
import time
import urllib.parse

from support.service import RUN, Service


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_with_web_port(state, args=(), avoid=()):
    """The service started with a web port given on its command line: one that was free a moment ago, outside
    avoid. Between the look and the service's start, a program of another test may take it (each of them
    takes free ports by the dozen); then another one is tried. Returns (service, port)."""
    for attempt in range(5):
        port = free_port()
        while port in avoid:
            port = free_port()
        try:
            return Service(state, [*args, "--web-port", str(port)]), port
        except RuntimeError as e:
            if "address already in use" not in str(e) or attempt == 4:
                raise


def test_urls_file_loopback_only_and_clean_stop(tmp_path):
    state = tmp_path / "state"
    svc, web_port = start_with_web_port(state)
    urls = svc.urls
    for key in ("web_api", "storage"):
        host = urllib.parse.urlsplit(urls[key]).hostname
        assert ipaddress.ip_address(host).is_loopback
    assert urls["web_api"] == f"http://127.0.0.1:{web_port}/"
    assert (state / "services.json").stat().st_mode & 0o077 == 0
    assert svc.proc.pid == urls["pid"]
    assert svc.stop() == 0
    assert not (state / "services.json").exists()


def test_stale_urls_file_is_replaced(tmp_path):
    state = tmp_path / "state"
    state.mkdir()
    (state / "services.json").write_text(json.dumps({"web_api": "http://127.0.0.1:1/"}))
    svc = Service(state)
    try:
        assert svc.urls["web_api"] != "http://127.0.0.1:1/"
    finally:
        svc.stop()


def test_sigint_stops_it_too(tmp_path):
    svc = Service(tmp_path / "state")
    svc.proc.send_signal(signal.SIGINT)
    # Its own end is awaited: stop() would add a SIGTERM while it is still stopping.
    assert svc.proc.wait(timeout=30) == 0
    svc.stop()


def run(*args):
    return subprocess.run(["/usr/bin/python3", str(RUN), *args], capture_output=True, text=True, timeout=60)


def test_start_failures_are_reported(tmp_path):
    with socket.socket() as busy:
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        r = run("--state", str(tmp_path / "a"), "--web-port", str(busy.getsockname()[1]))
        assert r.returncode == 1 and "localservice:" in r.stderr

    fixtures = tmp_path / "fixtures"
    fixtures.mkdir()
    (fixtures / "accounts.json").write_text("{broken")
    r = run("--state", str(tmp_path / "b"), "--fixtures", str(fixtures))
    assert r.returncode == 2 and "accounts.json" in r.stderr

    assert run("--state", str(tmp_path / "c"), "--storage-port", "70000").returncode == 2
    for seconds in ("0", "3601", "x"):
        assert run("--state", str(tmp_path / "d"), "--chat-connection-timeout", seconds).returncode == 2, seconds
    assert run().returncode == 2


def wait_for_urls(state, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            return json.loads((state / "services.json").read_text())
        except (OSError, ValueError):
            time.sleep(0.02)
    raise AssertionError("no URLs file")


def test_parent_pid_stops_it_when_that_process_ends_even_killed(tmp_path):
    """With --parent-pid the service stops as on SIGTERM once its starter has ended, also when the starter was
    killed and could stop nothing; a starter that had already ended means no start at all."""
    state = tmp_path / "state"
    # A starter that launches the service with its own id and waits to be killed.
    starter = ("import os, subprocess, sys, time\n"
               "subprocess.Popen([sys.executable, sys.argv[1], '--state', sys.argv[2],"
               " '--parent-pid', str(os.getpid())])\n"
               "time.sleep(600)\n")
    with open(tmp_path / "output.log", "wb") as output:
        parent = subprocess.Popen(["/usr/bin/python3", "-c", starter, str(RUN), str(state)], stdout=output,
                                  stderr=subprocess.STDOUT)
    try:
        service_pid = wait_for_urls(state)["pid"]
        ended = os.pidfd_open(service_pid)
    finally:
        parent.kill()
        parent.wait()
    try:
        assert select.select([ended], [], [], 30)[0], "the service still runs after its starter was killed"
    finally:
        os.close(ended)
    # It stopped as on SIGTERM: its URLs file is gone.
    assert not (state / "services.json").exists()
    assert f"process {parent.pid} has ended: stopping" in (tmp_path / "output.log").read_text()

    # The starter has ended (and was waited for) before this start.
    r = run("--state", str(tmp_path / "late"), "--parent-pid", str(parent.pid))
    assert r.returncode == 0 and f"process {parent.pid} has ended: not starting" in r.stderr
    assert not (tmp_path / "late" / "services.json").exists()
    assert run("--state", str(tmp_path / "bad"), "--parent-pid", "-3").returncode == 2


def test_verbose_log_names_requests_without_their_secrets(tmp_path):
    svc = Service(tmp_path / "state", ["--verbose"])
    pair = svc.token_pair()
    svc.web.get("/api/v4/user", params={"access_token": pair["access_token"]})
    svc.stop()
    log = (tmp_path / "state" / "service.log").read_text()
    assert "GET /api/v4/user -> 200" in log and "POST /api/v4/token -> 200" in log
    for secret in (pair["access_token"], pair["refresh_token"], "demo-password", "local-client-secret"):
        assert secret not in log


def listening_ports(urls):
    """Every port services.json names, by where it stands in the file."""
    found = {}

    def walk(value, where):
        if isinstance(value, dict):
            for k, v in value.items():
                walk(v, f"{where}.{k}" if where else k)
        elif isinstance(value, str) and value.startswith(("http://", "ws://", "wss://")):
            found[where] = urllib.parse.urlsplit(value).port
        elif where.endswith("port") and isinstance(value, int):
            found[where] = value
    walk({k: v for k, v in urls.items() if k != "pid"}, "")
    return found


def restarted_ports(state, args):
    """The ports of a restart, and the kept ports it found taken; tried again (with the kept ports of the first
    run, which a restart that gave way replaced) when a program of another test took a kept port meanwhile."""
    kept = (state / "ports.json").read_text()
    # Tests at once take free ports by the dozen: on a busy machine a few
    # restarts in a row can each find one of some twenty kept ports taken,
    # and a connection of another test that took one as its own end may
    # hold it through every try.
    for _ in range(8):
        (state / "ports.json").write_text(kept)
        svc = Service(state, args)
        ports = listening_ports(svc.urls)
        assert svc.stop() == 0
        taken = set()
        for line in (state / "service.log").read_text().splitlines():
            found = re.search(r"kept ports (\{.*?\}) not free", line)
            if found:
                taken.update(ast.literal_eval(found.group(1)).values())
        if not taken:
            break
    return ports, taken


def test_a_restart_on_the_same_state_keeps_every_port(tmp_path):
    """Clients reconnect where the servers were, the data-protocol proxy and the TLS ports included; a kept
    port that another program took meanwhile gives way to a free one, and a port on the command line wins."""
    from test_sipgw import make_cert
    _, cert, key = make_cert(tmp_path, "keep")
    tls = ["--dp-cert", cert, "--dp-key", key, "--sipgw-cert", cert, "--sipgw-key", key,
           "--chat-cert", cert, "--chat-key", key]
    state = tmp_path / "state"
    first = Service(state, tls)
    before = listening_ports(first.urls)
    assert first.stop() == 0
    for name in ("web_api", "dp_server.port", "dp_server.proxy_port", "dp_server.tls_port",
                 "dp_server.relay_port", "media_bridge.rtp_port", "media_bridge.video_rtp_port",
                 "sip_gateway", "sip_gateway_tls", "chat_tls", "phone", "media_gateway", "crash_upload"):
        assert name in before, name

    after, taken = restarted_ports(state, tls)
    assert after.keys() == before.keys()
    # A port another program held through every try is the only one that moves.
    moved = {name: (before[name], after[name]) for name in before if after[name] != before[name]}
    assert all(old in taken for old, _ in moved.values()), (moved, taken)

    # Not one of the kept ports, which the system may hand out again.
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", before["dp_server.proxy_port"]))
        taken.listen()
        third, web_port = start_with_web_port(state, tls, avoid=set(before.values()))
        try:
            after = listening_ports(third.urls)
        finally:
            assert third.stop() == 0
    assert after["web_api"] == web_port
    assert after["dp_server.proxy_port"] != before["dp_server.proxy_port"]
    assert "not free" in (state / "service.log").read_text()
    # The others stay where they were; checked on the UDP pairs, which fewer programs of other tests compete for.
    for name in ("media_bridge.rtp_port", "media_bridge.video_rtp_port"):
        assert after[name] == before[name], name


def test_a_damaged_ports_file_leaves_free_ports(tmp_path):
    state = tmp_path / "state"
    state.mkdir()
    (state / "ports.json").write_text("{not json")
    svc = Service(state)
    try:
        assert svc.urls["web_api"].startswith("http://127.0.0.1:")
    finally:
        assert svc.stop() == 0
    assert "ports.json not read" in (state / "service.log").read_text()
    assert isinstance(json.loads((state / "ports.json").read_text()), dict)
