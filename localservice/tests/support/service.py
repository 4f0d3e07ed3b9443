"""The local service for a test: started in a state folder, stopped with SIGTERM, and a plain HTTP client for
its servers that carries the admin secret of its URLs file to the admin routes."""

import hashlib
import json
import os
import secrets
import signal
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

RUN = Path(__file__).resolve().parent.parent.parent / "run"
CLIENT_ID = "qrv-desktop-local"
CLIENT_SECRET = "local-client-secret"
DEMO = ("demo@quorvane.test", "demo-password")
SECOND = ("second@quorvane.test", "second-password")


def sha256_hex(text):
    return hashlib.sha256(text.encode()).hexdigest()


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)


ADMIN_PREFIX = "/_admin"
ADMIN_HEADER = "X-Admin-Secret"


class Http:
    """A plain HTTP client: every status comes back as a Reply, never as an exception. Requests to the admin
    routes carry `admin_secret` (the service's, from its URLs file) unless they give the header themselves."""

    # Loopback traffic never goes through a proxy from the environment.
    _opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def __init__(self, base, admin_secret=None):
        self.base = base
        self.admin_secret = admin_secret

    def request(self, method, path, params=None, form=None, json_body=None, body=None,
                headers=None, token=None):
        url = self.base + path
        if params:
            url += ("&" if "?" in url else "?") + urllib.parse.urlencode(params)
        headers = dict(headers or {})
        if self.admin_secret is not None and path.startswith(ADMIN_PREFIX):
            headers.setdefault(ADMIN_HEADER, self.admin_secret)
        if token is not None:
            headers["Authorization"] = "Bearer " + token
        if form is not None:
            body = urllib.parse.urlencode(form).encode()
            headers["Content-Type"] = "application/x-www-form-urlencoded"
        elif json_body is not None:
            body = json.dumps(json_body).encode()
            headers["Content-Type"] = "application/json"
        req = urllib.request.Request(url, data=body, method=method, headers=headers)
        try:
            with self._opener.open(req, timeout=30) as r:
                return Reply(r.status, r.headers, r.read())
        except urllib.error.HTTPError as e:
            return Reply(e.code, e.headers, e.read())

    def get(self, path, **kw):
        return self.request("GET", path, **kw)

    def post(self, path, **kw):
        return self.request("POST", path, **kw)

    def patch(self, path, **kw):
        return self.request("PATCH", path, **kw)

    def delete(self, path, **kw):
        return self.request("DELETE", path, **kw)


def multipart(parts, boundary=None):
    """parts: (field, filename or None, content type, bytes); returns (body, content type)."""
    boundary = boundary or "--------" + secrets.token_hex(12)
    out = bytearray()
    for field, filename, ctype, data in parts:
        out += f"--{boundary}\r\n".encode()
        disp = f'Content-Disposition: form-data; name="{field}"'
        if filename is not None:
            disp += f'; filename="{filename}"'
        out += f"{disp}\r\nContent-Type: {ctype}\r\n\r\n".encode() + data + b"\r\n"
    out += f"--{boundary}--\r\n".encode()
    return bytes(out), "multipart/form-data; boundary=" + boundary


class Service:
    def __init__(self, state_dir, extra_args=()):
        self.state_dir = Path(state_dir)
        self.state_dir.mkdir(parents=True, exist_ok=True)
        # A file, not a pipe: nobody reads the output while the test runs.
        self.log = open(self.state_dir / "service.log", "wb")
        # It ends with this process, also when a crash or SIGKILL leaves stop() uncalled.
        self.proc = subprocess.Popen(["/usr/bin/python3", str(RUN), "--state", str(state_dir),
                                      "--parent-pid", str(os.getpid()), *extra_args],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self._wait_for_urls()
        except BaseException:
            self.stop()
            raise
        # What the tests and benches may read: only the owner can read the file.
        self.admin_secret = self.urls["admin_secret"]
        self.web = self.http(self.urls["web_api"].rstrip("/"))
        self.storage = self.http(self.urls["storage"])
        self.config = self.http(self.urls["config"])
        self.site = self.http(self.urls["web_site"])

    def _wait_for_urls(self):
        urls_file = self.state_dir / "services.json"
        deadline = time.monotonic() + 30
        while not self._written_by_us(urls_file):
            if self.proc.poll() is not None:
                raise RuntimeError("service ended: " + (self.state_dir / "service.log").read_text())
            if time.monotonic() > deadline:
                raise RuntimeError("service did not write its URLs file")
            # Each look is a failed open: looking often costs little and every test waits for the start.
            time.sleep(0.005)
        self.urls = json.loads(urls_file.read_text())

    def _written_by_us(self, urls_file):
        # A file left by an earlier run names another process.
        try:
            return json.loads(urls_file.read_text())["pid"] == self.proc.pid
        except (OSError, ValueError, KeyError):
            return False

    def http(self, base):
        """A client of one of the service's servers that shows the admin secret on admin routes."""
        return Http(base, self.admin_secret)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout=30)
        finally:
            self.log.close()

    # Conveniences shared by the tests.

    def token_pair(self, account=DEMO):
        r = self.web.post("/api/v4/token", form={
            "client_id": CLIENT_ID, "client_secret": CLIENT_SECRET, "grant_type": "password",
            "username": account[0], "password": account[1]})
        assert r.status == 200, r.body
        return r.json()

    def token(self, account=DEMO):
        return self.token_pair(account)["access_token"]

    def fault(self, http, **spec):
        r = http.post("/_admin/faults", json_body=spec)
        assert r.status == 200, r.body

    def set_clock(self, offset):
        assert self.web.post("/_admin/clock", json_body={"offset": offset}).status == 200

    def signed(self, params, before="", after="", t=None):
        t = str(int(time.time())) if t is None else str(t)
        params = dict(params, client_id=CLIENT_ID, _t=t)
        params["sig"] = sha256_hex(before + CLIENT_ID + t + CLIENT_SECRET + after)
        return params
