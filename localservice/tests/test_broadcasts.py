"""Broadcasts: the storage's conversion of uploaded broadcast resources, the storage quota, the recordings
the storage lists, and the conference bridge's presentation and recording players."""

import base64
import struct

import pytest

from support.conference import OPEN, Caller, admin
from support.service import multipart

PDF3 = (b"%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n2 0 obj <</Type /Pages /Count 3>> endobj\n"
        b"3 0 obj <</Type /Page>> endobj\n4 0 obj <</Type/Page>> endobj\n5 0 obj <</Type /Page >> endobj\n%%EOF\n")


def wav(seconds, rate=8000):
    data = b"\0\0" * rate * seconds
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate,
            rate * 2, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)


def upload(svc, token, name, data, resource_type="broadcast_resource"):
    body, ctype = multipart([("data", name, "application/octet-stream", data)])
    r = svc.web.post("/api/v4/storage/upload?resource_type=" + resource_type + "&filename=" + name, body=body,
                     headers={"Content-Type": ctype}, token=token)
    assert r.status == 200, r.body
    return r.json()


def poll(svc, token, fid):
    return svc.web.get("/api/v4/storage/files/" + fid, token=token).json()["file"]


def test_uploads_convert_a_step_per_poll_and_find_pages_durations_and_bad_files(fresh_service):
    svc = fresh_service
    token = svc.token()
    assert svc.web.post("/_admin/storage/conversion", json_body={"step": 0}).status == 400
    assert svc.web.post("/_admin/storage/conversion", json_body={"step": 50}).json() == {"step": 50}
    deck = upload(svc, token, "deck.pdf", PDF3)["file"]
    assert (deck["conversion_progress"], deck["pages"], deck["conversion_error"]) == (0, [], False)
    assert deck["media"]["document"]
    half = poll(svc, token, deck["id"])
    assert (half["conversion_progress"], half["pages"]) == (50, [])
    done = poll(svc, token, deck["id"])
    assert done["conversion_progress"] == 100 and not done["conversion_error"]
    assert [p["idx"] for p in done["pages"]] == [1, 2, 3] and done["duration"] == 3
    for page in done["pages"]:
        assert page["image_url"].startswith(deck["url"]) and page["thumbnail_url"] and page["image_url_internal"]
    # The converted deck is shown by its first page's thumbnail, which the storage serves (before the
    # conversion there is none); a page past the deck's is not there.
    assert half["thumbnail_url"] == "" and done["thumbnail_url"] == done["pages"][0]["thumbnail_url"]
    base = svc.urls["storage"]
    for url, width, height in [(done["thumbnail_url"], 160, 90), (done["pages"][2]["image_url"], 640, 360)]:
        picture = svc.storage.get(url[len(base):])
        assert picture.status == 200 and picture.body[:8] == b"\x89PNG\r\n\x1a\n", url
        assert struct.unpack(">II", picture.body[16:24]) == (width, height), url
    assert svc.storage.get(done["pages"][0]["image_url"][len(base):].replace("/1.png", "/4.png")).status == 404
    assert poll(svc, token, deck["id"])["conversion_progress"] == 100  # it stays done

    cases = [("notes.pdf", b"hello, not a pdf", True, 0), ("tone.wav", wav(7), False, 7),
             ("clip.mp4", b"\0" * 64, False, 60), ("empty.mp3", b"", True, 0)]
    for name, data, failed, duration in cases:
        fid = upload(svc, token, name, data)["file"]["id"]
        poll(svc, token, fid)
        final = poll(svc, token, fid)
        assert (final["conversion_error"], final["duration"]) == (failed, duration), name
        assert final["pages"] == [], name
    # The list shows the same state; other resource types convert nothing.
    doc = upload(svc, token, "plain.txt", b"x", resource_type="document")["file"]
    assert doc["conversion_progress"] == 100


def test_sizes_are_megabytes_and_a_full_account_answers_retcode_6(fresh_service):
    svc = fresh_service
    token = svc.token()
    sub = svc.web.get("/api/v4/subscription", token=token).json()["subscription"]
    assert (sub["current_storage_size"], sub["max_storage_size"]) == ("0", "10240")
    upload(svc, token, "big.mp4", b"\1" * ((1 << 20) + 1))
    sub = svc.web.get("/api/v4/subscription", token=token).json()["subscription"]
    assert sub["current_storage_size"] == "2"  # whole megabytes, rounded up
    email = "demo@quorvane.test"
    assert svc.web.post("/_admin/storage/quota", json_body={"email": email, "max_storage_size": "2"}).status == 200
    full = upload(svc, token, "more.mp4", b"\1" * (1 << 20))
    assert full["retcode"] == 6
    listed = svc.web.get("/api/v4/storage/files", params={"resource_type": "broadcast_resource"}, token=token).json()
    assert [f["name"] for f in listed["files"]] == ["big.mp4"]
    assert svc.web.post("/_admin/storage/quota", json_body={"email": email, "max_storage_size": "x"}).status == 400


def test_recordings_are_listed_with_their_address_and_password(service):
    token = service.token()
    listed = service.web.get("/api/v4/storage/files", params={"resource_type": "conference_recording"},
                             token=token).json()
    (rec,) = [f for f in listed["files"] if f["id"] == "9001"]
    assert rec["resource_type"] == "conference_recording"
    assert rec["url"] == "https://recordings.quorvane.test/r-9001" and rec["password"] == "weekly-9001"
    assert rec["duration"] == 120 and rec["media"]["audio"]
    # The recording record itself keeps the password to the storage's listing.
    detail = service.web.get("/api/v4/recordings/r-9001", token=token).json()["recording"]
    assert "password" not in detail


