import base64
import http.client
import json
import os
import struct
import time
from pathlib import Path

import pytest

from support.service import Service, multipart

USER, PASSWORD = "storage-local", "storage-local-secret"
FIXTURES = Path(__file__).resolve().parent.parent / "fixtures"


def basic(user=USER, password=PASSWORD):
    return {"Authorization": "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()}


def file_object(**changes):
    obj = {"name": "report.bin", "container_sid": "chat-attachments", "lifecycle_action": "delete",
           "lifecycle_ttl": 31536000}
    obj.update(changes)
    return json.dumps(obj, separators=(",", ":")).encode()


def upload(svc, data, obj=None, headers=None):
    body, ctype = multipart([("data", "report.bin", "application/octet-stream", data),
                             ("file_object", None, "application/json; charset=utf-8", obj or file_object())])
    return svc.storage.post("/files", body=body, headers=dict(basic() if headers is None else headers, **{"Content-Type": ctype}))


def stored_files(svc):
    return sorted(p.name for p in (svc.state_dir / "files").iterdir())


def test_70kb_upload_comes_back_byte_identical_in_ranges(service):
    data = os.urandom(70 * 1024)
    r = upload(service, data)
    assert r.status == 200
    sid = r.json()["file_sid"]
    assert r.json()["publish_uri"].startswith(service.urls["storage"] + "/p/")
    path = f"/files/{sid}/data"

    whole = service.storage.get(path, headers=basic())
    assert whole.status == 200 and whole.body == data
    for rng, expected in (("bytes=1000-", data[1000:]), ("bytes=0-99", data[:100]),
                          ("bytes=71679-", data[-1:]), ("bytes=-500", data[-500:])):
        part = service.storage.get(path, headers=dict(basic(), Range=rng))
        assert (part.status, part.body) == (206, expected), rng
    r = service.storage.get(path, headers=dict(basic(), Range="bytes=1000-"))
    assert r.headers["Content-Range"] == f"bytes 1000-{len(data) - 1}/{len(data)}"
    # A resumed download that already holds every byte asks past the end.
    assert service.storage.get(path, headers=dict(basic(), Range=f"bytes={len(data)}-")).status == 416

    published = service.storage.get(r.headers and "/p/" + upload(service, b"pub").json()["publish_uri"].rsplit("/", 1)[1])
    assert published.status == 200 and published.body == b"pub"


@pytest.mark.parametrize("headers", [
    {}, basic(password="wrong"), basic(user="other"), {"Authorization": "Bearer " + PASSWORD},
    {"Authorization": "Basic !!!"}, {"Authorization": "Basic " + base64.b64encode(b"no-colon").decode()},
], ids=["none", "password", "user", "bearer", "not-base64", "no-colon"])
def test_storage_wants_basic_credentials(service, headers):
    r = upload(service, b"x", headers=headers)
    assert r.status == 401 and r.headers["WWW-Authenticate"].startswith("Basic")
    sid = upload(service, b"x").json()["file_sid"]
    assert service.storage.get(f"/files/{sid}/data", headers=headers).status == 401


@pytest.mark.parametrize("obj", [
    file_object(container_sid="elsewhere"),
    file_object(lifecycle_ttl=0),
    file_object(lifecycle_ttl="a year"),
    file_object(lifecycle_ttl=True),
    file_object(name=5),
    b"{not json",
    b"[]",
], ids=["container", "ttl-zero", "ttl-text", "ttl-bool", "name", "not-json", "not-object"])
def test_bad_file_object_is_refused_and_stores_nothing(service, obj):
    before = stored_files(service)
    r = upload(service, b"payload", obj=obj)
    assert r.status == 400 and r.json()["error"] == "invalid_request"
    assert stored_files(service) == before


def test_missing_or_extra_parts_are_refused(service):
    svc = service
    before = stored_files(svc)
    for parts in ([("data", "a", "application/octet-stream", b"x")],
                  [("file_object", None, "application/json", file_object())],
                  [("data", "a", "application/octet-stream", b"x"), ("file_object", None, "application/json",
                                                                     file_object()), ("extra", None, "text/plain", b"")]):
        body, ctype = multipart(parts)
        assert svc.storage.post("/files", body=body, headers=dict(basic(), **{"Content-Type": ctype})).status == 400
    assert svc.storage.post("/files", body=b"x", headers=dict(basic(), **{"Content-Type": "text/plain"})).status == 400
    assert stored_files(svc) == before


def test_default_lifetime_as_text_and_expiry(fresh_service):
    svc = fresh_service
    sid = upload(svc, b"short-lived", obj=file_object(lifecycle_ttl="2592000")).json()["file_sid"]
    kept = upload(svc, b"kept", obj=file_object(lifecycle_action="keep")).json()["file_sid"]
    svc.set_clock(2592000)
    assert svc.storage.get(f"/files/{sid}/data", headers=basic()).status == 404
    assert svc.storage.get(f"/files/{kept}/data", headers=basic()).body == b"kept"
    assert not any(n.startswith(sid) for n in stored_files(svc))


def test_unknown_file_and_upload_size_limit(tmp_path):
    svc = Service(tmp_path / "state", ["--max-file-size", "1000"])
    try:
        assert svc.storage.get("/files/0123/data", headers=basic()).status == 404
        assert upload(svc, b"x" * 1000).status == 200
        before = stored_files(svc)
        assert upload(svc, b"x" * 1001).status == 413
        assert stored_files(svc) == before
    finally:
        assert svc.stop() == 0


def test_stored_files_survive_a_restart(tmp_path):
    svc = Service(tmp_path / "state")
    sid = upload(svc, b"persistent").json()["file_sid"]
    svc.stop()
    svc = Service(tmp_path / "state")
    try:
        assert svc.storage.get(f"/files/{sid}/data", headers=basic()).body == b"persistent"
        # Fixture files are not added twice.
        fixtures = json.loads((FIXTURES / "storage.json").read_text("utf-8"))["files"]
        assert len([n for n in stored_files(svc) if n.endswith(".bin")]) == len(fixtures) + 1
    finally:
        svc.stop()


def test_upload_faults_shape_the_reply_once(service):
    service.fault(service.storage, path="/files", fault="no_file_sid")
    r = upload(service, b"one")
    assert r.status == 200 and "file_sid" not in r.json() and "publish_uri" in r.json()
    service.fault(service.storage, path="/files", fault="nested_file_sid")
    r = upload(service, b"two")
    assert r.status == 200 and "file_sid" not in r.json() and r.json()["file"]["file_sid"]
    assert "file_sid" in upload(service, b"three").json()


def test_range_ignored_answers_the_whole_file_once(service):
    data = os.urandom(5000)
    path = f"/files/{upload(service, data).json()['file_sid']}/data"
    service.fault(service.storage, path=path, fault="range_ignored")
    r = service.storage.get(path, headers=dict(basic(), Range="bytes=1000-"))
    assert (r.status, r.body) == (200, data)
    r = service.storage.get(path, headers=dict(basic(), Range="bytes=1000-"))
    assert (r.status, r.body) == (206, data[1000:])


@pytest.mark.parametrize("rng,start", [(None, 0), ("bytes=1000-", 1000)], ids=["whole", "range"])
def test_drop_after_announces_everything_and_closes_early(service, rng, start):
    data = os.urandom(5000)
    path = f"/files/{upload(service, data).json()['file_sid']}/data"
    service.fault(service.storage, path=path, fault="drop_after", bytes=300)
    conn = http.client.HTTPConnection(service.urls["storage"].split("//", 1)[1])
    headers = dict(basic(), **({"Range": rng} if rng else {}))
    conn.request("GET", path, headers=headers)
    r = conn.getresponse()
    assert r.status == (206 if rng else 200)
    assert int(r.headers["Content-Length"]) == len(data) - start
    with pytest.raises(http.client.IncompleteRead) as cut:
        r.read()
    assert cut.value.partial == data[start:start + 300]
    conn.close()
    # Used up: the next download is whole.
    assert service.storage.get(path, headers=basic()).body == data


def test_slow_moves_a_file_at_the_rate_asked_and_keeps_its_bytes(service):
    data = os.urandom(200 * 1024)
    # An upload at 400 KiB a second takes about half a second, a download the same.
    service.fault(service.storage, path="/files", fault="slow", bytes=400 * 1024)
    began = time.monotonic()
    r = upload(service, data)
    assert r.status == 200 and time.monotonic() - began >= 0.4
    path = f"/files/{r.json()['file_sid']}/data"
    service.fault(service.storage, path=path, fault="slow", bytes=400 * 1024, count=2)
    began = time.monotonic()
    assert service.storage.get(path, headers=basic()).body == data
    assert time.monotonic() - began >= 0.4
    part = service.storage.get(path, headers=dict(basic(), Range="bytes=1000-"))
    assert (part.status, part.body) == (206, data[1000:])


def test_drop_after_wants_a_byte_count(service):
    r = service.storage.post("/_admin/faults", json_body={"path": "/files/x/data", "fault": "drop_after",
                                                          "bytes": -1})
    assert r.status == 400


# The attachments the chat tests name by their fixed ids: a picture of each format, a picture whose header
# claims 20,000 x 20,000, programs the client refuses to open, and an entry over the 300 MiB download cap.
@pytest.mark.parametrize("file_id,magic,width_height", [
    ("fixture-photo-jpg", b"\xff\xd8\xff", None),
    ("fixture-picture-png", b"\x89PNG\r\n\x1a\n", (12, 9)),
    ("fixture-picture-webp", b"RIFF", None),
    ("fixture-picture-gif", b"GIF8", None),
    ("fixture-picture-tiff", b"II*\x00", None),
    ("fixture-picture-bmp", b"BM", None),
    ("fixture-huge-png", b"\x89PNG\r\n\x1a\n", (20000, 20000)),
    ("fixture-setup-exe", b"MZ", None),
    ("fixture-run-desktop", b"[Desktop Entry]", None),
])
def test_fixture_attachments_are_served_under_their_ids(service, file_id, magic, width_height):
    r = service.storage.get(f"/files/{file_id}/data", headers=basic())
    assert r.status == 200 and r.body.startswith(magic)
    if width_height:
        assert struct.unpack(">II", r.body[16:24]) == width_height
    # Ranges work on fixtures as on uploads.
    r = service.storage.get(f"/files/{file_id}/data", headers=dict(basic(), Range="bytes=1-"))
    assert r.status == 206 and r.body[:len(magic) - 1] == magic[1:]


def test_the_oversized_entry_claims_over_300_mib_without_taking_the_space(service):
    over = 314572800 + 1
    conn = http.client.HTTPConnection(service.urls["storage"].split("//", 1)[1])
    conn.request("GET", "/files/fixture-oversized/data", headers=basic())
    r = conn.getresponse()
    assert r.status == 200 and int(r.headers["Content-Length"]) == over
    assert r.read(4096) == bytes(4096)
    conn.close()
    r = service.storage.get("/files/fixture-oversized/data", headers=dict(basic(), Range=f"bytes={over - 3}-"))
    assert (r.status, r.body) == (206, bytes(3))
    stored = service.state_dir / "files" / "fixture-oversized.bin"
    assert stored.stat().st_size == over and stored.stat().st_blocks * 512 < 1024 * 1024
