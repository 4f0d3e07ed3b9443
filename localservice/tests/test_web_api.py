import json
import time
import urllib.parse

import pytest

from support.service import DEMO, SECOND, multipart, sha256_hex


def test_subscription_update_merges_and_refuses_bad_changes(fresh_service):
    svc = fresh_service
    token = svc.token()
    r = svc.web.patch("/api/v4/subscription", json_body={"audio_attrs": {"chat": "off"}}, token=token)
    sub = r.json()["subscription"]
    assert r.status == 200 and sub["audio_attrs"]["chat"] == "off"
    assert sub["audio_attrs"]["display_al"] == "on"
    r = svc.web.patch("/api/v4/subscription", token=token,
                      json_body={"resource_password": "", "resource_password_scope": []})
    assert r.status == 200
    for bad in ({"id": "7"}, {"audio_attrs": "off"}, {"audio_attrs": {"chat": True}},
                {"resource_password_scope": "meeting"}, {"first_name": 3}):
        assert svc.web.patch("/api/v4/subscription", json_body=bad, token=token).status == 400, bad
    for raw in (b"", b"not json", b"[1]", b"{" * 300000):
        r = svc.web.patch("/api/v4/subscription", body=raw, token=token,
                          headers={"Content-Type": "application/json"})
        assert r.status == 400
    assert svc.web.get("/api/v4/subscription", token=token).json()["subscription"]["first_name"] == "Dana"


def test_subscription_by_dial_in_number_and_meeting_url_reveal_no_credentials(service):
    r = service.web.get("/api/v4/dial_in_number/12125550143/subscription", params={"access_code": "4471290"})
    assert r.status == 200
    sub = r.json()["subscription"]
    assert sub["id"] == "1001"
    assert not {"access_code", "subscriber_pin", "ws_token", "resource_password", "email"} & sub.keys()
    r = service.web.get("/api/v4/dial_in_number/12125550143/subscription", params={"access_code": "1"})
    assert r.status == 200 and r.json()["retcode"] == 1
    url = urllib.parse.quote("meet.quorvane.test/sam.second", safe="")
    r = service.web.get(f"/api/v4/meeting_url/{url}/subscription")
    assert r.status == 200 and r.json()["subscription"]["id"] == "1002"
    r = service.web.get("/api/v4/meeting_url/nowhere/subscription")
    assert r.status == 200 and r.json()["retcode"] == 1 and "subscription" not in r.json()
    # The invitation's access code is the meeting's numeric id; digits that are none stay unknown.
    r = service.web.get("/api/v4/meeting_url/4471290/subscription")
    assert r.status == 200 and r.json()["subscription"]["meeting_url"] == "meet.quorvane.test/dana.demo"
    r = service.web.get("/api/v4/meeting_url/4471291/subscription")
    assert r.status == 200 and r.json()["retcode"] == 1 and "subscription" not in r.json()
    assert service.web.get("/api/v4/meeting_url/nowhere/wall/").status == 404


def test_protected_meeting_wants_the_password_digest(service):
    url = urllib.parse.quote("meet.quorvane.test/sam.second", safe="")
    path = f"/api/v4/meeting_url/{url}/invites/email_template"
    assert service.web.get(path, params={"locale": "de"}).status == 403
    r = service.web.get(path, params={"resource_signature": sha256_hex("room-secret")})
    assert r.status == 200 and "meet.quorvane.test/sam.second" in r.json()["email_template"]

    check = f"/api/v4/meeting_url/{url}/check_password"
    ok = service.web.post(check, form={"resource_signature": sha256_hex("room-secret"), "resource": "meeting"})
    wrong = service.web.post(check, form={"resource_signature": sha256_hex("guess"), "resource": "meeting"})
    assert (ok.status, ok.json()["error"]) == (200, "")
    assert (wrong.status, wrong.json()["error"]) == (200, "invalid_password")


