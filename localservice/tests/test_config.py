"""The configuration service records each exact query and answers what a test scripts."""

import io
import threading
import zipfile

from support.dp import wait_for

QUERY = "system_version=Linux-6.1.0&build_version=1.2.3&system_platform=linux&query_action=check_update"


def test_default_reply_carries_every_key_and_queries_are_kept_exactly(service):
    r = service.config.get("/config?disable_update=1&" + QUERY)
    assert r.status == 200
    body = r.json()
    for key in ("action", "request", "voip", "changelog_dir", "sagacor_url", "package", "outlook", "addons",
                "alert", "url", "recording", "server"):
        assert key in body, key
    service.config.get("/config?" + QUERY)
    assert service.config.get("/_admin/config/queries").json()["queries"] == ["disable_update=1&" + QUERY, QUERY]


def test_scripted_replies_per_action(service):
    scripts = [
        ({"kind": "json", "body": {"action": "update"}}, 200, b'{"action": "update"}'),
        ({"kind": "text", "body": "{not json"}, 200, b"{not json"),
        ({"kind": "empty"}, 200, b""),
        ({"kind": "status", "status": 503}, 503, None),
    ]
    for spec, status, body in scripts:
        assert service.config.post("/_admin/config/actions", json_body={"query_action": "presence", **spec}).status == 200
        r = service.config.get("/config?query_action=presence")
        assert r.status == status, spec
        if body is not None:
            assert r.body == body, spec
    # Other actions keep the default reply.
    assert "server" in service.config.get("/config?query_action=check_update").json()


def test_the_phone_configuration_names_the_phone_service(service):
    body = service.config.get("/config?" + QUERY.replace("check_update", "virtualphone")).json()
    assert body == {"url": service.urls["phone"]}
    assert body["url"].endswith("/spm/")


def test_presence_names_the_local_chat_server_and_the_web_api(service):
    body = service.config.get("/config?query_action=presence").json()
    chat = service.urls["chat"]
    assert body["server"]["url"] == chat
    assert f'ws://{body["server"]["host"]}:{body["server"]["port"]}/' == chat
    assert isinstance(body["server"]["port"], int) and body["server"]["ssl_domain"] == body["server"]["host"]
    web = service.urls["web_api"].rstrip("/")
    for key in ("base_url", "player_url"):
        assert body["recording"][key].startswith(web + "/"), key


def test_bad_scripts_are_refused(service):
    for spec in ({"query_action": "x", "kind": "nope"}, {"query_action": 1, "kind": "empty"},
                 {"query_action": "x", "kind": "status", "status": 200}, {"query_action": "x", "kind": "text"}):
        assert service.config.post("/_admin/config/actions", json_body=spec).status == 400, spec


def test_pac_script_is_served_as_set(service):
    script = 'function FindProxyForURL(url, host) { return "PROXY 127.0.0.1:3128"; }'
    assert service.config.post("/_admin/config/pac", json_body={"script": script}).status == 200
    r = service.config.get("/proxy.pac")
    assert r.status == 200 and r.body.decode() == script
    assert r.headers["Content-Type"].startswith("application/x-ns-proxy-autoconfig")


def test_files_are_served_with_their_md5_and_faults(service):
    import base64
    import hashlib
    data = bytes(range(256)) * 20
    r = service.config.post("/_admin/config/files",
                            json_body={"path": "/updates/setup.bin", "base64": base64.b64encode(data).decode()})
    assert r.status == 200 and r.json() == {"path": "/updates/setup.bin", "md5": hashlib.md5(data).hexdigest(),
                                            "size": len(data)}
    service.config.post("/_admin/config/files", json_body={"path": "/updates/nc/get?changelog=fr", "text": "fr"})
    cases = [
        ("whole", "/updates/setup.bin", None, 200, data),
        ("query form", "/updates/nc/get?changelog=fr", None, 200, b"fr"),
        ("other query", "/updates/nc/get?changelog=de", None, 404, None),
        ("unknown", "/updates/none.bin", None, 404, None),
        ("scripted 404", "/updates/setup.bin", {"fault": "status", "status": 404}, 404, None),
    ]
    for label, path, fault, status, body in cases:
        if fault:
            assert service.config.post("/_admin/faults", json_body={"path": path.split("?")[0], **fault}).status == 200
        r = service.config.get(path)
        assert r.status == status, label
        if body is not None:
            assert r.body == body, label


