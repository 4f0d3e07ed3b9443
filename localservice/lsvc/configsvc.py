"""The configuration service: GET /config answers the client's remote configuration.

Tests script the reply per "query_action" and read back every query string exactly as it arrived. A second
route serves a proxy auto-config (PAC) script that a test sets.
"""

import asyncio
import base64
import binascii
import copy
import hashlib
import io
import struct
import tarfile
import zlib

from aiohttp import web

from .faults import ADMIN_PREFIX
from .jpeg import flat_jpeg
from .jsonreply import BadRequest, read_json_body, reply

MAX_SCRIPT = 64 * 1024
KINDS = ("json", "text", "empty", "status", "held")
# Files a test or `make run` gives are served under this prefix.
FILES_PREFIX = "/updates/"
MAX_FILE = 64 * 1024 * 1024
MAX_SLOW_MS = 10000
CHUNK = 1024

# Every key the client reads, each in the kind its reader takes.
DEFAULT_CONFIG = {
    "action": "update_available",
    "request": "check_update",
    "voip": {"baseURLs": ["https://voip.quorvane.test/"], "gateway": ["wss://gw.quorvane.test/sip"]},
    "changelog_dir": "https://updates.quorvane.test/changelog/",
    "sagacor_url": "https://sagacor.quorvane.test/",
    "package": {"force": "false", "hash": "0123456789abcdef0123456789abcdef", "installer": "qrv-setup.bin",
                "installer_url": "https://updates.quorvane.test/qrv-setup.bin", "min_version": "1.0.0",
                "version": "9.9.9"},
    "outlook": {"version": {"force": "false", "value": "1.0.0"}},
    "addons": [{"client_min_version": "1.0.0", "id": "video_effects",
                "images": "https://updates.quorvane.test/vb_images.zip", "installer": "vfx-setup.bin",
                "installer_url": "https://updates.quorvane.test/vfx-setup.bin",
                "version": {"force": "false", "value": "1.2.3"}}],
    "alert": {"caption": "Notice", "text": "Service notice",
              "buttons": [{"action": "close", "text": "OK", "is_default": True}]},
    "url": "https://phone.quorvane.test/",
    "recording": {"base_url": "https://rec.quorvane.test/", "player_url": "https://rec.quorvane.test/player"},
    "server": {"host": "presence.quorvane.test", "port": 443, "ssl_domain": "quorvane.test",
               "url": "wss://presence.quorvane.test/"},
}


# Served unless a test gives its own.
DEFAULT_FILES = {
    FILES_PREFIX + "changelog.txt": {"body": b"#### Version 9.9.9\n- Release notes of the local service.\n",
                                     "slow_ms": 0},
}


def _program_tree(version):
    """The program's tree as the offered version's installer carries it: the same bytes on every start."""
    files = {"opt/quorvane/VERSION": f"{version}\n".encode(),
             "opt/quorvane/README": f"Quorvane {version}, installed by the local service's test package.\n".encode()}
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.USTAR_FORMAT) as tar:
        for name in ("opt", "opt/quorvane"):
            info = tarfile.TarInfo(name)
            info.type, info.mode = tarfile.DIRTYPE, 0o755
            tar.addfile(info)
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), 0o644
            tar.addfile(info, io.BytesIO(data))
    # gzip's own time stamp is the one byte range that would change between starts.
    raw = bytearray(out.getvalue())
    raw[4:8] = b"\0\0\0\0"
    return bytes(raw)


