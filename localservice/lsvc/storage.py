"""The file-storage service: multipart upload to /files, ranged download.

Faults a test queues through /_admin/faults reach these routes as
request["fault"]: "no_file_sid" and "nested_file_sid" change an upload's
reply, "range_ignored" and "drop_after" a download's.
"""

import asyncio
import base64
import binascii
import re
import secrets
import socket

from aiohttp import web

from .configsvc import flat_png
from .files import CHUNK
from .jsonreply import BadRequest, error, read_multipart_json, reply
from .multipart import upload_reader

# The colour of every converted page's picture.
PAGE_COLOUR = (70, 110, 160)

DEFAULT_TTL = 2592000


def _basic_credentials(request):
    header = request.headers.get("Authorization", "")
    scheme, _, value = header.partition(" ")
    if scheme.lower() != "basic":
        return None
    try:
        decoded = base64.b64decode(value.strip(), validate=True).decode("utf-8")
    except (binascii.Error, UnicodeDecodeError):
        return None
    user, sep, password = decoded.partition(":")
    return (user, password) if sep else None


class StorageService:
    def __init__(self, state, store, base_url_ref):
        self.state = state
        self.store = store
        self.config = state.storage
        # Filled once the server is bound, so publish addresses carry the real port.
        self.base_url_ref = base_url_ref

    def base_url(self):
        return self.base_url_ref()

    def _authorized(self, request):
        scheme, _, value = request.headers.get("Authorization", "").partition(" ")
        if scheme.lower() == "bearer":
            # A chat account's storage token from its login.
            return self.state.storage_token_valid(value.strip())
        creds = _basic_credentials(request)
        if creds is None:
            return False
        user_ok = secrets.compare_digest(creds[0].encode(), self.config["user"].encode())
        pass_ok = secrets.compare_digest(creds[1].encode(), self.config["password"].encode())
        return user_ok and pass_ok

    def _unauthorized(self):
        return error(401, "unauthorized", "Basic authentication required",
                     headers={"WWW-Authenticate": 'Basic realm="storage"'})

    def publish_uri(self, meta):
        return self.base_url() + "/p/" + meta["publish_id"]

    def load_fixture_files(self):
        """The fixture's files, each under its own "id" when it gives one; "sparse_size" instead of "path"
        makes a file of that many zero bytes without taking the disk space."""
        for entry in self.config.get("files", []):
            if self.store.by_publish_id(entry["publish_id"]):
                continue
            meta = {"name": entry["name"], "container_sid": entry["container_sid"],
                    "publish_id": entry["publish_id"], "kind": "storage", "file_id": entry.get("id")}
            if "sparse_size" in entry:
                self.store.add_sparse(int(entry["sparse_size"]), **meta)
            else:
                self.store.add_bytes((self.state.fixtures_dir / entry["path"]).read_bytes(), **meta)

    async def upload(self, request):
        if not self._authorized(request):
            return self._unauthorized()
        try:
            reader = upload_reader(request)
        except (AssertionError, ValueError) as e:
            raise BadRequest(f"multipart/form-data body expected: {e}") from e
        data = None
        file_object = None
        fault = request.get("fault")
        rate = fault.bytes if fault is not None and fault.kind == "slow" and fault.bytes > 0 else None
        if rate:
            # A small receive buffer: the sender's progress follows what is read, not what the
            # buffers on the way can hold.
            sock = request.transport.get_extra_info("socket") if request.transport else None
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 131072)
        try:
            while True:
                part = await reader.next()
                if part is None:
                    break
                if part.name == "data" and data is None:
                    data = (await self.store.receive(part, rate)) + (part.filename or "",)
                elif part.name == "file_object" and file_object is None:
                    file_object = await read_multipart_json(part)
                else:
                    raise BadRequest(f"unexpected part {part.name!r}")
            if data is None or file_object is None:
                raise BadRequest('parts "data" and "file_object" are required')
            meta = self._describe(file_object, data[2])
        except BaseException:
            if data is not None:
                data[0].unlink(missing_ok=True)
            raise
        stored = self.store.add(data[0], data[1], kind="storage", **meta)
        answer = {"file_sid": stored["id"], "publish_uri": self.publish_uri(stored),
                  "name": stored["name"], "size": stored["size"]}
        if fault is not None and fault.kind == "no_file_sid":
            del answer["file_sid"]
        elif fault is not None and fault.kind == "nested_file_sid":
            answer = {"file": {"file_sid": answer.pop("file_sid")}, **answer}
        return reply(answer)

    def _describe(self, file_object, part_filename):
        name = file_object.get("name", part_filename)
        container = file_object.get("container_sid")
        action = file_object.get("lifecycle_action", "delete")
        ttl = file_object.get("lifecycle_ttl", DEFAULT_TTL)
        if not isinstance(name, str):
            raise BadRequest('"name" must be a string')
        if container not in self.config["containers"]:
            raise BadRequest(f"unknown container_sid {container!r}")
        if not isinstance(action, str):
            raise BadRequest('"lifecycle_action" must be a string')
        # The uploader sends the default lifetime as a string, a set one as a number.
        if isinstance(ttl, str) and ttl.isdigit():
            ttl = int(ttl)
        if isinstance(ttl, bool) or not isinstance(ttl, int) or ttl <= 0:
            raise BadRequest('"lifecycle_ttl" must be a positive number of seconds')
        meta = {"name": name, "container_sid": container}
        if action == "delete":
            meta["expires_at"] = self.state.clock.now() + ttl
        return meta

    async def download(self, request):
        if not self._authorized(request):
            return self._unauthorized()
        meta = self.store.get(request.match_info["file_id"])
        if meta is None or meta.get("kind") != "storage":
            return error(404, "not_found", "no such file")
        fault = request.get("fault")
        if fault is not None and fault.kind in ("range_ignored", "drop_after", "slow"):
            return await self._faulty_download(request, meta, fault)
        return self.store.response(meta)

    async def _faulty_download(self, request, meta, fault):
        """range_ignored: 200 with the whole file whatever "Range" asks.
        drop_after: the usual status and full Content-Length, then the
        connection closes after fault.bytes body bytes. slow: the file (or
        the range asked) at fault.bytes bytes a second."""
        size = meta["size"]
        start = 0
        status = 200
        headers = {"Content-Type": "application/octet-stream", "Accept-Ranges": "bytes"}
        asked = request.headers.get("Range") if fault.kind in ("drop_after", "slow") else None
        if asked:
            m = re.fullmatch(r"bytes=(\d+)-", asked.strip())
            if m is None or int(m.group(1)) >= size:
                return error(416, "range_not_satisfiable", "only bytes=N- below the size is served here",
                             headers={"Content-Range": f"bytes */{size}"})
            start = int(m.group(1))
            status = 206
            headers["Content-Range"] = f"bytes {start}-{size - 1}/{size}"
        response = web.StreamResponse(status=status, headers=headers)
        response.content_length = size - start
        await response.prepare(request)
        limit = fault.bytes if fault.kind == "drop_after" else None
        sent = 0
        with open(self.store.data_path(meta["id"]), "rb") as f:
            f.seek(start)
            while True:
                want = CHUNK if limit is None else min(CHUNK, limit - sent)
                chunk = f.read(want) if want > 0 else b""
                if not chunk:
                    break
                await response.write(chunk)
                sent += len(chunk)
                if fault.kind == "slow" and fault.bytes > 0:
                    await asyncio.sleep(len(chunk) / fault.bytes)
        if limit is not None:
            # close() sends what is buffered first; the reply stays short.
            request.transport.close()
            raise asyncio.CancelledError()
        await response.write_eof()
        return response

    async def published(self, request):
        meta = self.store.by_publish_id(request.match_info["publish_id"])
        if meta is None:
            return error(404, "not_found", "no such file")
        return self.store.response(meta)

    async def page_picture(self, request):
        """A converted document's page ("<n>.png") or its thumbnail ("<n>-thumb.png"): a flat picture."""
        meta = self.store.by_publish_id(request.match_info["publish_id"])
        match = re.fullmatch(r"([1-9][0-9]{0,3})(-thumb)?\.png", request.match_info["picture"])
        conversion = meta.get("conversion") if meta else None
        if (match is None or not conversion or conversion.get("error")
                or meta.get("conversion_progress", 100) < 100 or int(match.group(1)) > conversion.get("pages", 0)):
            return error(404, "not_found", "no such page")
        size = (160, 90) if match.group(2) else (640, 360)
        return web.Response(body=flat_png(*size, PAGE_COLOUR), content_type="image/png")

    def add_routes(self, app):
        app.router.add_post("/files", self.upload)
        app.router.add_get("/p/{publish_id}/pages/{picture}", self.page_picture)
        app.router.add_get("/files/{file_id}/data", self.download)
        app.router.add_get("/p/{publish_id}", self.published)
        # The last segment only names the file: the same file under any name.
        app.router.add_get("/p/{publish_id}/{name}", self.published)

