"""Stored files: bytes under the state folder, metadata in a JSON file beside each."""

import asyncio
import json
import os
import secrets
from pathlib import Path

from aiohttp import web

from .jsonreply import ApiError

CHUNK = 64 * 1024


class FileStore:
    """Files of both the storage service and the web API's storage calls.

    Ids are random, so a stored file is reachable only by someone who was
    given its id. Bytes live in DIR/<id>.bin, metadata in DIR/<id>.json;
    both are written to temporary names and renamed, so a crash leaves no
    half-written file behind a valid id.
    """

    def __init__(self, root, clock, max_size):
        self.root = Path(root)
        self.root.mkdir(parents=True, exist_ok=True)
        self.clock = clock
        self.max_size = max_size
        self._meta = {}
        for meta_path in self.root.glob("*.json"):
            try:
                meta = json.loads(meta_path.read_text("utf-8"))
                if (self.root / (meta["id"] + ".bin")).is_file():
                    self._meta[meta["id"]] = meta
            except (OSError, ValueError, KeyError, TypeError):
                continue
        for leftover in self.root.glob("*.part"):
            leftover.unlink(missing_ok=True)

    def data_path(self, file_id):
        return self.root / (file_id + ".bin")

    async def receive(self, part, rate=None):
        """Streams one multipart part to a temporary file; returns (path, size). With a rate (bytes a
        second) the part is read no faster than that."""
        tmp = self.root / (secrets.token_hex(8) + ".part")
        size = 0
        try:
            with open(tmp, "wb") as out:
                while True:
                    chunk = await part.read_chunk(CHUNK)
                    if not chunk:
                        break
                    if rate:
                        await asyncio.sleep(len(chunk) / rate)
                    size += len(chunk)
                    if size > self.max_size:
                        raise ApiError(413, "too_large", f"file is larger than {self.max_size} bytes")
                    out.write(chunk)
                out.flush()
                os.fsync(out.fileno())
        except BaseException:
            tmp.unlink(missing_ok=True)
            raise
        return tmp, size

    def add(self, tmp_path, size, file_id=None, **meta):
        """Takes the file under a new random id, or under file_id (fixtures)."""
        file_id = file_id or secrets.token_hex(12)
        meta.update(id=file_id, size=size, created_at=self.clock.now())
        meta.setdefault("publish_id", secrets.token_urlsafe(18))
        os.replace(tmp_path, self.data_path(file_id))
        self._meta[file_id] = meta
        self._write_meta(meta)
        return meta

    def add_bytes(self, data, **meta):
        tmp = self.root / (secrets.token_hex(8) + ".part")
        tmp.write_bytes(data)
        return self.add(tmp, len(data), **meta)

    def add_sparse(self, size, **meta):
        """A file of size zero bytes that takes no disk space until written."""
        tmp = self.root / (secrets.token_hex(8) + ".part")
        with open(tmp, "wb") as out:
            out.truncate(size)
        return self.add(tmp, size, **meta)

    def update(self, file_id, **changes):
        meta = self._meta[file_id]
        meta.update(changes)
        self._write_meta(meta)
        return meta

    def _write_meta(self, meta):
        path = self.root / (meta["id"] + ".json")
        tmp = path.with_suffix(".json.tmp")
        tmp.write_text(json.dumps(meta), "utf-8")
        os.replace(tmp, path)

    def get(self, file_id):
        meta = self._meta.get(file_id)
        if meta is None:
            return None
        expires_at = meta.get("expires_at")
        if expires_at is not None and self.clock.now() >= expires_at:
            self.delete(file_id)
            return None
        return meta

    def by_publish_id(self, publish_id):
        for meta in list(self._meta.values()):
            if meta.get("publish_id") == publish_id:
                return self.get(meta["id"])
        return None

    def find(self, predicate):
        return [m for m in list(self._meta.values()) if self.get(m["id"]) and predicate(m)]

    def delete(self, file_id):
        meta = self._meta.pop(file_id, None)
        self.data_path(file_id).unlink(missing_ok=True)
        (self.root / (file_id + ".json")).unlink(missing_ok=True)
        return meta is not None

    def response(self, meta):
        """The file's bytes; aiohttp answers Range requests with 206 or 416."""
        return web.FileResponse(self.data_path(meta["id"]),
                                headers={"Content-Type": "application/octet-stream"})
