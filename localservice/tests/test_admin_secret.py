"""Admin routes answer only a caller that shows the admin secret of services.json, which only its owner reads."""

import json
import os
import stat
from urllib.parse import urlsplit

import pytest

from support.service import ADMIN_HEADER, DEMO, Http, Service

# One admin route of each server: (server, method, path, JSON body).
ROUTES = [
    ("web_api", "POST", "/_admin/clock", {"offset": 0}),
    ("storage", "DELETE", "/_admin/faults", None),
    ("config", "POST", "/_admin/config/reset", {}),
    ("web_site", "GET", "/_admin/og/hits", None),
    ("crash_upload", "GET", "/_admin/crash/reports", None),
]


def base_of(service, server):
    parts = urlsplit(service.urls[server])
    return f"{parts.scheme}://{parts.netloc}"


def test_the_urls_file_carries_the_secret_for_its_owner_only(service):
    path = service.state_dir / "services.json"
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    secret = json.loads(path.read_text())["admin_secret"]
    assert isinstance(secret, str) and len(secret) >= 32


@pytest.mark.parametrize("server,method,path,body", ROUTES, ids=[r[0] for r in ROUTES])
def test_every_server_refuses_its_admin_routes_without_the_secret(service, server, method, path, body):
    bare = Http(base_of(service, server))
    for headers in ({}, {ADMIN_HEADER: ""}, {ADMIN_HEADER: service.admin_secret[:-1]},
                    {ADMIN_HEADER: service.admin_secret + "x"}):
        r = bare.request(method, path, json_body=body, headers=headers)
        assert r.status == 403, (headers, r.body)
        assert r.json()["error"] == "forbidden"
    # The same request with the secret is served.
    r = service.http(base_of(service, server)).request(method, path, json_body=body)
    assert r.status == 200, r.body


def test_a_page_can_neither_post_text_nor_pass_a_preflight(service):
    """What a web page on any origin can send: a "simple" text/plain post, or the preflight of anything else."""
    page = Http(base_of(service, "web_api"))
    origin = {"Origin": "http://pages.example"}
    wanted = json.dumps({"email": DEMO[0], "redirect_uri": "qrv://signin"}).encode()
    r = page.post("/_admin/auth_codes", body=wanted, headers={**origin, "Content-Type": "text/plain"})
    assert r.status == 403, r.body
    assert "code" not in r.json()
    r = page.request("OPTIONS", "/_admin/auth_codes",
                     headers={**origin, "Access-Control-Request-Method": "POST",
                              "Access-Control-Request-Headers": ADMIN_HEADER.lower()})
    assert r.status == 403
    assert "Access-Control-Allow-Origin" not in r.headers
    # The route itself works for the tests, which read the secret from the file.
    r = service.web.post("/_admin/auth_codes", json_body={"email": DEMO[0], "redirect_uri": "qrv://signin"})
    assert r.status == 200 and r.json()["code"]


def test_a_restart_makes_a_new_secret_and_the_old_one_stops_working(tmp_path):
    first = Service(tmp_path / "state")
    old = first.admin_secret
    assert first.stop() == 0
    second = Service(tmp_path / "state")
    try:
        assert second.admin_secret != old
        stale = Http(second.web.base, admin_secret=old)
        assert stale.post("/_admin/clock", json_body={"offset": 0}).status == 403
        assert second.web.post("/_admin/clock", json_body={"offset": 0}).status == 200
    finally:
        second.stop()
