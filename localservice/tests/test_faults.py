import http.client
import time
import urllib.error

import pytest

PATH = "/api/v4/subscription"


@pytest.mark.parametrize("spec,check", [
    ({"fault": "unauthorized"}, lambda r: r.status == 401 and r.json()["error"] == "invalid_token"),
    ({"fault": "retcode3"}, lambda r: r.status == 200 and r.json()["retcode"] == 3),
    ({"fault": "retcode12"}, lambda r: r.status == 200 and r.json()["retcode"] == 12
     and r.json()["error"] == "request_is_too_old" and isinstance(r.json()["_t"], int)),
    ({"fault": "status", "status": 502}, lambda r: r.status == 502),
    ({"fault": "status"}, lambda r: r.status == 503),
], ids=["401", "retcode3", "retcode12", "502", "default-5xx"])
def test_each_fault_once_then_traffic_passes(service, spec, check):
    token = service.token()
    service.fault(service.web, path=PATH, **spec)
    assert check(service.web.get(PATH, token=token))
    r = service.web.get(PATH, token=token)
    assert r.status == 200 and "subscription" in r.json()


def test_dropped_connection_then_traffic_passes(service):
    token = service.token()
    service.fault(service.web, path=PATH, fault="drop")
    with pytest.raises((http.client.RemoteDisconnected, ConnectionError, urllib.error.URLError)):
        service.web.get(PATH, token=token)
    assert service.web.get(PATH, token=token).status == 200


def test_delay_holds_the_reply_back(service):
    token = service.token()
    service.fault(service.web, path=PATH, fault="delay", delay_ms=300)
    start = time.monotonic()
    assert service.web.get(PATH, token=token).status == 200
    assert time.monotonic() - start >= 0.3


def test_count_method_and_order(service):
    token = service.token()
    service.fault(service.web, path=PATH, fault="status", count=2, method="get")
    service.fault(service.web, path=PATH, fault="unauthorized")
    # A PATCH passes over the GET-only fault and takes the next one.
    assert service.web.patch(PATH, json_body={}, token=token).status == 401
    statuses = [service.web.get(PATH, token=token).status for _ in range(3)]
    assert statuses == [503, 503, 200]


def test_faults_of_one_path_leave_others_alone_and_can_be_cleared(service):
    token = service.token()
    service.fault(service.web, path=PATH, fault="status", count=5)
    assert service.web.get("/api/v4/user", token=token).status == 200
    assert len(service.web.get("/_admin/faults").json()["pending"]) == 1
    service.web.delete("/_admin/faults")
    assert service.web.get(PATH, token=token).status == 200


def test_faults_on_the_token_endpoint_and_the_storage_service(service):
    service.fault(service.web, path="/api/v4/token", fault="status", status=500)
    r = service.web.post("/api/v4/token", form={"grant_type": "password"})
    assert r.status == 500
    assert r.json()["error"] == "service_unavailable"
    # Both replies refuse with 401: the injected one is told apart by its own
    # body and challenge, the real one asks for Basic credentials.
    service.fault(service.storage, path="/files/abc/data", fault="unauthorized")
    injected = service.storage.get("/files/abc/data")
    assert injected.status == 401
    assert injected.json()["error"] == "invalid_token"
    assert injected.headers["WWW-Authenticate"].startswith("Bearer")
    real = service.storage.get("/files/abc/data")
    assert real.status == 401
    assert real.json()["error"] == "unauthorized"
    assert real.headers["WWW-Authenticate"].startswith("Basic")
    assert service.storage.get("/_admin/faults").json()["pending"] == []


@pytest.mark.parametrize("spec", [
    {"fault": "drop"}, {"path": "relative", "fault": "drop"}, {"path": PATH, "fault": "explode"},
    {"path": PATH, "fault": "drop", "count": 0}, {"path": PATH, "fault": "drop", "count": "1"},
    {"path": PATH, "fault": "status", "status": 200}, {"path": PATH, "fault": "delay", "delay_ms": -1},
    {"path": PATH, "fault": "delay", "delay_ms": 10 ** 9}, {"path": PATH, "fault": "drop", "method": 1},
])
def test_bad_fault_requests_are_refused(service, spec):
    r = service.web.post("/_admin/faults", json_body=spec)
    assert r.status == 400
    assert service.web.get("/_admin/faults").json()["pending"] == []


def test_skip_lets_the_first_requests_pass(service):
    service.fault(service.web, path="/api/v4/country_code", fault="status", status=500, skip=2)
    assert [service.web.get("/api/v4/country_code").status for _ in range(4)] == [200, 200, 500, 200]