@pytest.fixture
def pair(service):
    a = Caller(service, f"{OPEN[0]}_en", name="Dana Demo", token="ws-demo-token", email="demo@quorvane.test")
    a.join()
    a.rt()
    h = Caller(service, f"{OPEN[0]}_{OPEN[1]}_{OPEN[2]}_en", name="Hana Host")
    h.join()
    h.rt()
    a.rt()
    yield a, h
    admin(service, "broadcast_clock", hold=False)
    a.close()
    h.close()
    service.web.post("/_admin/sipgw/reset", json_body={})
    service.web.delete("/_admin/bridge/legs")


def ask(sender, other, line):
    """Sends one command; answers (the sender's lines after RESPONSE, the other leg's lines)."""
    sender.send_rt(line)
    answer, *after = sender.rt()
    assert answer[0] == "RESPONSE" and answer[2] == "0", (line, answer)
    heard = other.rt() if after else []
    assert heard == after, line
    return after


def test_presentations_reach_every_leg_and_an_unknown_address_fails(service, pair):
    a, h = pair
    token = service.token()
    service.web.post("/_admin/storage/conversion", json_body={"step": 100})
    deck = upload(service, token, "deck.pdf", PDF3)["file"]
    deck = poll(service, token, deck["id"])
    url = deck["url"] + "?id=" + deck["id"]
    assert ask(a, h, "PP_OPEN 4 " + url) == [["NOTIFY-PP_OWNER", str(a.leg)], ["NOTIFY-PP_CREATED", url],
                                            ["NOTIFY-PP_READY"]]
    page = deck["pages"][1]["image_url_internal"]
    assert ask(a, h, "PP_SHOW 5 " + page) == [["NOTIFY-PP_SHOW", page]]
    assert ask(a, h, "PP_STOP 6") == [["NOTIFY-PP_STOPPED"]]
    assert ask(a, h, "PP_OPEN 7 " + deck["url"] + "?id=nothing") == [["NOTIFY-PP_FAILED", "PP_OPEN"]]
    a.send_rt("PP_SHOW 8 " + page)  # nothing is open
    assert a.rt() == [["RESPONSE", "8", "1"]]
    h.silent()


def test_a_recording_plays_on_the_bridge_clock(service, pair):
    a, h = pair
    admin(service, "broadcast_clock", hold=True)
    pswd = base64.b64encode(b"weekly-9001").decode()
    audio = f"http://recordings.quorvane.test/r-9001.g722?pswd={pswd}&id=9001"
    assert ask(a, h, f"RP_OPEN 4 {audio}") == [["NOTIFY-RP_OWNER", str(a.leg)],
                                              ["NOTIFY-RP_CREATED", audio, "-"], ["NOTIFY-RP_READY", "0", "120"]]
    ask(a, h, "RP_PLAY 5")
    admin(service, "broadcast_clock", advance=2)
    for leg in (a, h):
        assert leg.rt() == [["NOTIFY-RP_PROGRESS", "1"], ["NOTIFY-RP_PROGRESS", "2"]]
    ask(a, h, "RP_PAUSE 6")
    state = admin(service, "broadcast_clock", advance=3)
    assert state["players"][0]["position"] == 2 and not state["players"][0]["playing"]
    a.silent()
    h.silent()
    assert ask(a, h, "RP_SEEK 7 119") == [["NOTIFY-RP_PROGRESS", "119"]]
    ask(a, h, "RP_PLAY 8")
    admin(service, "broadcast_clock", advance=5)
    for leg in (a, h):
        assert leg.rt() == [["NOTIFY-RP_PROGRESS", "120"], ["NOTIFY-RP_FINISHED"]]
    assert ask(a, h, "RP_STOP 9") == [["NOTIFY-RP_STOPPED"]]
    wrong = base64.b64encode(b"guess").decode()
    assert ask(h, a, f"RP_OPEN 10 http://recordings.quorvane.test/r-9001.g722?pswd={wrong}&id=9001 ") == [
        ["NOTIFY-RP_FAILED"]]
    a.send_rt("RP_PLAY 11")
    assert a.rt() == [["RESPONSE", "11", "1"]]


def test_uploads_can_be_slowed_to_a_rate_and_sped_up_again(fresh_service):
    import time
    svc = fresh_service
    token = svc.token()
    for bad in (-1, "fast", True, None):
        assert svc.web.post("/_admin/storage/upload_rate", json_body={"bytes_per_second": bad}).status == 400
    assert svc.web.post("/_admin/storage/upload_rate",
                        json_body={"bytes_per_second": 200_000}).json() == {"bytes_per_second": 200_000}
    started = time.monotonic()
    slow = upload(svc, token, "slow.pdf", PDF3 + b"\0" * 300_000)["file"]
    assert time.monotonic() - started >= 1.0
    assert slow["size"] == len(PDF3) + 300_000
    svc.web.post("/_admin/storage/upload_rate", json_body={"bytes_per_second": 0})
    started = time.monotonic()
    upload(svc, token, "fast.pdf", PDF3 + b"\0" * 300_000)
    assert time.monotonic() - started < 1.0