def test_wall_forms(service):
    url = urllib.parse.quote("meet.quorvane.test/sam.second", safe="")
    assert service.web.get("/api/v4/subscriptions/1002/wall/").status == 403
    r = service.web.get(f"/api/v4/meeting_url/{url}/wall/", params={"resource_signature": sha256_hex("wall-secret")})
    assert r.status == 200 and "password" not in r.json()["wall"]
    assert service.web.get("/api/v4/subscriptions/1001/wall/").json()["wall"]["title"] == "Dana's room"


def test_account_reference_data(service):
    token = service.token()
    raw = service.web.get("/api/v4/subscription/rates", token=token).body.decode()
    # Fees travel as JSON numbers with a fraction, as the rate reader demands.
    assert '"recurrent_fee": 14.99' in raw and '"price_per_unit": 0.0' in raw
    enabled = service.web.get("/api/v4/subscription/rates/enabled", token=token).json()["rates"]
    assert [r["id"] for r in enabled] == [1, 3]
    avatars = service.web.post("/api/v4/subscriptions/avatars",
                               json_body={"subscription_ids": ["1001", "404"],
                                          "meeting_urls": ["meet.quorvane.test/sam.second"]}).json()
    assert [a["id"] for a in avatars["subscriptions"]] == ["1001", "1002"]
    avatar = service.storage.get(avatars["subscriptions"][0]["avatar"][len(service.urls["storage"]):])
    assert avatar.status == 200 and avatar.body.startswith(b"\x89PNG")
    assert service.web.post("/api/v4/subscriptions/avatars", json_body={"subscription_ids": "1001"}).status == 400
    assert service.web.get("/api/v4/country_code").json() == {"country_code": "us"}
    assert len(service.web.get("/api/v4/time_zones").json()["time_zones"]) == 2
    assert service.web.get("/api/v4/time_zones/30").json()["time_zone"]["name"] == "Europe/Berlin"
    assert service.web.get("/api/v4/time_zones/7").status == 404
    assert service.web.get("/api/v4/equipment/").json()["equipment"]["sbc_url"]
    assert service.web.get("/api/v4/phone_numbers/n1/equipment").status == 200
    countries = service.web.get("/api/v4/softphone_countries", token=token).json()
    assert countries["domestic"][0]["country"]["id"] == 840


def test_conferences_recordings_and_polls(service):
    token = service.token()
    r = service.web.get("/api/v4/conferences/", params={"access_token": token, "offset": 0, "limit": 10,
                                                        "has_recordings": "1"})
    assert [c["id"] for c in r.json()["conferences"]] == ["c-7001"]
    r = service.web.get("/api/v4/conferences/", params={"access_token": token, "offset": 1, "limit": 1})
    assert [c["id"] for c in r.json()["conferences"]] == ["c-7002"] and r.json()["meta"]["total"] == 2
    assert service.web.get("/api/v4/conferences/c-7001", token=token).status == 200
    # Another account's conference and recording stay hidden.
    assert service.web.get("/api/v4/conferences/c-7003", token=token).status == 404
    assert service.web.get("/api/v4/recordings/r-9001", token=service.token(SECOND)).status == 404
    rec = service.web.get("/api/v4/recordings/r-9001", token=token).json()["recording"]
    assert rec["recording_url"] and rec["resource_password_required"] is False
    poll = {"thumb": "up", "issue_audio_not_hear_me": False}
    assert service.web.post("/api/v4/conferences/c-7001/calls/1/user_polls", json_body=poll).status == 201
    assert service.web.post("/api/v4/conferences/c-7001/calls/1/user_polls", json_body={"thumb": 1}).status == 400
    # The client names the call by numbers; the raw body is kept as it came.
    assert service.web.post("/api/v4/conferences/123/calls/456/user_polls", json_body={"thumb": "down"}).status == 201
    polls = service.web.get("/_admin/user_polls").json()["polls"]
    assert [(p["conference"], p["call"]) for p in polls] == [("c-7001", "1"), ("123", "456")]
    assert json.loads(polls[0]["body"]) == poll and polls[1]["content_type"].startswith("application/json")
    assert service.web.get("/api/v4/votes", params={"score": 4}).status == 200
    assert service.web.get("/api/v4/votes", params={"score": 9}).status == 400


