import http.client
import random
import sqlite3
import time

import pytest

from support.service import Service
from support.phone import SUB, connect, hello_frame, mutated, state, welcomed


def lists(service, sub=SUB):
    r = service.web.get("/_admin/phone/lists", params={"sub": sub})
    assert r.status == 200, r.body
    return r.json()


def change(service, **body):
    r = service.web.post("/_admin/phone/lists", json_body=body)
    assert r.status == 200, r.body
    return r.json()


def registered(service, sub=SUB, token="ws-demo-token"):
    c = connect(service)
    c.send_frame(hello_frame(sub, token))
    (welcome,) = c.commands(1)
    assert welcome.tag == "welcome"
    return c


def ids(rows):
    return [r["id"] for r in rows]


def test_loads_give_the_seed_newest_first_and_history_pages_by_mtime(service):
    c = registered(service)
    c.send_frame('<vmail-load limit="50" /><rec-load limit="50" /><history-load from="0" limit="50" />')
    vm, vml_end, rec, rec_end, *calls, end = c.commands(10)
    assert (vm.tag, vm.get("id"), vm.get("new"), vml_end.tag, vml_end.get("count")) == (
        "voice-mail", "vm-1", "yes", "vml-end", "1")
    assert vm.get("transcriptURL").endswith("/phone/media/vm-1.txt") and vm.get("url").endswith("/phone/media/vm-1.wav")
    assert (rec.tag, rec.get("id"), rec_end.tag) == ("recording", "rec-1", "rec-list-end")
    assert rec.get("url").endswith("/phone/media/rec-1")
    assert [h.get("id") for h in calls] == ["9001", "9002", "9003", "9004", "9005"]
    assert [(h.get("dir"), h.get("status"), h.get("new")) for h in calls[:2]] == [("in", "3", "yes")] * 2
    assert calls[4].get("startTime") == "1628672399" and calls[4].get("new") == "yes"
    assert (end.get("count"), end.get("lastMTime")) == ("5", calls[4].get("mtime"))

    # A page from an mtime: the rows below it, then the status of that page.
    c.send_frame(f'<history-load from="{calls[2].get("mtime")}" limit="1" />')
    page, status = c.commands(2)
    assert (page.get("id"), status.get("count"), status.get("lastMTime")) == ("9004", "1", page.get("mtime"))
    c.send_frame(f'<history-load from="{calls[4].get("mtime")}" limit="5" />')
    (empty,) = c.commands(1)
    assert (empty.tag, empty.get("count")) == ("history-load-status", "0")


def test_changes_are_stored_then_echoed_to_every_session_of_the_account(service):
    a, b = registered(service), registered(service)
    a.send_frame('<chi-mark-old callId="9001" /><vm-mark-old id="vm-1" /><chi-delete callId="9002" />'
                 '<rec-delete id="rec-1" />')
    for c in (a, b):
        assert [(x.tag, x.get("callId") or x.get("id")) for x in c.commands(4)] == [
            ("chi-mark-old", "9001"), ("vm-mark-old", "vm-1"), ("chi-delete", "9002"), ("rec-delete", "rec-1")]
    now = lists(service)
    assert ids(now["history"]) == [9001, 9003, 9004, 9005] and now["history"][0]["new"] == 0
    assert now["recordings"] == []
    # Repeats and unknown ids change nothing and echo nothing: the next echo is the clear.
    a.send_frame('<chi-mark-old callId="9001" /><chi-delete callId="424242" /><vm-delete id="nope" />'
                 f'<chi-clear mtime="{now["history"][1]["mtime"]}" />')
    for c in (a, b):
        (clear,) = c.commands(1)
        assert (clear.tag, clear.get("mtime")) == ("chi-clear", str(now["history"][1]["mtime"]))
    assert ids(lists(service)["history"]) == [9001]


def test_delete_all_echoes_one_delete_per_item(service):
    change(service, action="add", kind="vmail", item={"id": "vm-2", "callTime": 1700000900, "caller": "1555"})
    a = registered(service)
    a.send_frame("<vm-delete-all /><rec-delete-all />")
    assert [(x.tag, x.get("id")) for x in a.commands(3)] == [
        ("vm-delete", "vm-2"), ("vm-delete", "vm-1"), ("rec-delete", "rec-1")]
    assert lists(service)["voicemails"] == []


