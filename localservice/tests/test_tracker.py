"""The problem-report tracker: Basic authentication, uploads kept with a token, issues kept with an id, the reply
modes the client must survive, and the admin listing."""

import base64
import json
from pathlib import Path

import pytest

USER, PASSWORD = "qrv-client", "local-tracker-password"


def basic(user, password):
    return {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}


@pytest.fixture
def tracker(service):
    http = service.http(service.urls["report_tracker"])
    assert http.post("/_admin/tracker/reset", json_body={}).status == 200
    yield http
    http.post("/_admin/tracker/reset", json_body={})


def upload(http, data, auth=basic(USER, PASSWORD)):
    return http.post("/uploads.json", body=data, headers={"Content-Type": "application/octet-stream", **auth})


def create(http, issue, auth=basic(USER, PASSWORD)):
    body = json.dumps({"issue": issue}).encode()
    return http.post("/issues.json", body=body, headers={"Content-Type": "application/json", **auth})


def test_requests_without_the_account_are_refused_and_keep_nothing(tracker):
    for auth in ({}, basic(USER, "wrong"), basic("other", PASSWORD), {"Authorization": "Basic !!"},
                 {"Authorization": "Bearer " + PASSWORD}):
        r = upload(tracker, b"x", auth)
        assert r.status == 401 and r.headers["WWW-Authenticate"].startswith("Basic")
        assert create(tracker, {"subject": "s"}, auth).status == 401
    listing = tracker.get("/_admin/tracker").json()
    assert listing["uploads"] == [] and listing["issues"] == [] and listing["refused"] == 10


def test_uploads_keep_their_bytes_and_issues_their_body(tracker):
    data = bytes(range(256)) * 10
    r = upload(tracker, data)
    assert r.status == 201
    token = r.json()["upload"]["token"]
    issue = {"subject": "User report", "uploads": [{"token": token, "filename": "a.log.gz",
                                                    "content_type": "application/gzip"}]}
    r = create(tracker, issue)
    assert r.status == 201 and r.json() == {"issue": {"id": "1"}}
    listing = tracker.get("/_admin/tracker").json()
    [kept] = listing["uploads"]
    assert kept["token"] == token and kept["size"] == len(data)
    assert Path(kept["path"]).read_bytes() == data
    [created] = listing["issues"]
    assert json.loads(created["body"]) == {"issue": issue}
    assert Path(created["path"]).read_bytes() == created["body"].encode()


@pytest.mark.parametrize("modes,check", [
    ({"uploads": "error"}, lambda up, _: up.status == 422),
    ({"uploads": "no_token"}, lambda up, _: up.json() == {"upload": {}}),
    ({"uploads": "not_json"}, lambda up, _: up.status == 201 and up.body == b"stored"),
    ({"issues": "error"}, lambda _, issue: issue.status == 500),
    ({"issues": "numeric_id"}, lambda _, issue: issue.json() == {"issue": {"id": 1}}),
    ({"issues": "no_id"}, lambda _, issue: issue.json() == {"issue": {}}),
    ({"issues": "not_json"}, lambda _, issue: issue.body == b"created"),
])
def test_reply_modes(tracker, modes, check):
    assert tracker.post("/_admin/tracker/modes", json_body=modes).status == 200
    up = upload(tracker, b"bytes")
    issue = create(tracker, {"subject": "s", "uploads": []})
    assert check(up, issue)
    # The request itself is kept whatever the reply.
    listing = tracker.get("/_admin/tracker").json()
    assert len(listing["uploads"]) == 1 and len(listing["issues"]) == 1


def test_bad_issue_bodies_and_modes_are_refused(tracker):
    auth = basic(USER, PASSWORD)
    for body in (b"{", b"[]", b'{"issue": 3}', b'{"other": {}}'):
        r = tracker.post("/issues.json", body=body, headers={"Content-Type": "application/json", **auth})
        assert r.status == 422
    assert tracker.post("/_admin/tracker/modes", json_body={"uploads": "sometimes"}).status == 400
    assert tracker.get("/_admin/tracker").json()["issues"] == []


def test_bodies_that_arrive_in_many_pieces_are_kept_whole(tracker):
    # Larger than what the server takes in at once: the body reaches it in
    # pieces, and each request is kept only once all of it has come.
    data = bytes(range(256)) * (32 * 1024)
    r = upload(tracker, data)
    assert r.status == 201
    issue = {"subject": "User report", "description": "x" * (900 * 1024), "uploads": []}
    assert create(tracker, issue).status == 201
    listing = tracker.get("/_admin/tracker").json()
    [kept] = listing["uploads"]
    assert kept["size"] == len(data) and Path(kept["path"]).read_bytes() == data
    [created] = listing["issues"]
    assert json.loads(created["body"]) == {"issue": issue}
