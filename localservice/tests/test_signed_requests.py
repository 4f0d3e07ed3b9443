import time

import pytest

from support.service import CLIENT_SECRET, DEMO


def lookup(service, params):
    return service.web.get("/api/v4/phone_numbers/+14155550111/lookup", params=params)


def test_signed_lookup_and_its_refusals(service):
    good = service.signed({"exclude_fields": "city"})
    r = lookup(service, good)
    assert r.status == 200
    assert r.json()["name"] == "Sam Second" and "city" not in r.json()

    assert lookup(service, dict(good, sig="0" * 64)).status == 403
    assert lookup(service, dict(good, client_id="nobody")).status == 401
    assert lookup(service, {k: v for k, v in good.items() if k != "sig"}).status == 403


@pytest.mark.parametrize("t", ["", "12a", " 12", "+12", "1_000", "1.5", "9" * 20])
def test_malformed_time_is_a_bad_request(service, t):
    params = service.signed({})
    params["_t"] = t
    assert lookup(service, params).status == 400


def test_stale_request_tells_the_service_time_and_the_corrected_one_passes(service):
    service.set_clock(1000)
    r = lookup(service, service.signed({}))
    body = r.json()
    assert (r.status, body["retcode"], body["error"]) == (200, 12, "request_is_too_old")
    correction = body["_t"] - int(time.time())
    assert 990 <= correction <= 1010
    assert lookup(service, service.signed({}, t=int(time.time()) + correction)).status == 200
    # Behind the service clock by more than the allowed skew is too old as well.
    service.set_clock(-1000)
    assert lookup(service, service.signed({})).json()["retcode"] == 12


def test_phone_number_search_signs_subscription_token_and_number(service):
    token = service.token()
    params = {"phone_number": "+1 415 555 0112", "subscription_id": "1001"}
    good = service.signed(params, before="1001" + token, after=params["phone_number"])
    r = service.web.get("/api/v4/phone_numbers/search", params=good, token=token)
    assert r.status == 200 and [c["id"] for c in r.json()["contacts"]] == [501]
    # A signature over another number does not pass.
    bad = service.signed(params, before="1001" + token, after="+1")
    assert service.web.get("/api/v4/phone_numbers/search", params=bad, token=token).status == 403


def test_binding_client_form_and_subscription_form(service):
    body = {"maximum_ttl": 600, "guid": "g-1"}
    r = service.web.post("/api/v4/phone_numbers/binding", params=service.signed({}), json_body=body)
    assert r.status == 200 and r.json()["redirect_did"].startswith("+1")
    token = service.token()
    r = service.web.post("/api/v4/subscriptions/1001/phone_numbers/binding", params=service.signed({}),
                         json_body=dict(body, npa="415"), token=token)
    assert r.status == 200 and r.json()["redirect_did"].startswith("+1415")
    for bad in ({"maximum_ttl": 600, "guid": ""}, {"guid": "g", "maximum_ttl": "600"}, {"guid": "g"}):
        r = service.web.post("/api/v4/phone_numbers/binding", params=service.signed({}), json_body=bad)
        assert r.status == 400, bad


def test_signup_creates_an_account_that_can_sign_in(fresh_service):
    svc = fresh_service
    form = svc.signed({"client_secret": CLIENT_SECRET, "first_name": "New", "last_name": "User",
                       "email": "new@quorvane.test", "password": "pw-1"})
    r = svc.web.post("/api/v4/subscription", form=form)
    assert r.status == 200
    assert r.json()["subscription"]["email"] == "new@quorvane.test"
    assert svc.web.get("/api/v4/subscription", token=r.json()["access_token"]).status == 200
    assert svc.token_pair(("new@quorvane.test", "pw-1"))["access_token"]

    # An address with an account: its own password is retcode 5 (sign in to
    # it), any other retcode 17 (taken); no second account either way.
    for again, retcode in ((form, 5), (svc.signed(dict(form, email=DEMO[0])), 17),
                           (svc.signed(dict(form, password="other")), 17)):
        r = svc.web.post("/api/v4/subscription", form=again)
        assert r.status == 200 and r.json()["retcode"] == retcode and "subscription" not in r.json()
    for bad, status in (({"email": "no-at-sign"}, 400), ({"password": ""}, 400), ({"client_secret": "wrong"}, 401)):
        r = svc.web.post("/api/v4/subscription", form=svc.signed(dict(form, **{"email": "x@quorvane.test", **bad})))
        assert r.status == status, bad