def test_a_cut_download_announces_the_whole_length(service):
    import http.client
    import base64
    data = b"x" * 5000
    service.config.post("/_admin/config/files", json_body={"path": "/updates/cut.bin", "slow_ms": 1,
                                                             "base64": base64.b64encode(data).decode()})
    service.config.post("/_admin/faults", json_body={"path": "/updates/cut.bin", "fault": "drop_after", "bytes": 1500})
    port = int(service.urls["config"].rsplit(":", 1)[1].split("/")[0])
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    conn.request("GET", "/updates/cut.bin")
    resp = conn.getresponse()
    assert resp.status == 200 and resp.getheader("Content-Length") == "5000"
    try:
        got = resp.read()
    except http.client.IncompleteRead as e:
        got = e.partial
    assert got == data[:1500]


def test_bad_file_scripts_are_refused(service):
    for spec in ({"path": "/other/x", "text": "a"}, {"path": "/updates/../x", "text": "a"},
                 {"path": "/updates/x"}, {"path": "/updates/x", "base64": "!!"},
                 {"path": "/updates/x", "text": "a", "slow_ms": -1}):
        assert service.config.post("/_admin/config/files", json_body=spec).status == 400, spec


def test_a_held_reply_waits_until_the_action_is_scripted_again_or_reset(service):
    query = "/config?" + QUERY.replace("check_update", "virtualphone")
    for release in ("script", "reset"):
        service.config.post("/_admin/config/reset", json_body={})
        assert service.config.post("/_admin/config/actions",
                                   json_body={"query_action": "virtualphone", "kind": "held"}).status == 200
        answers = []
        waiting = threading.Thread(target=lambda: answers.append(service.config.get(query)))
        waiting.start()
        wait_for(lambda: service.config.get("/_admin/config/queries").json()["queries"], "the held query")
        # Other actions still answer while one is held.
        assert "server" in service.config.get("/config?query_action=check_update").json()
        assert waiting.is_alive() and not answers
        if release == "script":
            service.config.post("/_admin/config/actions",
                                json_body={"query_action": "virtualphone", "kind": "json", "body": {"url": "x"}})
            expected = {"url": "x"}
        else:
            service.config.post("/_admin/config/reset", json_body={})
            expected = {"url": service.urls["phone"]}
        waiting.join(30)
        assert answers and answers[0].status == 200, release
        assert answers[0].json() == expected, release


def test_the_connection_check_names_the_sip_gateway_as_its_media_base(service):
    body = service.config.get("/config?" + QUERY.replace("check_update", "check_connection")).json()
    assert body["voip"]["baseURLs"] == [service.urls["sip_gateway"]]
    assert service.config.get("/config?" + QUERY).json()["voip"]["baseURLs"] != [service.urls["sip_gateway"]]


