import os
import stat

import pytest

from support.service import CLIENT_ID, CLIENT_SECRET, DEMO, SECOND, Service


def grant(service, **form):
    return service.web.post("/api/v4/token", form=dict({"client_id": CLIENT_ID, "client_secret": CLIENT_SECRET}, **form))


def test_password_grant_gives_a_pair_that_reads_the_subscription(service):
    pair = service.token_pair()
    assert pair["access_token"] and pair["refresh_token"] and pair["access_token"] != pair["refresh_token"]
    r = service.web.get("/api/v4/subscription", token=pair["access_token"])
    assert r.status == 200
    sub = r.json()["subscription"]
    assert sub["email"] == DEMO[0]
    assert sub["toll_numbers"] and sub["products"]


@pytest.mark.parametrize("form,status,error", [
    ({"client_secret": "wrong", "grant_type": "password", "username": DEMO[0], "password": DEMO[1]}, 401, "invalid_client"),
    ({"client_id": "nobody", "grant_type": "password", "username": DEMO[0], "password": DEMO[1]}, 401, "invalid_client"),
    ({"grant_type": "client_credentials"}, 400, "unsupported_grant_type"),
    ({"grant_type": "password", "username": DEMO[0], "password": "wrong"}, 400, "invalid_grant"),
    ({"grant_type": "password", "username": "nobody@quorvane.test", "password": DEMO[1]}, 400, "invalid_grant"),
    ({"grant_type": "password", "username": DEMO[0]}, 400, "invalid_request"),
    ({"grant_type": "refresh_token", "refresh_token": "rt-made-up"}, 400, "invalid_grant"),
    ({"grant_type": "upgrade_token", "ws_access_token": "v3-made-up"}, 400, "invalid_grant"),
    ({"grant_type": "authorization_code", "code": "ac-made-up", "redirect_uri": "x:/"}, 400, "invalid_grant"),
], ids=["secret", "client", "grant", "password", "account", "no-password", "refresh", "upgrade", "code"])
def test_refused_grants(service, form, status, error):
    r = grant(service, **form)
    assert (r.status, r.json()["error"]) == (status, error)
    assert "access_token" not in r.json()


def test_refresh_grant_rotates_the_pair(service):
    old = service.token_pair()
    r = grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"])
    assert r.status == 200
    new = r.json()
    assert service.web.get("/api/v4/user", token=new["access_token"]).status == 200
    # The used refresh token and its access token are gone.
    assert grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"]).status == 400
    r = service.web.get("/api/v4/user", token=old["access_token"])
    assert r.status == 401 and "revoked" in r.json()["error_description"]


def test_upgrade_of_a_version3_token(service):
    r = grant(service, grant_type="upgrade_token", ws_access_token="v3-second-token")
    assert r.status == 200
    sub = service.web.get("/api/v4/subscription", token=r.json()["access_token"]).json()["subscription"]
    assert sub["email"] == SECOND[0]


def test_authorization_code_is_single_use_and_bound_to_its_redirect(service):
    def code():
        r = service.web.post("/_admin/auth_codes", json_body={"email": DEMO[0], "redirect_uri": "qrv://signin"})
        return r.json()["code"]

    c = code()
    assert grant(service, grant_type="authorization_code", code=c, redirect_uri="qrv://signin").status == 200
    assert grant(service, grant_type="authorization_code", code=c, redirect_uri="qrv://signin").status == 400
    c = code()
    assert grant(service, grant_type="authorization_code", code=c, redirect_uri="qrv://other").status == 400
    assert grant(service, grant_type="authorization_code", code=c, redirect_uri="qrv://signin").status == 400


@pytest.mark.parametrize("how", ["expire", "revoke-token", "revoke-account", "clock"])
def test_expired_or_revoked_access_token_is_refused_with_401(service, how):
    pair = service.token_pair(SECOND)
    token = pair["access_token"]
    if how == "expire":
        service.web.post("/_admin/tokens", json_body={"action": "expire", "access_token": token})
    elif how == "revoke-token":
        service.web.post("/_admin/tokens", json_body={"action": "revoke", "access_token": token})
    elif how == "revoke-account":
        service.web.post("/_admin/tokens", json_body={"action": "revoke", "email": SECOND[0]})
    else:
        service.set_clock(3601)
    r = service.web.get("/api/v4/subscription", token=token)
    assert r.status == 401
    assert r.headers["WWW-Authenticate"].startswith("Bearer")
    assert r.json()["error"] == "invalid_token"


