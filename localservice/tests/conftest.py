"""Fixtures of the local service's tests; the helpers they share are in support/."""

import pytest

from support.service import Service


@pytest.fixture(scope="module")
def service(tmp_path_factory):
    svc = Service(tmp_path_factory.mktemp("state"))
    yield svc
    assert svc.stop() == 0


@pytest.fixture
def fresh_service(tmp_path):
    svc = Service(tmp_path / "state")
    yield svc
    svc.stop()


@pytest.fixture(autouse=True)
def _reset_between_tests(request):
    yield
    if "service" in request.fixturenames:
        svc = request.getfixturevalue("service")
        svc.web.delete("/_admin/faults")
        svc.storage.delete("/_admin/faults")
        svc.config.post("/_admin/config/reset", json_body={})
        svc.web.post("/_admin/dp/reset", json_body={})
        svc.web.post("/_admin/phone/reset", json_body={})
        svc.set_clock(0)