def test_invitations_and_short_links(service):
    token = service.token()
    text = service.web.get("/api/v4/invites/email_template", params={"locale": "en"}, token=token).json()
    assert "4471290" in text["email_template"] and "<a href=" in text["email_template_html"]
    r = service.web.post("/api/v4/invites", form={"emails": "a@x.test, broken, Refused@quorvane.test, b@x.test",
                                                  "start_time": "1"},
                         token=token)
    assert r.json() == {"sent_list": "a@x.test,b@x.test", "rejected_list": "broken,Refused@quorvane.test"}
    sent = service.web.get("/_admin/invitations").json()["invitations"]
    assert sent[-1] == {"emails": ["a@x.test", "b@x.test"], "subject": "", "start_time": "1", "duration": ""}
    r = service.web.post("/api/v4/short_urls", form={"url": "https://meet.quorvane.test/dana.demo"}, token=token)
    assert r.json()["short_url"].startswith(service.urls["web_api"] + "s/")


def test_shared_config_is_handed_out_once_unless_kept(fresh_service):
    svc = fresh_service
    kept = svc.web.get("/api/v4/shared_configs/share-demo", params={"check": "true"})
    assert kept.status == 200
    cfg = kept.json()["shared_config"]
    assert cfg["email"] == DEMO[0] and "account" not in cfg
    assert svc.web.get("/api/v4/subscription", token=cfg["v4"]["access_token"]).status == 200
    assert svc.web.get("/api/v4/shared_configs/share-demo").status == 200
    assert svc.web.get("/api/v4/shared_configs/share-demo").status == 404


def test_contacts_block_and_version(fresh_service):
    svc = fresh_service
    token = svc.token()
    q = {"subscription_id": "1001"}
    version = svc.web.get("/api/v4/contacts/version", params=q, token=token).json()["version"]
    r = svc.web.patch("/api/v4/contacts/501", params=q, json_body={"blocked": True}, token=token)
    assert r.status == 200
    assert r.status == 200 and r.json()["retcode"] == 0 and r.json()["contact"]["blocked"] is True
    r = svc.web.post("/api/v4/contacts/blocked", params=q, json_body={"phone_number": "+15550000"}, token=token)
    assert r.status == 200
    entry = r.json()["contact"]
    assert entry["blocked"] is True and entry["contact_phone_numbers"][0]["e164_phone_number"] == "+15550000"
    blocked = svc.web.get("/api/v4/contacts/blocked", params=q, token=token).json()
    assert blocked["retcode"] == 0 and [c["id"] for c in blocked["contacts"]] == [501, 7000, entry["id"]]
    # Unblocking a number entry removes it; the version hash follows every change.
    r = svc.web.patch("/api/v4/contacts/%d" % entry["id"], params=q, json_body={"blocked": False}, token=token)
    assert r.status == 200 and r.json()["contact"]["id"] == entry["id"]
    again = svc.web.get("/api/v4/contacts/blocked", params=q, token=token).json()
    assert [c["id"] for c in again["contacts"]] == [501, 7000]
    assert again["version_hash"] != blocked["version_hash"]
    assert again["version_timestamp"] > blocked["version_timestamp"]
    r = svc.web.patch("/api/v4/contacts/501/contact_phone_numbers/9002", params=q,
                      json_body={"primary": True}, token=token)
    primaries = [p["id"] for p in r.json()["contact"]["contact_phone_numbers"] if p["primary"]]
    assert primaries == [9002]
    assert svc.web.get("/api/v4/contacts/version", params=q, token=token).json()["version"] == version + 4
    for path, body in (("/api/v4/contacts/501", {"blocked": "yes"}), ("/api/v4/contacts/999", {"blocked": True}),
                       ("/api/v4/contacts/501/contact_phone_numbers/1", {"primary": True})):
        assert svc.web.patch(path, params=q, json_body=body, token=token).status in (400, 404)
    assert svc.web.get("/api/v4/contacts", params={"subscription_id": "1002"}, token=token).status == 403


