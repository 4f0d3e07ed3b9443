"""Replies carry each member in the kind the client's record readers accept.

The readers fail a whole record on one member of the wrong kind (an integer
fee, a string flag, a negative number for a text), so a fixture or handler
slip here would surface in the client as a failed call.
"""

import urllib.parse

import pytest

from support.service import CLIENT_SECRET, SECOND, multipart

INT32 = (-2 ** 31, 2 ** 31 - 1)


class Optional:
    """A member the reply may leave out; when present it has the kind given."""

    def __init__(self, kind):
        self.kind = kind


def check(value, kind, where, missing=None, lists=True):
    """Asserts the kind of every member given and that none is missing. With
    missing (a list), absent members are collected there instead, and so are
    empty lists when lists is set, since their elements go unread."""
    if isinstance(kind, dict):
        assert isinstance(value, dict), (where, value)
        for key, sub in kind.items():
            if isinstance(sub, Optional):
                if key in value:
                    check(value[key], sub.kind, f"{where}.{key}", missing, lists)
                continue
            if key not in value and missing is not None:
                missing.append(f"{where}.{key}")
                continue
            assert key in value, f"{where}.{key} is missing"
            check(value[key], sub, f"{where}.{key}", missing, lists)
    elif isinstance(kind, (list, tuple)):
        # A tuple stands for a list that may be empty even in a full reply.
        assert isinstance(value, list), (where, value)
        if not value and lists and missing is not None and isinstance(kind, list):
            missing.append(where + "[]")
        for i, item in enumerate(value):
            check(item, kind[0], f"{where}[{i}]", missing, lists)
    elif kind == "text":
        assert isinstance(value, str) or (type(value) is int and value >= 0), (where, value)
    elif kind == "int":
        assert type(value) is int and INT32[0] <= value <= INT32[1], (where, value)
    elif kind == "flag":
        assert isinstance(value, bool), (where, value)
    elif kind == "float":
        # Written with a fraction or an exponent: json reads those as float.
        assert type(value) is float and abs(value) <= 3.4028234e38, (where, value)
    else:
        raise AssertionError(f"unknown kind {kind}")


DIAL_IN = {"id": "text", "country_id": "int", "country_code": "text", "country_name": "text",
           "dial_in_number": "text", "in_country_format": "text", "international_format": "text"}
CUSTOMIZATIONS = {k: "text" for k in (
    "bundle_trial_ended_message", "softphone", "softphone_enabled", "softphone_voicemail",
    "softphone_callforwarding", "softphone_callforwarding_number", "softphone_callforwarding_schedule",
    "suppress_softphone_change", "suppress_heart_badge", "softphone_ringing", "softphone_sms_enabled",
    "application_conference_leave")}
CUSTOMIZATIONS.update(softphone_callforwarding_schedule_start="int", softphone_callforwarding_schedule_end="int")
# Only an account whose bundle trial has ended carries the message; it reads as empty otherwise.
CUSTOMIZATIONS["bundle_trial_ended_message"] = Optional("text")
AUDIO_ATTRS = {k: "text" for k in (
    "entry_and_exit_tone", "announce_caller_count", "display_al", "ask_job_code", "conference_recording", "chat",
    "wait_for_host", "continue_without_host", "conference_dialout_policy", "conference_lobby",
    "conference_subconf_policy", "conference_subconf_rooms", "conference_maxduration", "conference_ss_policy",
    "conference_video_policy", "conference_chat_message_host", "conference_chat_message_public",
    "conference_chat_message_private", "invite_show_international_numbers")}
SUBSCRIPTION = {k: "text" for k in (
    "id", "first_name", "last_name", "meeting_url", "access_code", "status", "email", "email_verification_state",
    "user_id", "subscriber_pin", "country_id", "country_code", "default_number", "ws_token",
    "current_storage_size", "max_storage_size", "resource_password", "time_zone_id")}
SUBSCRIPTION.update({k: [DIAL_IN] for k in ("screen_sharing_numbers", "toll_numbers", "toll_free_numbers",
                                            "origination_numbers", "unidials", "premium_toll_numbers")})
SUBSCRIPTION.update(products=["text"], resource_password_scope=("text",), managed="flag",
                    managed_settings={"audio_settings": {"change": "flag"}},
                    customizations=CUSTOMIZATIONS, audio_attrs=AUDIO_ATTRS)