def test_token_as_parameter_and_missing_token(service):
    token = service.token()
    assert service.web.get("/api/v4/user", params={"access_token": token}).json()["user"]["id"] == "u-1001"
    assert service.web.get("/api/v4/user").status == 401
    assert service.web.get("/api/v4/user", headers={"Authorization": "Basic eDp5"}).status == 401


@pytest.mark.parametrize("fault,status,check", [
    ("no_refresh_token", 200, lambda body: "refresh_token" not in body and body["access_token"]),
    ("no_expires_in", 200, lambda body: "expires_in" not in body and body["refresh_token"]),
    ("invalid_grant", 400, lambda body: body["error"] == "invalid_grant"),
    ("invalid_client", 400, lambda body: body["error"] == "invalid_client"),
], ids=["no-refresh-token", "no-expires-in", "invalid-grant", "invalid-client"])
def test_token_route_faults(service, fault, status, check):
    old = service.token_pair()
    service.fault(service.web, path="/api/v4/token", fault=fault)
    r = grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"])
    assert r.status == status
    assert check(r.json())


def test_a_reply_without_refresh_token_keeps_the_old_one_usable(service):
    old = service.token_pair()
    service.fault(service.web, path="/api/v4/token", fault="no_refresh_token")
    assert grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"]).status == 200
    r = grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"])
    assert r.status == 200 and r.json()["refresh_token"]


def test_token_route_answers_not_json_then_recovers(service):
    old = service.token_pair()
    service.fault(service.web, path="/api/v4/token", fault="not_json")
    r = grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"])
    assert r.status == 200 and r.headers["Content-Type"].startswith("text/html")
    assert grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"]).status == 200


def test_token_route_records_the_device_but_no_secret(service):
    old = service.token_pair()
    grant(service, grant_type="refresh_token", refresh_token=old["refresh_token"],
          device_id="dev-1", device_name="Desk phone")
    recorded = service.web.get("/_admin/token_requests").json()["requests"]
    assert recorded[-1] == {"grant_type": "refresh_token", "device_id": "dev-1", "device_name": "Desk phone"}
    assert old["refresh_token"] not in str(recorded) and CLIENT_SECRET not in str(recorded)


def test_issued_tokens_survive_a_restart_and_are_stored_hashed_in_an_owner_only_file(tmp_path):
    state = tmp_path / "state"
    svc = Service(state)
    try:
        kept = svc.token_pair()
        rotated = svc.token_pair(SECOND)
        assert grant(svc, grant_type="refresh_token", refresh_token=rotated["refresh_token"]).status == 200
        revoked = svc.token_pair()
        svc.web.post("/_admin/tokens", json_body={"action": "revoke", "access_token": revoked["access_token"]})
    finally:
        assert svc.stop() == 0
    db_path = state / "tokens.sqlite"
    assert stat.S_IMODE(os.stat(db_path).st_mode) == 0o600
    stored = b"".join(p.read_bytes() for p in state.glob("tokens.sqlite*"))
    for pair in (kept, rotated, revoked):
        for value in pair.values():
            if isinstance(value, str) and value.startswith(("at-", "rt-")):
                assert value.encode() not in stored

    svc = Service(state)
    try:
        assert svc.web.get("/api/v4/subscription", token=kept["access_token"]).status == 200
        # What was used or revoked before the restart stays so.
        r = svc.web.get("/api/v4/user", token=rotated["access_token"])
        assert r.status == 401 and "revoked" in r.json()["error_description"]
        assert grant(svc, grant_type="refresh_token", refresh_token=rotated["refresh_token"]).status == 400
        assert svc.web.get("/api/v4/user", token=revoked["access_token"]).status == 401
        # The kept refresh token still rotates, and the pair it gives works.
        r = grant(svc, grant_type="refresh_token", refresh_token=kept["refresh_token"])
        assert r.status == 200
        assert svc.web.get("/api/v4/user", token=r.json()["access_token"]).status == 200
        assert svc.web.get("/api/v4/user", token=kept["access_token"]).status == 401
    finally:
        assert svc.stop() == 0