def test_a_contact_renamed_by_the_test_control_is_listed_by_its_new_name(fresh_service):
    svc = fresh_service
    token = svc.token()
    q = {"subscription_id": "1001"}
    before = svc.web.get("/api/v4/contacts", params=q, token=token).json()
    r = svc.web.post("/_admin/contacts/name", json_body={"id": "1001", "contact": 501, "display_name": "Sam Renamed"})
    assert r.status == 200 and r.json()["contact"]["display_name"] == "Sam Renamed"
    after = svc.web.get("/api/v4/contacts", params=q, token=token).json()
    assert [c["display_name"] for c in after["contacts"] if c["id"] == 501] == ["Sam Renamed"]
    assert after["version"] == before["version"] + 1 and after["version_hash"] != before["version_hash"]
    for body, status in (({"id": "9999", "contact": 501, "display_name": "x"}, 400),
                         ({"id": "1001", "contact": "501", "display_name": "x"}, 400),
                         ({"id": "1001", "contact": 501, "display_name": " "}, 400),
                         ({"id": "1001", "contact": 999, "display_name": "x"}, 404)):
        assert svc.web.post("/_admin/contacts/name", json_body=body).status == status, body


def test_adhoc_reference_gives_its_own_subscription(fresh_service):
    svc = fresh_service
    token = svc.token()
    ref = svc.web.post("/api/v4/subscription/ad_hoc_references", token=token).json()["ad_hoc_reference"]
    assert ref["expiration_date"] > ref["created_date"]
    listed = svc.web.get("/api/v4/subscription/ad_hoc_references", token=token).json()["ad_hoc_references"]
    assert listed == [ref]
    sub = svc.web.get("/api/v4/subscriptions/" + ref["subscription_id"], token=token).json()["subscription"]
    assert (sub["id"], sub["meeting_url"]) == (ref["subscription_id"], ref["meeting_url"])
    assert svc.web.get("/api/v4/subscriptions/" + ref["subscription_id"], token=svc.token(SECOND)).status == 404


def test_fixture_adhoc_references_and_bundle(service):
    host = ("host@quorvane.test", "host-password")
    token = service.token(host)
    listed = service.web.get("/api/v4/subscription/ad_hoc_references", token=token).json()["ad_hoc_references"]
    now = int(time.time())
    assert [r["expiration_date"] > now for r in listed] == [True, False]
    assert all(r["expiration_date"] < 2 ** 31 for r in listed)
    sub_id = listed[0]["subscription_id"]
    assert service.web.get("/api/v4/subscriptions/" + sub_id, token=token).json()["subscription"]["id"] == sub_id
    assert service.web.get("/api/v4/subscriptions/" + sub_id, token=service.token()).status == 404
    enabled = service.web.get("/api/v4/subscription/rates/enabled", token=token).json()["rates"]
    assert "complete_mirrow" in [r["attributes"]["bundle"] for r in enabled]


def upload(svc, token, name_query, data, resource_type="document"):
    body, ctype = multipart([("data", "ignored.bin", "application/octet-stream", data)])
    path = "/api/v4/storage/upload?resource_type=" + resource_type + "&filename=" + name_query
    return svc.web.post(path, body=body, headers={"Content-Type": ctype}, token=token)


def test_account_files_round_trip(fresh_service):
    svc = fresh_service
    token = svc.token()
    r = upload(svc, token, "My+notes+%28v2%29%26.txt", b"hello")
    assert r.status == 200
    f = r.json()["file"]
    assert (f["name"], f["size"], f["resource_type"]) == ("My notes (v2)&.txt", 5, "document")
    assert svc.storage.get(f["url"][len(svc.urls["storage"]):]).body == b"hello"
    upload(svc, token, "clip.mp4", b"\0" * 10, resource_type="broadcast_resource")

    listed = svc.web.get("/api/v4/storage/files", params={"limit": 0, "offset": 0, "resource_type": "",
                                                         "order_by": "name", "order": "asc"}, token=token).json()
    assert [x["name"] for x in listed["files"]] == ["My notes (v2)&.txt", "clip.mp4"]
    assert listed["meta"]["total"] == 2
    only = svc.web.get("/api/v4/storage/files", params={"resource_type": "broadcast_resource"}, token=token).json()
    assert [x["name"] for x in only["files"]] == ["clip.mp4"] and only["files"][0]["media"]["video"]

    path = "/api/v4/storage/files/" + f["id"]
    assert svc.web.patch(path, json_body={"description": 'a "quoted" \\ note'}, token=token).json() == {"retcode": 0}
    assert svc.web.get(path, token=token).json()["file"]["description"] == 'a "quoted" \\ note'
    assert svc.web.patch(path, json_body={"description": 1}, token=token).status == 400
    assert svc.web.get(path, token=svc.token(SECOND)).status == 404
    assert svc.web.delete(path, token=svc.token(SECOND)).status == 404
    assert svc.web.delete(path, token=token).json() == {"retcode": 0}
    assert svc.web.get(path, token=token).status == 404
    assert svc.web.get("/api/v4/storage/files", params={"order_by": "x"}, token=token).status == 400


