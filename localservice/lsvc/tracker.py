"""The problem-report tracker: the client uploads files, then creates an issue that names their tokens."""

import base64
import binascii
import hmac
import json
import secrets
from pathlib import Path

from aiohttp import web

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_body, read_json_body, reply

# The client's default tracker account (its settings reportTrackerUser and reportTrackerPassword).
DEFAULT_USER = "qrv-client"
DEFAULT_PASSWORD = "local-tracker-password"
MAX_UPLOAD = 64 * 1024 * 1024
MAX_ISSUE = 1024 * 1024
# What the next replies do instead of the usual, set through the admin route.
UPLOAD_MODES = ("ok", "error", "no_token", "not_json")
ISSUE_MODES = ("ok", "error", "numeric_id", "no_id", "not_json")


class TrackerService:
    def __init__(self, state_dir, user=DEFAULT_USER, password=DEFAULT_PASSWORD):
        self.folder = Path(state_dir) / "tracker"
        self.folder.mkdir(parents=True, exist_ok=True)
        self.user = user
        self.password = password
        self.reset_state()

    def reset_state(self):
        self.uploads = []  # in arrival order
        self.issues = []
        self.upload_mode = "ok"
        self.issue_mode = "ok"
        self.refused = 0

    def add_routes(self, app):
        app.router.add_post("/uploads.json", self.upload)
        app.router.add_post("/issues.json", self.issue)
        app.router.add_get(ADMIN_PREFIX + "tracker", self.list)
        app.router.add_post(ADMIN_PREFIX + "tracker/modes", self.set_modes)
        app.router.add_post(ADMIN_PREFIX + "tracker/reset", self.reset)

    def authorized(self, request):
        header = request.headers.get("Authorization", "")
        scheme, _, value = header.partition(" ")
        if scheme.lower() != "basic":
            return False
        try:
            user, sep, password = base64.b64decode(value.strip(), validate=True).decode("utf-8").partition(":")
        except (binascii.Error, UnicodeDecodeError):
            return False
        return bool(sep) and hmac.compare_digest(user.encode(), self.user.encode()) and \
            hmac.compare_digest(password.encode(), self.password.encode())

    def refuse(self):
        self.refused += 1
        return web.Response(status=401, text="authentication required",
                            headers={"WWW-Authenticate": 'Basic realm="tracker"'})

    async def upload(self, request):
        if not self.authorized(request):
            return self.refuse()
        data = await read_body(request, MAX_UPLOAD)
        if data is None:
            return web.Response(status=413, text="upload too large")
        number = len(self.uploads) + 1
        path = self.folder / f"upload-{number}"
        path.write_bytes(data)
        token = f"{number}.{secrets.token_hex(8)}"
        self.uploads.append({"token": token, "size": len(data), "content_type": request.content_type,
                             "path": str(path)})
        if self.upload_mode == "error":
            return web.Response(status=422, text="upload refused")
        if self.upload_mode == "not_json":
            return web.Response(status=201, text="stored", content_type="text/plain")
        if self.upload_mode == "no_token":
            return reply({"upload": {}}, status=201)
        return reply({"upload": {"token": token}}, status=201)

    async def issue(self, request):
        if not self.authorized(request):
            return self.refuse()
        body = await read_body(request, MAX_ISSUE)
        if body is None:
            return web.Response(status=413, text="issue too large")
        try:
            issue = json.loads(body)["issue"]
            if not isinstance(issue, dict):
                raise TypeError
        except (ValueError, KeyError, TypeError):
            return web.Response(status=422, text="an issue object expected")
        number = len(self.issues) + 1
        path = self.folder / f"issue-{number}.json"
        path.write_bytes(body)
        self.issues.append({"id": number, "body": body.decode("utf-8", "replace"), "content_type": request.content_type,
                            "path": str(path)})
        if self.issue_mode == "error":
            return web.Response(status=500, text="issue not created")
        if self.issue_mode == "not_json":
            return web.Response(status=201, text="created", content_type="text/plain")
        if self.issue_mode == "no_id":
            return reply({"issue": {}}, status=201)
        if self.issue_mode == "numeric_id":
            return reply({"issue": {"id": number}}, status=201)
        return reply({"issue": {"id": str(number)}}, status=201)

    async def list(self, request):
        return reply({"uploads": self.uploads, "issues": self.issues, "refused": self.refused})

    async def set_modes(self, request):
        try:
            body = await read_json_body(request)
        except BadRequest as e:
            return web.Response(status=400, text=str(e))
        uploads = body.get("uploads", self.upload_mode)
        issues = body.get("issues", self.issue_mode)
        if uploads not in UPLOAD_MODES or issues not in ISSUE_MODES:
            return web.Response(status=400, text="unknown mode")
        self.upload_mode, self.issue_mode = uploads, issues
        return reply({"uploads": self.upload_mode, "issues": self.issue_mode})

    async def reset(self, request):
        self.reset_state()
        return reply({})