def flat_png(width, height, rgb):
    """A picture of one colour, written out so that every check sum holds."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


# The banner picture of the fixture packages.
BANNER_PNG = flat_png(8, 8, (11, 92, 171))


def _zip(files):
    import zipfile  # only a start with the add-on's helper program makes an archive

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            # A fixed date: the same archive, and so the same digest, on every start.
            archive.writestr(zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    return buffer.getvalue()


# The built-in background pictures that come with the add-on: flat colours, 640x360.
BACKGROUND_COLOURS = {"vb_green.jpg": (0, 150, 80), "vb_blue.jpg": (20, 60, 200), "vb_orange.jpg": (240, 140, 20)}
BACKGROUND_IMAGES = "vb_images.zip"


def _cobrand_package(kind, brand):
    if kind == "style":
        css = (f"/* {brand} */\n.cobrand-banner {{ background: #0b5cab url(banner.png) no-repeat right center; "
               "color: #ffffff; }\n")
        return _zip({"style.css": css.encode(), "banner.png": BANNER_PNG})
    if kind == "nostyle":
        return _zip({"banner.png": BANNER_PNG})
    return b"PK\x03\x04 this is not a whole zip archive"


# The brands "/cobrand" knows: their data, and the package each one's "resources" names (a published storage
# file made at start). "id" may be a number, as some partners' records carry.
COBRAND_BRANDS = {
    "acme": {"data": {"id": "acme-1", "login": True, "sso": False, "title": "Acme Partners", "version": "1",
                      "web_site": "https://acme.example.test/"}, "package": "style"},
    "numbered": {"data": {"id": 42, "login": False, "sso": True, "title": "Numbered", "version": 7,
                          "web_site": None}, "package": "style"},
    "nostyle": {"data": {"id": "nostyle-1", "title": "No Style", "version": "1"}, "package": "nostyle"},
    "broken": {"data": {"id": "broken-1", "title": "Broken", "version": "1"}, "package": "broken"},
}


class ConfigService:
    def __init__(self, phone_url=lambda: "", sip_gateway_url=lambda: "", store=None, storage_url=lambda: ""):
        # The phone service's "/spm/" address, known once its port is bound.
        self.phone_url = phone_url
        # The SIP gateway's base URL, which the connection check's reply names as the media base URL.
        self.sip_gateway_url = sip_gateway_url
        self.queries = []  # raw query strings, in arrival order
        self.actions = {}  # query_action -> scripted reply
        self.files = {}  # path with query -> {"body": bytes, "slow_ms": int}
        # Given at start (the add-on's installer): kept through a reset.
        self.standing_files = {}
        self.addon_md5 = ""  # the installer's digest, in the configuration's add-on entry
        self.package_md5 = ""  # the program installer's digest, in the configuration's package
        self.images_md5 = ""  # the background pictures' archive's digest, offered with the add-on
        self.pac = "function FindProxyForURL(url, host) { return \"DIRECT\"; }\n"
        # Set when the held replies may go: a new script, a reset or the stop.
        self.release = asyncio.Event()
        # Set once the servers listen: the chat server's address and the web
        # API's base URL, which the "presence" reply names.
        self.chat_host = None
        self.chat_port = None
        self.web_api = None
        # The storage the cobrand packages are published on, and its base URL once bound.
        self.store = store
        self.storage_url = storage_url
        self.cobrand_versions = {}  # brand -> version raised by a test

    def _publish_package(self, brand):
        """Made on the brand's first request, so that only runs that use cobranding store packages."""
        publish_id = f"cobrand-{brand}.zip"
        if self.store is not None and not self.store.by_publish_id(publish_id):
            self.store.add_bytes(_cobrand_package(COBRAND_BRANDS[brand]["package"], brand), name=publish_id,
                                 container_sid="cobrand", publish_id=publish_id, kind="storage")
        return publish_id

    async def cobrand(self, request):
        brand = request.query.get("cobrand", "")
        entry = COBRAND_BRANDS.get(brand)
        if entry is None:
            return web.Response(status=404, text="no such brand")
        data = copy.deepcopy(entry["data"])
        if brand in self.cobrand_versions:
            data["version"] = self.cobrand_versions[brand]
        data["resources"] = f"{self.storage_url()}/p/{self._publish_package(brand)}"
        return reply({"cobrand": data})

    async def raise_cobrand_version(self, request):
        body = await read_json_body(request)
        brand = body.get("brand")
        if brand not in COBRAND_BRANDS:
            raise BadRequest('"brand" must be one of ' + ", ".join(sorted(COBRAND_BRANDS)))
        current = self.cobrand_versions.get(brand, COBRAND_BRANDS[brand]["data"].get("version", 0))
        raised = str(int(current) + 1)
        self.cobrand_versions[brand] = raised
        return reply({"brand": brand, "version": raised})

    def presence(self):
        """The team chat's section: the local chat server and the recordings on the web API's port."""
        config = {"server": copy.deepcopy(DEFAULT_CONFIG["server"]),
                  "recording": copy.deepcopy(DEFAULT_CONFIG["recording"])}
        if self.chat_port:
            config["server"] = {"host": self.chat_host, "port": self.chat_port, "ssl_domain": self.chat_host,
                                "url": f"ws://{self.chat_host}:{self.chat_port}/"}
        if self.web_api:
            base = self.web_api.rstrip("/")
            config["recording"] = {"base_url": base + "/recordings/", "player_url": base + "/recordings/player"}
        return config

    async def config(self, request):
        self.queries.append(request.query_string)
        action = request.query.get("query_action", "")
        script = self.actions.get(action)
        if script is not None and script["kind"] == "held":
            # Held until the action is scripted again or forgotten, then
            # answered as it is then.
            while script is not None and script["kind"] == "held":
                release = self.release
                await release.wait()
                script = self.actions.get(action)
        if script is None and action == "presence":
            return reply(self.presence())
        if script is None and action == "virtualphone":
            return reply({"url": self.phone_url()})
        if script is None:
            config = self.default_reply(request.host)
            if action == "check_connection" and self.sip_gateway_url():
                config["voip"]["baseURLs"] = [self.sip_gateway_url()]
            return reply(config)
        kind = script["kind"]
        if kind == "json":
            return reply(script["body"])
        if kind == "text":
            return web.Response(text=script["body"], content_type="application/json")
        if kind == "empty":
            return web.Response(body=b"", content_type="application/json")
        return web.Response(status=script["status"], text="scripted failure")

    def default_reply(self, host):
        config = copy.deepcopy(DEFAULT_CONFIG)
        # The release notes come from this service, so that a client's
        # check at start fetches them without leaving the machine.
        config["changelog_dir"] = f"http://{host}{FILES_PREFIX.rstrip('/')}"
        # So is the add-on's installer (404 unless given); the picture
        # archive is offered only with a given add-on, so that other runs
        # do not fetch it.
        # The popup service after a meeting is this server's route.
        config["sagacor_url"] = f"http://{host}/popups"
        if self.package_md5:
            package = config["package"]
            package["installer_url"] = f"http://{host}{FILES_PREFIX}{package['installer']}"
            package["hash"] = self.package_md5
        for addon in config["addons"]:
            addon["images"] = ""
            addon["installer_url"] = f"http://{host}{FILES_PREFIX}{addon['installer']}"
            if self.addon_md5:
                addon["hash"] = self.addon_md5
                addon["images"] = f"http://{host}{FILES_PREFIX}{BACKGROUND_IMAGES}"
                addon["images_hash"] = self.images_md5
        return config

    def set_addon_helper(self, program):
        """Serves the add-on's installer carrying this helper program (bytes); answers the installer's MD5.

        The installer is a shell script: run with "/S" and "/D=<folder>" it writes the helper into that folder
        as "bg_mask" (mode 0755, replaced whole). It survives a reset, as the files of DEFAULT_FILES do, and so
        does the archive of built-in background pictures offered beside it.
        """
        payload = base64.encodebytes(program)
        script = (b"#!/bin/sh\n"
                  b"# The video-effects add-on's installer: writes bg_mask into the folder of /D=<folder>.\n"
                  b"dest=\n"
                  b"for a in \"$@\"; do case \"$a\" in /D=*) dest=\"${a#/D=}\";; esac; done\n"
                  b"[ -n \"$dest\" ] || { echo 'no /D=<folder>' >&2; exit 2; }\n"
                  b"mkdir -p \"$dest\" || exit 1\n"
                  b"sed -n '/^__PAYLOAD__$/,$p' \"$0\" | tail -n +2 | base64 -d > \"$dest/bg_mask.part\" || exit 1\n"
                  b"chmod 755 \"$dest/bg_mask.part\" && mv -f \"$dest/bg_mask.part\" \"$dest/bg_mask\"\n"
                  b"exit $?\n"
                  b"__PAYLOAD__\n" + payload)
        path = FILES_PREFIX + DEFAULT_CONFIG["addons"][0]["installer"]
        self.standing_files[path] = {"body": script, "slow_ms": 0}
        self.addon_md5 = hashlib.md5(script).hexdigest()
        images = _zip({name: flat_jpeg(640, 360, rgb) for name, rgb in BACKGROUND_COLOURS.items()})
        self.standing_files[FILES_PREFIX + BACKGROUND_IMAGES] = {"body": images, "slow_ms": 0}
        self.images_md5 = hashlib.md5(images).hexdigest()
        return self.addon_md5

    def set_update_root(self, root):
        """Serves the offered version's installer, which installs into the folder root; answers its MD5.

        The installer is a shell script carrying a gzip'd tar of the program's tree and that archive's SHA-256:
        it checks the archive against the digest before anything is installed, unpacks it beside the tree, then
        puts it in place as <root>/opt/quorvane, and writes each step as a line of <root>/install.log. The
        default reply's `package` then names it, with its MD5 as `hash`. Kept through a reset.
        """
        version = DEFAULT_CONFIG["package"]["version"]
        payload = _program_tree(version)
        digest = hashlib.sha256(payload).hexdigest()
        quoted = "'" + str(root).replace("'", "'\\''") + "'"
        script = ("#!/bin/sh\n"
                  f"# The installer of Quorvane {version}: checks its archive, then installs it below the root.\n"
                  f"root={quoted}\n"
                  "log=\"$root/install.log\"\n"
                  "mkdir -p \"$root/opt\" || exit 1\n"
                  "step() { printf '%s\\n' \"$1\" >> \"$log\"; }\n"
                  "step \"started $*\"\n"
                  "stage=$(mktemp -d \"$root/.stage.XXXXXX\") || exit 1\n"
                  "trap 'rm -rf \"$stage\"' EXIT\n"
                  "sed -n '/^__PAYLOAD__$/,$p' \"$0\" | tail -n +2 | base64 -d > \"$stage/tree.tar.gz\" "
                  "|| { step 'failed: no archive'; exit 1; }\n"
                  "sum=$(sha256sum \"$stage/tree.tar.gz\" | cut -d ' ' -f 1)\n"
                  f"[ \"$sum\" = {digest} ] || {{ step \"refused: the archive's digest is $sum\"; exit 3; }}\n"
                  "step verified\n"
                  "tar -xzf \"$stage/tree.tar.gz\" -C \"$stage\" --no-same-owner || { step 'failed: unpacking'; exit 1; }\n"
                  "step unpacked\n"
                  "rm -rf \"$root/opt/quorvane.old\"\n"
                  "[ ! -e \"$root/opt/quorvane\" ] || mv \"$root/opt/quorvane\" \"$root/opt/quorvane.old\" || exit 1\n"
                  "mv \"$stage/opt/quorvane\" \"$root/opt/quorvane\" || { step 'failed: placing'; exit 1; }\n"
                  "rm -rf \"$root/opt/quorvane.old\"\n"
                  f"step 'installed {version}'\n"
                  "exit 0\n"
                  "__PAYLOAD__\n").encode() + base64.encodebytes(payload)
        path = FILES_PREFIX + DEFAULT_CONFIG["package"]["installer"]
        self.standing_files[path] = {"body": script, "slow_ms": 0}
        self.package_md5 = hashlib.md5(script).hexdigest()
        return self.package_md5

    async def download(self, request):
        entry = (self.files.get(request.path_qs) or self.standing_files.get(request.path_qs)
                 or DEFAULT_FILES.get(request.path_qs))
        if entry is None:
            return web.Response(status=404, text="no such file")
        body = entry["body"]
        fault = request.get("fault")
        limit = fault.bytes if fault is not None and fault.kind == "drop_after" else None
        response = web.StreamResponse(status=200, headers={"Content-Type": "application/octet-stream"})
        response.content_length = len(body)
        await response.prepare(request)
        sent = 0
        while sent < len(body) and (limit is None or sent < limit):
            end = min(len(body), sent + CHUNK) if limit is None else min(len(body), sent + CHUNK, limit)
            if entry["slow_ms"] and sent:
                await asyncio.sleep(entry["slow_ms"] / 1000)
            await response.write(body[sent:end])
            sent = end
        if limit is not None:
            # The full length was announced: the reply stays short.
            request.transport.close()
            raise asyncio.CancelledError()
        await response.write_eof()
        return response

    async def set_file(self, request):
        body = await read_json_body(request)
        path, slow_ms = body.get("path"), body.get("slow_ms", 0)
        if not isinstance(path, str) or not path.startswith(FILES_PREFIX) or ".." in path.split("?")[0].split("/"):
            raise BadRequest(f'"path" must be a path under {FILES_PREFIX}, with an optional query')
        if isinstance(slow_ms, bool) or not isinstance(slow_ms, int) or not 0 <= slow_ms <= MAX_SLOW_MS:
            raise BadRequest(f'"slow_ms" must be 0 to {MAX_SLOW_MS}')
        if isinstance(body.get("text"), str):
            data = body["text"].encode("utf-8")
        elif isinstance(body.get("base64"), str):
            try:
                data = base64.b64decode(body["base64"], validate=True)
            except binascii.Error:
                raise BadRequest('"base64" is not base64')
        else:
            raise BadRequest('"text" or "base64" is required')
        if len(data) > MAX_FILE:
            raise BadRequest("the file is too large")
        self.files[path] = {"body": data, "slow_ms": slow_ms}
        return reply({"path": path, "md5": hashlib.md5(data).hexdigest(), "size": len(data)})

    def add_file(self, path, data):
        """A file given at start (make run); answers its MD5."""
        self.files[path] = {"body": data, "slow_ms": 0}
        return hashlib.md5(data).hexdigest()

    async def pac_script(self, request):
        return web.Response(text=self.pac, content_type="application/x-ns-proxy-autoconfig")

    async def set_action(self, request):
        body = await read_json_body(request)
        action, kind = body.get("query_action"), body.get("kind")
        if not isinstance(action, str) or kind not in KINDS:
            raise BadRequest(f'"query_action" (text) and "kind" ({", ".join(KINDS)}) are required')
        script = {"kind": kind}
        if kind == "json":
            script["body"] = body.get("body")
        elif kind == "text":
            if not isinstance(body.get("body"), str):
                raise BadRequest('"body" must be text')
            script["body"] = body["body"]
        elif kind == "status":
            status = body.get("status")
            if isinstance(status, bool) or not isinstance(status, int) or not 400 <= status <= 599:
                raise BadRequest('"status" must be 400 to 599')
            script["status"] = status
        self.actions[action] = script
        self._release_held()
        return reply({"query_action": action, "kind": kind})

    def _release_held(self):
        self.release.set()
        self.release = asyncio.Event()

    async def _on_shutdown(self, app):
        self.actions = {a: s for a, s in self.actions.items() if s["kind"] != "held"}
        self._release_held()

    async def get_queries(self, request):
        return reply({"queries": self.queries})

    async def reset(self, request):
        self.queries.clear()
        self.actions.clear()
        self.files.clear()
        self.cobrand_versions.clear()
        self._release_held()
        return reply({})

    async def set_pac(self, request):
        body = await read_json_body(request)
        script = body.get("script")
        if not isinstance(script, str) or len(script) > MAX_SCRIPT:
            raise BadRequest('"script" must be text of at most 64 KiB')
        self.pac = script
        return reply({})

    def add_routes(self, app):
        app.on_shutdown.append(self._on_shutdown)
        app.router.add_get("/config", self.config)
        app.router.add_get("/cobrand", self.cobrand)
        app.router.add_post(ADMIN_PREFIX + "config/cobrand/version", self.raise_cobrand_version)
        app.router.add_get("/proxy.pac", self.pac_script)
        app.router.add_get(FILES_PREFIX + "{tail:.*}", self.download)
        app.router.add_post(ADMIN_PREFIX + "config/files", self.set_file)
        app.router.add_post(ADMIN_PREFIX + "config/actions", self.set_action)
        app.router.add_get(ADMIN_PREFIX + "config/queries", self.get_queries)
        app.router.add_post(ADMIN_PREFIX + "config/reset", self.reset)
        app.router.add_post(ADMIN_PREFIX + "config/pac", self.set_pac)