def test_upload_without_a_data_part_stores_nothing(fresh_service):
    svc = fresh_service
    token = svc.token()
    body, ctype = multipart([("other", None, "text/plain", b"x")])
    r = svc.web.post("/api/v4/storage/upload?filename=a", body=body, headers={"Content-Type": ctype}, token=token)
    assert r.status == 400
    r = svc.web.post("/api/v4/storage/upload?filename=a", body=b"x", headers={"Content-Type": "text/plain"},
                     token=token)
    assert r.status == 400
    assert svc.web.get("/api/v4/storage/files", token=token).json()["meta"]["total"] == 0
    assert not list((svc.state_dir / "files").glob("*.part"))


@pytest.mark.parametrize("method,path", [
    ("GET", "/api/v4/subscription"), ("PATCH", "/api/v4/subscription"), ("GET", "/api/v4/user"),
    ("GET", "/api/v4/subscription/rates"), ("GET", "/api/v4/contacts"), ("GET", "/api/v4/conferences/"),
    ("GET", "/api/v4/recordings/r-9001"), ("POST", "/api/v4/storage/upload"), ("GET", "/api/v4/storage/files"),
    ("GET", "/api/v4/softphone_countries"), ("POST", "/api/v4/subscription/ad_hoc_references"),
])
def test_account_routes_want_a_token(service, method, path):
    r = service.web.request(method, path, body=b"{}", headers={"Content-Type": "application/json"})
    assert r.status == 401 and json.loads(r.body)["error"] == "invalid_token"


def test_deeply_nested_body_is_a_bad_request(service):
    token = service.token()
    # Well under the size limit, far deeper than the JSON reader's stack.
    for raw in (b'{"a":' * 40000, b"[" * 200000):
        r = service.web.patch("/api/v4/subscription", body=raw, token=token,
                              headers={"Content-Type": "application/json"})
        assert r.status == 400, r.body
        assert r.json()["error"] == "invalid_request"


@pytest.mark.parametrize("host,served", [
    ("localhost", True), ("127.0.0.1:8080", True), ("[::1]:80", True), ("a.localhost", True),
    ("attacker.example", False), ("attacker.example:80", False), ("localhost.attacker.example", False),
    ("10.0.0.1", False), ("127.0.0.1.nip.io", False),
])
def test_only_loopback_host_names_are_served(service, host, served):
    # A page that rebinds its own name to 127.0.0.1 still sends that name.
    for http, path in ((service.web, "/api/v4/oauth_clients"), (service.storage, "/")):
        r = http.get(path, headers={"Host": host})
        assert (r.status != 421) == served, (host, path, r.status)
        if not served:
            assert r.json()["error"] == "misdirected_request"