def test_another_accounts_ids_change_nothing(service):
    before = lists(service)
    other = connect(service)
    other.send_frame(hello_frame("1002", "ws-second-token"))
    (welcome,) = other.commands(1)
    assert welcome.tag == "welcome"
    other.send_frame('<chi-delete callId="9001" /><chi-clear mtime="99999999999999" /><vm-delete-all />'
                     '<rec-delete id="rec-1" /><history-load from="0" limit="50" />')
    (end,) = other.commands(1)
    assert (end.tag, end.get("count")) == ("history-load-status", "0")
    assert lists(service) == before


def test_live_admin_changes_and_finished_calls_become_rows(service):
    c = registered(service)
    change(service, action="add", kind="call", item={"id": 777, "remote": "15550188", "new": True})
    (added,) = c.commands(1)
    assert (added.tag, added.get("id"), added.get("new")) == ("history-item", "777", "yes")
    assert change(service, action="remove", kind="call", id="9003") == {"removed": 1}
    assert change(service, action="raise", id=9005) == {"raised": True}
    (raised,) = c.commands(1)
    assert raised.get("id") == "9005" and int(raised.get("mtime")) > int(added.get("mtime"))
    assert ids(lists(service)["history"]) == [9005, 777, 9001, 9002, 9004]

    # A call rung and given up while ringing: a missed incoming call, new.
    r = service.web.post("/_admin/phone/call", json_body={"action": "ring", "from": "15550199"})
    call_id = r.json()["id"]
    service.web.post("/_admin/phone/call", json_body={"action": "finish", "id": call_id})
    cmds = c.commands(3)
    assert [x.tag for x in cmds] == ["call", "call", "history-item"]
    row = cmds[2]
    assert (row.get("id"), row.get("dir"), row.get("status"), row.get("new")) == (call_id, "in", "3", "yes")
    assert lists(service)["history"][0]["id"] == int(call_id)

    # One the user declines while it rings: no missed call, and nothing new.
    r = service.web.post("/_admin/phone/call", json_body={"action": "ring", "from": "15550199"})
    call_id = r.json()["id"]
    c.commands(1)
    c.send_frame(f'<drop-call phone="1" id="{call_id}" />')
    row = [x for x in c.commands(2) if x.tag == "history-item"][0]
    assert (row.get("id"), row.get("dir"), row.get("status"), row.get("new")) == (call_id, "in", "6", "no")


def test_admin_lists_refuses_bad_bodies(service):
    for body in ({"action": "seed", "count": 0}, {"action": "add", "kind": "call", "item": {}},
                 {"action": "remove", "kind": "x"}, {"action": "raise", "id": "x"}, {"action": "nope"},
                 {"action": "seed", "count": 1, "sub": "9999"}):
        r = service.web.post("/_admin/phone/lists", json_body=body)
        assert r.status == 400, body
    change(service, action="seed", count=3)
    assert len(lists(service)["history"]) == 8


def test_lists_survive_a_restart(tmp_path):
    svc = Service(tmp_path / "state")
    try:
        c = registered(svc)
        c.send_frame('<chi-delete callId="9001" /><vm-mark-old id="vm-1" />')
        assert len(c.commands(2)) == 2
    finally:
        assert svc.stop() == 0
    with sqlite3.connect(tmp_path / "state" / "chat.sqlite") as db:
        assert db.execute("SELECT value FROM phone_meta WHERE name = 'schema_version'").fetchone() == (1,)
    svc = Service(tmp_path / "state")
    try:
        now = lists(svc)
        assert 9001 not in ids(now["history"]) and len(now["history"]) == 4
        c = registered(svc)
        c.send_frame('<vmail-load limit="50" />')
        vm, _ = c.commands(2)
        assert vm.get("new") == "no"
    finally:
        assert svc.stop() == 0


def test_mutated_list_commands_change_no_row(service):
    rng = random.Random(93)
    before = lists(service)
    good = ('<frame id="2" ack="1"><history-load from="0" limit="2" /><vmail-load limit="1" />'
            '<chi-clear mtime="5" /><vm-delete id="zz" /><chi-mark-old callId="1" /></frame>')
    for _ in range(40):
        c, _ = welcomed(service)
        c.send_raw(1, mutated(good, rng, b'<>/"= &x1-', [b"<!DOCTYPE a>", b"\xff", b'"', b"99999999999999999999999"]))
        c.close()
    welcomed(service)
    assert lists(service) == before


