"""The analytics collector: each route answers 200 with an empty body and keeps the request whole; the admin
routes list and clear what was kept, need the admin secret, and the fault routes apply."""

import time

import pytest

from support.service import Http


@pytest.fixture
def collector(service):
    http = service.http(service.urls["analytics"])
    http.delete("/_admin/analytics/requests")
    yield http
    http.delete("/_admin/faults")
    http.delete("/_admin/analytics/requests")


@pytest.mark.parametrize("path, ctype, body, auth", [
    ("/gelf", "application/json", b'{"action": "a"}', None),
    ("/dravel", "application/json", b'{"_t":1,"events":[{}]}', "Bearer tok-1"),
    ("/ga/collect", "application/x-www-form-urlencoded", b"ea=a&ec=c&v=1", None),
    ("/ga/batch", "application/x-www-form-urlencoded", b"ea=a&v=1&\nea=b&v=1&\n", None),
])
def test_each_route_answers_empty_and_keeps_the_request(collector, path, ctype, body, auth):
    headers = {"Content-Type": ctype}
    if auth:
        headers["Authorization"] = auth
    before = time.monotonic()
    r = collector.post(path, body=body, headers=headers)
    assert (r.status, r.body) == (200, b"")
    [kept] = collector.get("/_admin/analytics/requests").json()["requests"]
    assert (kept["method"], kept["path"], kept["body"]) == ("POST", path, body.decode())
    sent = {name.lower(): value for name, value in kept["headers"]}
    assert sent["content-type"] == ctype
    assert sent.get("authorization") == auth
    assert kept["arrival"] >= before - 1


def test_requests_are_listed_in_arrival_order_and_cleared(collector):
    for n in range(3):
        collector.post("/gelf", body=str(n).encode(), headers={"Content-Type": "application/json"})
    kept = collector.get("/_admin/analytics/requests").json()["requests"]
    assert [k["body"] for k in kept] == ["0", "1", "2"]
    assert kept[0]["arrival"] <= kept[1]["arrival"] <= kept[2]["arrival"]
    assert collector.delete("/_admin/analytics/requests").status == 200
    assert collector.get("/_admin/analytics/requests").json()["requests"] == []


def test_other_paths_and_methods_are_not_collected(collector):
    assert collector.get("/gelf").status == 405
    assert collector.post("/collect", body=b"x").status == 404
    assert collector.get("/_admin/analytics/requests").json()["requests"] == []


def test_admin_routes_need_the_secret(service, collector):
    collector.post("/gelf", body=b"{}")
    stranger = Http(service.urls["analytics"], admin_secret="wrong")
    assert stranger.get("/_admin/analytics/requests").status == 403
    assert stranger.delete("/_admin/analytics/requests").status == 403
    assert len(collector.get("/_admin/analytics/requests").json()["requests"]) == 1


def test_fault_routes_apply(collector):
    assert collector.post("/_admin/faults", json_body={"path": "/gelf", "fault": "status", "status": 502}).status == 200
    assert collector.post("/gelf", body=b"{}").status == 502
    assert collector.post("/_admin/faults", json_body={"path": "/gelf", "fault": "delay", "delay_ms": 300}).status == 200
    start = time.monotonic()
    assert collector.post("/gelf", body=b"{}").status == 200
    assert time.monotonic() - start >= 0.3