def test_contacts_replies_carry_names_number_forms_and_the_faults_asked_for(fresh_service):
    svc = fresh_service
    token = svc.token()
    q = {"subscription_id": "1001"}
    listed = svc.web.get("/api/v4/contacts", params=q, token=token).json()
    sam = listed["contacts"][0]
    assert listed["retcode"] == 0 and isinstance(listed["version_hash"], str)
    assert sam["display_name"] == "Sam Second"
    assert sam["contact_phone_numbers"][0]["international_format_phone_number"] == "+1 415-555-0111"
    cases = [
        ("retcode5", lambda r: r.json()["retcode"] == 5),
        ("not_json", lambda r: r.headers["Content-Type"].startswith("text/html")),
        ("contact_at_root", lambda r: r.json()["id"] == 502 and "contact" not in r.json()),
        ("contact_empty", lambda r: r.json()["contact"] == {}),
        ("contact_array", lambda r: r.json()["contact"] == []),
        ("contact_text", lambda r: isinstance(r.json()["contact"], str)),
    ]
    for kind, check in cases:
        svc.fault(svc.web, path="/api/v4/contacts/502", fault=kind)
        r = svc.web.patch("/api/v4/contacts/502", params=q, json_body={"blocked": True}, token=token)
        assert r.status == 200 and check(r), kind


def test_validation_emails_are_recorded_and_the_demo_plan_has_the_softphone(service):
    token = service.token_pair()["access_token"]
    subscription = service.web.get("/api/v4/subscription", token=token).json()["subscription"]
    assert subscription["customizations"]["softphone"] == "domestic"
    assert "softphone" in subscription["products"]
    before = service.web.get("/_admin/validation_emails").json()["subscriptions"]
    assert service.web.post("/api/v4/subscription/validation_emails", token=token).status == 200
    after = service.web.get("/_admin/validation_emails").json()["subscriptions"]
    assert after == before + [subscription["id"]]


def test_the_admin_gives_a_subscription_a_published_picture(service):
    for bad in ({"id": "777001", "publish_id": "avatar-shared"}, {"id": "", "publish_id": "a", "name": "b.png"},
                {"id": "777001", "publish_id": "a/b", "name": "b.png"}, {"id": 777001, "publish_id": "a", "name": "b"},
                {"id": "1001", "publish_id": "avatar-shared", "name": "team.png"}):
        assert service.web.post("/_admin/avatar", json_body=bad).status == 400, bad
    made = service.web.post("/_admin/avatar",
                            json_body={"id": "777001", "publish_id": "avatar-shared", "name": "team.png"}).json()
    storage = service.urls["storage"]
    assert made == {"id": "777001", "avatar": storage + "/p/avatar-shared/team.png"}
    avatars = service.web.post("/api/v4/subscriptions/avatars",
                               json_body={"subscription_ids": ["777001", "777002"]}).json()
    assert avatars["subscriptions"] == [{"id": "777001", "avatar": made["avatar"], "show_heart_badge": False}]
    assert service.storage.get(made["avatar"][len(storage):]).body.startswith(b"\x89PNG")


def test_avatar_fixtures_share_a_url_reuse_a_file_name_or_have_no_avatar(service):
    avatars = service.web.post("/api/v4/subscriptions/avatars",
                               json_body={"subscription_ids": ["2001", "2002", "2003", "2004", "2005"]}).json()
    by_id = {a["id"]: a for a in avatars["subscriptions"]}
    assert list(by_id) == ["2001", "2002", "2003", "2004", "2005"]
    storage = service.urls["storage"]
    assert by_id["2001"]["avatar"] == by_id["2002"]["avatar"] == storage + "/p/avatar-shared/team.png"
    assert by_id["2003"]["avatar"].endswith("/face.png") and by_id["2004"]["avatar"].endswith("/face.png")
    assert by_id["2005"]["avatar"] == ""
    assert [by_id[i]["show_heart_badge"] for i in ("2001", "2002")] == [False, True]
    pictures = {}
    for sub_id in ("2001", "2003", "2004"):
        got = service.storage.get(by_id[sub_id]["avatar"][len(storage):])
        assert got.status == 200 and got.body.startswith(b"\x89PNG"), sub_id
        pictures[sub_id] = got.body
    # The same file name, two pictures; a query (as the client adds) changes nothing.
    assert pictures["2003"] != pictures["2004"]
    tagged = service.storage.get(by_id["2004"]["avatar"][len(storage):] + "?size=1&cache=X")
    assert tagged.body == pictures["2004"]
