"""The stand-in web site: the single-sign-on pages and the shared configuration they leave."""

import re

import pytest

from support.service import DEMO

LINK = re.compile(r'href="quorvane://--st%20(sso-[A-Za-z0-9_-]+)"')


@pytest.mark.parametrize("path", ["/auth/google_oauth2", "/auth/facebook", "/auth/apple",
                                  "/logout?redirect_uri=http%3A%2F%2Fx%2Fapi%2Fv4%2Fauthorize"])
def test_every_page_the_client_opens_shows_the_sign_in_form(service, path):
    r = service.site.get(path)
    assert r.status == 200
    assert r.headers["Content-Type"].startswith("text/html")
    body = r.body.decode()
    assert 'action="/sign_in"' in body and 'name="password"' in body


def test_an_unknown_provider_has_no_page(service):
    assert service.site.get("/auth/unc").status == 404


@pytest.mark.parametrize("email,password", [(DEMO[0], "wrong"), ("nobody@quorvane.test", DEMO[1]),
                                            (DEMO[0], "")])
def test_a_wrong_sign_in_stores_nothing(service, email, password):
    r = service.site.post("/sign_in", form={"provider": "apple", "email": email, "password": password})
    assert r.status == 401
    assert not LINK.search(r.body.decode())


def test_the_demo_account_gets_a_link_whose_configuration_signs_in_once(service):
    r = service.site.post("/sign_in", form={"provider": "google_oauth2", "email": DEMO[0], "password": DEMO[1]})
    assert r.status == 200
    body = r.body.decode()
    token = LINK.search(body).group(1)
    assert f'Quorvane "quorvane://--st%20{token}"' in body

    shared = service.web.get("/api/v4/shared_configs/" + token)
    assert shared.status == 200, shared.body
    config = shared.json()["shared_config"]
    assert config["no_conference"] == "true"
    v4 = config["v4"]
    assert v4["access_token"] and v4["refresh_token"]
    sub = service.web.get("/api/v4/subscription", token=v4["access_token"])
    assert sub.status == 200, sub.body
    assert sub.json()["subscription"]["id"] == config["subscription_id"]
    # Handed out once.
    assert service.web.get("/api/v4/shared_configs/" + token).status == 404

    # Every sign-in stores a fresh one.
    again = service.site.post("/sign_in", form={"provider": "qrv_ad", "email": DEMO[0], "password": DEMO[1]})
    assert LINK.search(again.body.decode()).group(1) != token


def test_values_shown_back_are_escaped(service):
    r = service.site.post("/sign_in", form={"provider": '"><script>', "email": DEMO[0], "password": "x"})
    assert r.status == 401
    assert "<script>" not in r.body.decode()