# What a meeting link or dial-in number reveals of an account: no credentials, no settings.
PUBLIC_SUBSCRIPTION = {k: SUBSCRIPTION[k] for k in (
    "id", "first_name", "last_name", "meeting_url", "status", "country_code", "toll_numbers", "toll_free_numbers",
    "screen_sharing_numbers", "origination_numbers", "unidials", "premium_toll_numbers", "default_number",
    "products", "audio_attrs", "resource_password_scope")}
RATE = {"id": "int", "description": "text", "recurrent_fee": "float", "price_per_unit": "float",
        "product": "text", "promotion": "flag", "promotion_days": "int", "recurrent_charge_type": "text",
        "country_id": "text", "currency_code": "text",
        "attributes": {"bundle": "text", "softphone": "text", "max_storage_size": "text"}, "rates": ("int",)}
FILE = {"id": "text", "created_at": "int", "description": "text", "resource_type": "text", "url": "text",
        "conversion_progress": "int", "icon_type": "text", "size": "int", "conversion_error": "flag",
        "duration": "int", "password": "text", "reference_number": "text", "name": "text",
        "pages": [{"idx": "int", "name": "text", "image_url": "text", "thumbnail_url": "text",
                   "image_url_internal": "text"}],
        "thumbnail_url": "text", "preview_url": "text", "local_url": "text",
        "media": {"audio": "flag", "document": "flag", "screen_sharing": "flag", "video": "flag"}}
ADHOC = {"created_date": "int", "expiration_date": "int", "meeting_url": "text", "subscription_id": "text"}
COUNTRY = {"country": {"id": "int", "name": "text", "code": "text"}, "type": "text"}


def test_account_replies_match_the_record_readers(service):
    token = service.token()
    web = service.web
    url = urllib.parse.quote("meet.quorvane.test/dana.demo", safe="")
    body, ctype = multipart([("data", "a.txt", "application/octet-stream", b"abc")])
    uploaded = web.post("/api/v4/storage/upload?filename=a.txt&resource_type=document", body=body,
                        headers={"Content-Type": ctype}, token=token).json()
    cases = [
        (web.get("/api/v4/subscription", token=token), {"subscription": SUBSCRIPTION}),
        (web.get(f"/api/v4/meeting_url/{url}/subscription"), {"subscription": PUBLIC_SUBSCRIPTION}),
        (web.get("/api/v4/user", token=token), {"user": {"id": "text", "enable_presence": "flag"}}),
        (web.get("/api/v4/subscription/rates", token=token), {"rates": [RATE]}),
        (web.get("/api/v4/subscription/rates/enabled", token=token), {"rates": [RATE]}),
        (web.get("/api/v4/softphone_countries", token=token), {"domestic": [COUNTRY], "international": [COUNTRY]}),
        (web.get("/api/v4/country_code"), {"country_code": "text"}),
        (web.get("/api/v4/equipment/"), {"equipment": {"sbc_url": "text"}}),
        (web.get("/api/v4/recordings/r-9001", token=token),
         {"recording": {"id": "text", "conference_number": "text", "description": "text",
                        "resource_password_required": "flag", "recording_url": "text"}}),
        (web.get("/api/v4/invites/email_template", token=token),
         {"email_template": "text", "email_template_html": "text"}),
        (web.post("/api/v4/subscriptions/avatars", json_body={"subscription_ids": ["1001", "1002"]}),
         {"subscriptions": [{"id": "text", "avatar": "text", "show_heart_badge": "flag"}]}),
        (web.post("/api/v4/subscription/ad_hoc_references", token=token), {"ad_hoc_reference": ADHOC}),
        (web.get("/api/v4/subscription/ad_hoc_references", token=token), {"ad_hoc_references": [ADHOC]}),
        (web.get("/api/v4/shared_configs/share-demo", params={"check": "true"}),
         {"shared_config": {"access_token": "text", "meeting_url": "text", "no_conference": "text",
                            "subscription_id": "text", "original_site": "text", "locale": "text", "name": "text",
                            "email": "text", "resource_password": "text",
                            "v4": {"access_token": "text", "refresh_token": "text", "token_type": "text",
                                   "expires_in": "int", "scope": "text"}}}),
        (web.get("/api/v4/storage/files", token=token), {"files": [FILE], "meta": {"total": "int"}}),
        (web.get("/api/v4/storage/files/" + uploaded["file"]["id"], token=token), {"file": FILE}),
        (web.post("/api/v4/invites", form={"emails": "a@x.test"}, token=token),
         {"sent_list": "text", "rejected_list": "text"}),
        (web.post("/api/v4/short_urls", form={"url": "https://x"}, token=token), {"short_url": "text"}),
    ]
    for reply, schema in cases:
        assert reply.status == 200, reply.body
        check(reply.json(), schema, "reply")
    # The public view holds nothing beyond what it may reveal.
    public = web.get(f"/api/v4/meeting_url/{url}/subscription").json()["subscription"]
    assert set(public) <= set(PUBLIC_SUBSCRIPTION), set(public) - set(PUBLIC_SUBSCRIPTION)


