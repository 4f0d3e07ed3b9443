"""Crash-report uploads: the token is checked, reports and fields are stored and listed, the token is not kept."""

import json
from pathlib import Path
from urllib.parse import urlsplit

from support.service import multipart

TOKEN = "6c0a3f7e2b9d41c58e07a1f4d3b6925c7e8f0a1b2c3d4e5f60718293a4b5c6d7"


def crash_http(service):
    parts = urlsplit(service.urls["crash_upload"])
    return service.http(f"{parts.scheme}://{parts.netloc}")


def upload(http, token, report=b"signal: 11\n"):
    parts = [("app_name", None, "text/plain", b"Quorvane"), ("installation_id", None, "text/plain", b"id-1")]
    if token is not None:
        parts.append(("token", None, "text/plain", token.encode()))
    parts.append(("upload_file_minidump", "1-2.dmp", "application/octet-stream", report))
    body, ctype = multipart(parts)
    return http.post("/crash/upload", body=body, headers={"Content-Type": ctype})


def test_upload_needs_the_token_and_is_listed_without_it(service):
    http = crash_http(service)
    for wrong in (None, "", TOKEN[:-1] + "0"):
        assert upload(http, wrong).status == 403
    assert http.get("/_admin/crash/reports").json()["reports"] == []

    r = upload(http, TOKEN)
    assert r.status == 200, r.body
    [record] = http.get("/_admin/crash/reports").json()["reports"]
    assert record["fields"] == {"app_name": "Quorvane", "installation_id": "id-1"}
    stored = Path(record["path"])
    assert stored.read_bytes() == b"signal: 11\n"
    fields = json.loads((stored.parent / "fields.json").read_text())
    assert "token" not in fields and TOKEN not in (stored.parent / "fields.json").read_text()


def test_a_request_without_a_report_part_is_refused(service):
    http = crash_http(service)
    body, ctype = multipart([("token", None, "text/plain", TOKEN.encode())])
    assert http.post("/crash/upload", body=body, headers={"Content-Type": ctype}).status == 400
    assert http.post("/crash/upload", json_body={"token": TOKEN}).status == 400