def test_the_add_on_installer_carries_the_helper_and_its_digest(tmp_path):
    import hashlib
    import subprocess
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
    from lsvc.configsvc import ConfigService
    program = bytes(range(256)) * 9 + b"\n__PAYLOAD__\n"  # bytes that look like the marker stay inside
    svc = ConfigService()
    md5 = svc.set_addon_helper(program)
    entry = svc.default_reply("127.0.0.1:9")["addons"][0]
    installer = svc.standing_files["/updates/vfx-setup.bin"]["body"]
    assert entry["hash"] == md5 == hashlib.md5(installer).hexdigest()
    assert entry["installer_url"] == "http://127.0.0.1:9/updates/vfx-setup.bin"
    script = tmp_path / "vfx-setup.bin"
    script.write_bytes(installer)
    script.chmod(0o755)
    folder = tmp_path / "addons" / "video_effects"
    for _ in range(2):  # a reinstall replaces the helper
        done = subprocess.run([str(script), "/S", f"/D={folder}"], capture_output=True)
        assert done.returncode == 0, done.stderr
        assert (folder / "bg_mask").read_bytes() == program
        assert (folder / "bg_mask").stat().st_mode & 0o777 == 0o755
    assert subprocess.run([str(script), "/S"], capture_output=True).returncode == 2
    # The built-in background pictures come beside it: three flat JPEGs of 640x360, the digest announced.
    archive = svc.standing_files["/updates/vb_images.zip"]["body"]
    assert entry["images"] == "http://127.0.0.1:9/updates/vb_images.zip"
    assert entry["images_hash"] == hashlib.md5(archive).hexdigest()
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        names = sorted(z.namelist())
        assert len(names) == 3 and all(n.endswith(".jpg") for n in names)
        for name in names:
            picture = z.read(name)
            assert picture[:2] == b"\xff\xd8" and picture[-2:] == b"\xff\xd9"
            sof = picture.index(b"\xff\xc0")
            assert picture[sof + 5:sof + 9] == b"\x01\x68\x02\x80"  # 360 rows of 640
    assert ConfigService().set_addon_helper(program) == md5, "the same bytes on every start"
    plain = ConfigService().default_reply("h")["addons"][0]
    assert plain.get("hash") is None and plain["images"] == "" and "images_hash" not in plain


def test_the_offered_version_installs_into_its_root_only_with_its_archive_intact(tmp_path):
    import hashlib
    import subprocess
    import sys
    from pathlib import Path
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
    from lsvc.configsvc import ConfigService
    root = tmp_path / "it's root"  # a quote in the name stays part of it
    svc = ConfigService()
    md5 = svc.set_update_root(root)
    package = svc.default_reply("127.0.0.1:9")["package"]
    installer = svc.standing_files["/updates/qrv-setup.bin"]["body"]
    assert package["hash"] == md5 == hashlib.md5(installer).hexdigest()
    assert package["installer_url"] == "http://127.0.0.1:9/updates/qrv-setup.bin"
    assert ConfigService().set_update_root(root) == md5, "the same bytes on every start"
    script = tmp_path / "qrv-setup.bin"
    script.write_bytes(installer)
    script.chmod(0o755)
    for _ in range(2):  # installing again replaces the tree
        done = subprocess.run([str(script), "-u 10"], capture_output=True)
        assert done.returncode == 0, done.stderr
        assert (root / "opt" / "quorvane" / "VERSION").read_text() == package["version"] + "\n"
    assert (root / "install.log").read_text().splitlines()[:4] == [
        "started -u 10", "verified", "unpacked", "installed " + package["version"]]
    assert sorted(p.name for p in root.iterdir()) == ["install.log", "opt"], "no stage left behind"
    # One character of the archive changed: refused before anything is touched.
    head, payload = installer.split(b"__PAYLOAD__\n")
    spot = payload.index(b"A", 100)
    script.write_bytes(head + b"__PAYLOAD__\n" + payload[:spot] + b"B" + payload[spot + 1:])
    (root / "opt" / "quorvane" / "VERSION").write_text("old\n")
    assert subprocess.run([str(script)], capture_output=True).returncode == 3
    assert (root / "opt" / "quorvane" / "VERSION").read_text() == "old\n"
    assert (root / "install.log").read_text().splitlines()[-1].startswith("refused: the archive's digest is ")
    plain = ConfigService().default_reply("h")["package"]
    assert plain["installer_url"].startswith("https://") and "/updates/qrv-setup.bin" not in str(plain)


def test_cobrand_brands_answer_their_data_and_a_published_package(service):
    storage = service.urls["storage"]
    cases = [
        # brand, id as answered, names in the package (None: not a zip)
        ("acme", "acme-1", {"style.css", "banner.png"}),
        ("numbered", 42, {"style.css", "banner.png"}),
        ("nostyle", "nostyle-1", {"banner.png"}),
        ("broken", "broken-1", None),
    ]
    for brand, brand_id, names in cases:
        r = service.config.get("/cobrand?cobrand=" + brand)
        assert r.status == 200, brand
        data = r.json()["cobrand"]
        assert data["id"] == brand_id, brand
        assert data["resources"] == f"{storage}/p/cobrand-{brand}.zip", brand
        package = service.storage.get(f"/p/cobrand-{brand}.zip")
        assert package.status == 200, brand
        if names is None:
            assert not zipfile.is_zipfile(io.BytesIO(package.body)), brand
        else:
            assert set(zipfile.ZipFile(io.BytesIO(package.body)).namelist()) == names, brand
    for query in ("/cobrand?cobrand=other", "/cobrand?cobrand=", "/cobrand"):
        assert service.config.get(query).status == 404, query