@pytest.mark.parametrize("value,kind,ok", [
    (5, "float", False), (5.0, "float", True), ("5", "int", False), (2 ** 31, "int", False),
    (-1, "text", False), (7, "text", True), ("yes", "flag", False), ({"a": 1}, {"a": "flag"}, False),
    (None, "text", False), (None, "int", False), ({"a": None}, {"a": "int"}, False),
    ({}, {"a": "text"}, False), ({"b": "x"}, {"a": "text", "b": "text"}, False),
    ({"a": {}}, {"a": {"b": "flag"}}, False), ({"a": [{}]}, {"a": [{"b": "int"}]}, False),
    ({}, {"a": Optional("text")}, True), ({"a": 5}, {"a": Optional("text")}, True),
    ({"a": -5}, {"a": Optional("text")}, False), ({"a": None}, {"a": Optional("text")}, False),
    ("x", ["text"], False), ({"a": "x"}, {"a": ["text"]}, False), ([], ["int"], True),
    ({"a": [1, "2"]}, {"a": ["int"]}, False), ([1], {"a": "int"}, False),
], ids=["int-as-float", "float", "text-as-int", "int-range", "negative-text", "number-text", "word-flag",
        "nested-kind", "null-text", "null-int", "null-member", "missing-member", "one-of-two-missing",
        "missing-nested-member", "missing-member-in-list", "optional-absent", "optional-present",
        "optional-wrong-kind", "optional-null", "text-as-list", "member-not-a-list", "empty-list",
        "list-item-kind", "list-as-object"])
def test_the_kind_check_itself(value, kind, ok):
    if ok:
        check(value, kind, "v")
    else:
        with pytest.raises(AssertionError):
            check(value, kind, "v")


SHARED_CONFIG = {"access_token": "text", "meeting_url": "text", "no_conference": "text", "subscription_id": "text",
                 "original_site": "text", "locale": "text", "name": "text", "email": "text",
                 "resource_password": "text",
                 "v4": {"access_token": "text", "refresh_token": "text", "token_type": "text", "expires_in": "int",
                        "scope": "text"}}