def test_media_files_are_served_by_safe_name_only(tmp_path):
    import wave
    media = tmp_path / "media"
    media.mkdir()
    with wave.open(str(media / "vm-1.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(b"\0\1" * 8000)
    (media / "rec-1.mp3").write_bytes(b"ID3\4\0\0\0\0\0\0")
    (tmp_path / "secret.txt").write_text("no")
    svc = Service(tmp_path / "state", ["--phone-media", str(media)])
    try:
        r = svc.web.get("/phone/media/vm-1.wav")
        assert r.status == 200 and r.headers["Content-Type"] == "audio/wav" and r.body[:4] == b"RIFF"
        # The recording's url lacks ".mp3": the client adds it.
        c = registered(svc)
        c.send_frame('<rec-load limit="50" />')
        rec, _ = c.commands(2)
        path = rec.get("url").split("/", 3)[3]
        r = svc.web.get("/" + path + ".mp3")
        assert r.status == 200 and r.headers["Content-Type"] == "audio/mpeg"
        for bad in ("..%2Fsecret.txt", "%2E%2E", ".hidden", "missing.wav"):
            assert svc.web.get("/phone/media/" + bad).status == 404, bad

        # Faults of a media download: a late reply is whole, a 404 has no file, a cut-off one ends short.
        whole = svc.web.get("/phone/media/vm-1.wav").body
        svc.fault(svc.web, path="/phone/media/vm-1.wav", fault="delay", delay_ms=300)
        started = time.monotonic()
        assert svc.web.get("/phone/media/vm-1.wav").body == whole and time.monotonic() - started >= 0.3
        svc.fault(svc.web, path="/phone/media/vm-1.wav", fault="status", status=404)
        assert svc.web.get("/phone/media/vm-1.wav").status == 404
        svc.fault(svc.web, path="/phone/media/vm-1.wav", fault="drop_after", bytes=100)
        conn = http.client.HTTPConnection(svc.urls["web_api"].split("//", 1)[1].rstrip("/"), timeout=10)
        conn.request("GET", "/phone/media/vm-1.wav")
        r = conn.getresponse()
        assert r.status == 200 and int(r.headers["Content-Length"]) == len(whole)
        with pytest.raises(http.client.IncompleteRead) as cut:
            r.read()
        assert cut.value.partial == whole[:100]
        conn.close()
        assert svc.web.get("/phone/media/vm-1.wav").body == whole
    finally:
        assert svc.stop() == 0


def test_the_media_made_by_the_build_are_speech_and_mp3(tmp_path):
    """The voicemail the seed names is a WAV of speech, the recording an MP3 (the build makes both)."""
    import array
    import io
    import os
    import wave

    import pytest
    media = os.environ.get("QRV_PHONE_MEDIA")
    if not media:
        pytest.skip("QRV_PHONE_MEDIA names the build's media folder (set by CTest)")
    svc = Service(tmp_path / "state", ["--phone-media", media])
    try:
        c = registered(svc)
        c.send_frame('<vmail-load limit="50" /><rec-load limit="50" />')
        vm, _, rec, _ = c.commands(4)
        r = svc.web.get("/" + vm.get("url").split("/", 3)[3])
        assert r.status == 200 and r.headers["Content-Type"] == "audio/wav"
        with wave.open(io.BytesIO(r.body)) as w:
            assert w.getsampwidth() == 2 and w.getnchannels() == 1
            seconds = w.getnframes() / w.getframerate()
            samples = array.array("h", w.readframes(w.getnframes()))
        assert seconds > 0.5
        # Speech, not silence: a good share of the samples is clearly above the noise floor.
        loud = sum(1 for s in samples if abs(s) > 1000)
        assert loud > len(samples) // 20, (loud, len(samples))
        transcript = svc.web.get("/" + vm.get("transcriptURL").split("/", 3)[3])
        assert transcript.status == 200 and b"Vera" in transcript.body

        r = svc.web.get("/" + rec.get("url").split("/", 3)[3] + ".mp3")
        assert r.status == 200 and r.headers["Content-Type"] == "audio/mpeg"
        body = r.body
        # An MPEG audio frame header (11 set sync bits) at the start, or after an ID3 tag.
        assert body[:3] == b"ID3" or (body[0] == 0xFF and body[1] & 0xE0 == 0xE0), body[:4]
        assert len(body) > 4000
    finally:
        assert svc.stop() == 0
