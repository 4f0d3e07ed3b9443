"""Crash-report collection: the client's crash handler uploads each report here once."""

import hmac
import json
import os
from pathlib import Path

from aiohttp import web

from .faults import ADMIN_PREFIX
from .jsonreply import reply
from .multipart import upload_reader

# The client's default crash-upload token (its setting crashUploadToken).
DEFAULT_TOKEN = "6c0a3f7e2b9d41c58e07a1f4d3b6925c7e8f0a1b2c3d4e5f60718293a4b5c6d7"
MAX_FIELD = 64 * 1024
MAX_REPORT = 64 * 1024 * 1024
REPORT_PART = "upload_file_minidump"


class CrashService:
    def __init__(self, state_dir, token=DEFAULT_TOKEN):
        self.folder = Path(state_dir) / "crash"
        self.folder.mkdir(parents=True, exist_ok=True)
        self.token = token
        self.received = []  # one record per stored report, in arrival order

    def add_routes(self, app):
        app.router.add_post("/crash/upload", self.upload)
        app.router.add_get(ADMIN_PREFIX + "crash/reports", self.reports)

    async def upload(self, request):
        if not request.content_type.startswith("multipart/form-data"):
            return web.Response(status=400, text="multipart/form-data expected")
        fields, report, name = {}, None, None
        reader = upload_reader(request)
        async for part in reader:
            if part.name == REPORT_PART:
                data = await part.read(decode=False)
                if len(data) > MAX_REPORT:
                    return web.Response(status=413, text="report too large")
                report, name = data, part.filename or "report.dmp"
            elif part.name:
                value = await part.read(decode=False)
                if len(value) > MAX_FIELD:
                    return web.Response(status=413, text="field too large")
                fields[part.name] = value.decode("utf-8", "replace")
        if not hmac.compare_digest(fields.get("token", ""), self.token):
            return web.Response(status=403, text="bad token")
        if report is None:
            return web.Response(status=400, text="no report part")
        number = len(self.received) + 1
        target = self.folder / str(number)
        target.mkdir()
        safe_name = os.path.basename(name) or "report.dmp"
        (target / safe_name).write_bytes(report)
        # The token is checked, not kept.
        kept = {k: v for k, v in fields.items() if k != "token"}
        (target / "fields.json").write_text(json.dumps(kept, indent=2))
        record = {"id": number, "file": safe_name, "size": len(report), "fields": kept,
                  "token_ok": True, "path": str(target / safe_name)}
        self.received.append(record)
        return reply({"id": str(number)})

    async def reports(self, request):
        return reply({"reports": self.received})