def test_every_result_type_has_a_reply_with_every_member(fresh_service):
    """One reply per result type of the client carries every member its reader
    reads (lists with at least one element), so the client's readers meet
    each member in the kind they accept."""
    svc = fresh_service
    web = svc.web
    pair = svc.token_pair()
    token = pair["access_token"]
    sub_id = web.get("/api/v4/subscription", token=token).json()["subscription"]["id"]
    meeting = urllib.parse.quote(web.get("/api/v4/subscription", token=token).json()["subscription"]["meeting_url"],
                                 safe="")
    body, ctype = multipart([("data", "slides.pdf", "application/octet-stream", b"%PDF-1.4")])
    uploaded = web.post("/api/v4/storage/upload?filename=slides.pdf&resource_type=document", body=body,
                        headers={"Content-Type": ctype}, token=token).json()
    fid = uploaded["file"]["id"]
    ref = web.post("/api/v4/subscription/ad_hoc_references", token=token)
    signup = web.post("/api/v4/subscription", form=svc.signed({
        "client_secret": CLIENT_SECRET, "email": "strict@quorvane.test", "password": "pw"}))
    binding = web.post("/api/v4/phone_numbers/binding", params=svc.signed({}),
                       json_body={"guid": "g-1", "maximum_ttl": 600})
    # (reply, schema, whether empty lists count as missing)
    cases = [
        (("token", 200, pair), {"access_token": "text", "refresh_token": "text"}, True),
        (signup, {"access_token": "text", "refresh_token": "text", "subscription": SUBSCRIPTION}, False),
        (web.get("/api/v4/subscription", token=token), {"subscription": SUBSCRIPTION}, True),
        (web.post("/api/v4/subscription/validation_emails", token=token), {"subscription": SUBSCRIPTION}, True),
        (web.patch("/api/v4/subscription", json_body={"first_name": "Dana"}, token=token),
         {"subscription": SUBSCRIPTION}, True),
        (web.get("/api/v4/subscriptions/" + ref.json()["ad_hoc_reference"]["subscription_id"], token=token),
         {"subscription": SUBSCRIPTION}, True),
        (web.get("/api/v4/equipment/"), {"equipment": {"sbc_url": "text"}}, True),
        (binding, {"redirect_did": "text"}, True),
        (web.post("/api/v4/subscriptions/avatars", json_body={"subscription_ids": [sub_id]}),
         {"subscriptions": [{"id": "text", "avatar": "text", "show_heart_badge": "flag"}]}, True),
        (web.get("/api/v4/user", token=token), {"user": {"id": "text", "enable_presence": "flag"}}, True),
        (web.get("/api/v4/country_code"), {"country_code": "text"}, True),
        (web.get("/api/v4/invites/email_template", token=token),
         {"email_template": "text", "email_template_html": "text"}, True),
        (web.get("/api/v4/shared_configs/share-demo", params={"check": "true"}), {"shared_config": SHARED_CONFIG},
         True),
        (web.post(f"/api/v4/meeting_url/{meeting}/check_password", form={"resource_signature": "x"}),
         {"error": "text"}, True),
        (web.get("/api/v4/softphone_countries", token=token), {"domestic": [COUNTRY], "international": [COUNTRY]},
         True),
        (web.get("/api/v4/recordings/r-9001", token=token),
         {"recording": {"id": "text", "conference_number": "text", "description": "text",
                        "resource_password_required": "flag", "recording_url": "text"}}, True),
        (web.post("/api/v4/short_urls", form={"url": "https://x"}, token=token), {"short_url": "text"}, True),
        (web.post("/api/v4/invites", form={"emails": "a@x.test"}, token=token),
         {"sent_list": "text", "rejected_list": "text"}, True),
        (ref, {"ad_hoc_reference": ADHOC}, True),
        (web.get("/api/v4/subscription/ad_hoc_references", token=token), {"ad_hoc_references": [ADHOC]}, True),
        (web.get("/api/v4/subscription/rates", token=token), {"rates": [RATE]}, True),
        (web.get("/api/v4/subscription/rates/enabled", token=token), {"rates": [RATE]}, True),
        (web.get("/api/v4/storage/files/" + fid, token=token), {"file": FILE}, True),
        (web.get("/api/v4/storage/files", token=token), {"files": [FILE], "meta": {"total": "int"}}, True),
        (web.patch("/api/v4/storage/files/" + fid, json_body={"description": "d"}, token=token), {"retcode": "int"},
         True),
        (web.delete("/api/v4/storage/files/" + fid, token=token), {"retcode": "int"}, True),
    ]
    # The lists that may be empty carry elements somewhere: a bundle's rates,
    # and the scope of the second account's resource password.
    assert any(r["rates"] for r in web.get("/api/v4/subscription/rates", token=token).json()["rates"])
    second = web.get("/api/v4/subscription", token=svc.token(SECOND)).json()["subscription"]
    assert second["resource_password_scope"]
    gaps = check_upload_schema(uploaded)
    for reply, schema, lists in cases:
        if isinstance(reply, tuple):
            doc = reply[2]
        else:
            assert reply.status == 200, reply.body
            doc = reply.json()
        check(doc, schema, "reply", gaps, lists)
    assert gaps == [], "\n".join(gaps)


def check_upload_schema(doc):
    missing = []
    check(doc, {"file": FILE}, "upload", missing)
    return missing
