import ipaddress
import json
import signal
import socket
import subprocess
import urllib.parse

from support.service import RUN, Service


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_urls_file_loopback_only_and_clean_stop(tmp_path):
    state = tmp_path / "state"
    web_port = free_port()
    svc = Service(state, ["--web-port", str(web_port)])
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
    assert run().returncode == 2


def test_verbose_log_names_requests_without_their_secrets(tmp_path):
    svc = Service(tmp_path / "state", ["--verbose"])
    pair = svc.token_pair()
    svc.web.get("/api/v4/user", params={"access_token": pair["access_token"]})
    svc.stop()
    log = (tmp_path / "state" / "service.log").read_text()
    assert "GET /api/v4/user -> 200" in log and "POST /api/v4/token -> 200" in log
    for secret in (pair["access_token"], pair["refresh_token"], "demo-password", "local-client-secret"):
        assert secret not in log