def test_a_raised_cobrand_version_is_answered_until_the_reset(service):
    assert service.config.post("/_admin/config/cobrand/version", json_body={"brand": "nope"}).status == 400
    for expected in ("2", "3"):
        r = service.config.post("/_admin/config/cobrand/version", json_body={"brand": "acme"})
        assert r.json() == {"brand": "acme", "version": expected}
        assert service.config.get("/cobrand?cobrand=acme").json()["cobrand"]["version"] == expected
    assert service.config.get("/cobrand?cobrand=numbered").json()["cobrand"]["version"] == 7
    service.config.post("/_admin/config/reset", json_body={})
    assert service.config.get("/cobrand?cobrand=acme").json()["cobrand"]["version"] == "1"


def test_the_popup_route_records_its_queries_and_answers_the_chosen_reply(service):
    assert service.config.get("/config?" + QUERY).json()["sagacor_url"].endswith("/popups")
    assert service.config.get("/popups?client=desktop&role=host").json() == {"ads": []}
    cases = [
        ("image", lambda r: r.json()["ads"][0]["content"]["image"]["desktop_horizontal"]["media_file"]["width"] == 728),
        ("signup", lambda r: r.json()["ads"][0]["content"]["type"] == "signup"),
        ("video", lambda r: r.json()["ads"][0]["content"]["type"] == "video"),
        ("malformed", lambda r: r.status == 200 and r.body == b'{"ads": ['),
        ("none", lambda r: r.json() == {"ads": []}),
    ]
    for kind, check in cases:
        assert service.config.post("/_admin/popups/reply", json_body={"reply": kind}).status == 200
        assert check(service.config.get("/popups?kind=" + kind)), kind
    assert service.config.post("/_admin/popups/reply", json_body={"reply": "gif"}).status == 400
    queries = service.config.get("/_admin/popups/queries").json()["queries"]
    assert queries == ["client=desktop&role=host"] + ["kind=" + k for k, _ in cases]


def test_flat_jpegs_decode_to_their_colour(tmp_path):
    import shutil
    import subprocess
    import sys
    from pathlib import Path
    import pytest
    sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
    from lsvc.jpeg import flat_jpeg
    if shutil.which("gst-launch-1.0") is None:
        pytest.skip("no gst-launch-1.0 to decode with")
    cases = [
        # size, colour: the extremes of the DC range, partial blocks, a colour whose code holds 0xFF bytes
        ((640, 360), (0, 150, 80)),
        ((17, 9), (0, 0, 0)),
        ((8, 8), (255, 255, 255)),
        ((33, 20), (240, 140, 20)),
        ((64, 48), (255, 0, 255)),
    ]
    for (width, height), rgb in cases:
        picture = tmp_path / "p.jpg"
        picture.write_bytes(flat_jpeg(width, height, rgb))
        raw = tmp_path / "p.rgb"
        done = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={picture}", "!", "jpegdec", "!",
                               "videoconvert", "!", "video/x-raw,format=RGB", "!", "filesink",
                               f"location={raw}"], capture_output=True)
        assert done.returncode == 0, (width, height, rgb, done.stderr)
        pixels = raw.read_bytes()
        stride = (width * 3 + 3) // 4 * 4
        assert len(pixels) == stride * height, (width, height)
        seen = {pixels[y * stride + x * 3:y * stride + x * 3 + 3] for y in range(height) for x in range(width)}
        assert len(seen) == 1, (width, height, rgb, seen)
        assert all(abs(a - b) <= 3 for a, b in zip(seen.pop(), rgb)), (width, height, rgb)
