"""The web site's Open Graph pages for link previews: types, charsets, sizes, redirects, scripted pages."""

import base64
import http.client
import threading
import urllib.parse

import pytest

from support.chat import Client, chat_state, ping, wait_for


def raw_get(service, path):
    """One GET without following redirects: (status, headers, body)."""
    url = urllib.parse.urlparse(service.site.base)
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    try:
        conn.request("GET", path)
        r = conn.getresponse()
        return r.status, r.headers, r.read()
    finally:
        conn.close()


@pytest.mark.parametrize("name,content_type,needle", [
    ("article", "text/html; charset=utf-8", b'property="og:title" content="Quorvane news"'),
    ("relative-image", "text/html", b'content="../img/pic.png?x=1"'),
    ("latin1", "text/html; charset=ISO-8859-1", "Caf\xe9".encode("latin-1")),
    ("utf8-spelling", "text/html; Charset = utf8", "Gr\u00fc\u00dfe".encode()),
    ("plain", "text/plain", b"og:title"),
    ("no-type", None, b"Untyped"),
])
def test_fixed_pages_carry_their_type_and_bytes(service, name, content_type, needle):
    status, headers, body = raw_get(service, "/og/" + name)
    assert status == 200
    assert headers.get("Content-Type") == content_type
    assert needle in body


def test_the_large_page_is_over_64_kib_with_its_title_first(service):
    status, _, body = raw_get(service, "/og/large")
    assert status == 200 and len(body) > 65536
    assert body.index(b"Large page") < 200 and body.index(b"too far") > 65536


@pytest.mark.parametrize("path,status,location", [
    ("/og/chain", 301, "/og/chain-2"), ("/og/chain-2", 302, "/og/article"), ("/og/loop", 302, "/og/loop"),
    ("/og/redirect?to=http%3A%2F%2F127.0.0.1%3A9%2Fx", 302, "http://127.0.0.1:9/x"),
])
def test_redirects(service, path, status, location):
    got, headers, _ = raw_get(service, path)
    assert (got, headers.get("Location")) == (status, location)


def test_a_scripted_page_is_served_and_its_hits_counted(service):
    body = b"<title>\x00\xff</title>"
    r = service.site.post("/_admin/og/pages", json_body={"name": "t1", "content_type": "text/html",
                                                         "body_b64": base64.b64encode(body).decode()})
    assert r.status == 200
    for _ in range(2):
        assert raw_get(service, "/og/t1")[2] == body
    assert service.site.get("/_admin/og/hits").json()["hits"]["t1"] == 2
    assert service.site.post("/_admin/og/pages", json_body={"name": "a/b"}).status == 400


def test_a_held_page_answers_once_released_and_its_answer_is_ordered_before_a_later_chat_packet(service):
    assert service.site.post("/_admin/og/pages", json_body={"name": "held1", "content_type": "text/html",
                                                            "body": "<title>Held</title>", "hold": True}).status == 200
    got = []
    fetch = threading.Thread(target=lambda: got.append(raw_get(service, "/og/held1")))
    fetch.start()
    wait_for(lambda: service.site.get("/_admin/og/hits").json()["hits"].get("held1") == 1, "held fetch arrived")
    assert "held1" not in [a["name"] for a in service.site.get("/_admin/og/hits").json()["answered"]]
    assert not got
    assert service.site.post("/_admin/og/release", json_body={"name": "held1"}).status == 200
    fetch.join(30)
    assert got and got[0][2] == b"<title>Held</title>"
    answered = [a for a in service.site.get("/_admin/og/hits").json()["answered"] if a["name"] == "held1"]
    assert len(answered) == 1

    # A chat packet read after that answer carries a higher number.
    c = Client(service)
    c.sock.sendall(ping(0))
    wait_for(lambda: chat_state(service)["connections"][-1]["packets"], "ping read")
    assert chat_state(service)["connections"][-1]["packets"][-1]["seq"] > answered[0]["seq"]
    c.close()

    # Released pages answer at once; only a held page can be released.
    assert raw_get(service, "/og/held1")[2] == b"<title>Held</title>"
    for name in ("article", "nothing", 7):
        assert service.site.post("/_admin/og/release", json_body={"name": name}).status == 400


def test_the_site_image_page_names_a_picture_of_the_site_that_is_served_and_counted(service):
    status, _, body = raw_get(service, "/og/site-image")
    assert status == 200
    image = service.site.base + "/img/picture.png"
    assert f'property="og:image" content="{image}"'.encode() in body
    before = service.site.get("/_admin/og/hits").json()["hits"].get("img/picture.png", 0)
    status, headers, picture = raw_get(service, "/img/picture.png")
    assert (status, headers["Content-Type"]) == (200, "image/png") and picture.startswith(b"\x89PNG")
    assert service.site.get("/_admin/og/hits").json()["hits"]["img/picture.png"] == before + 1
    for missing in ("/img/nothing.png", "/img/..", "/img/.hidden"):
        assert raw_get(service, missing)[0] == 404, missing
