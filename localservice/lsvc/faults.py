"""Fault control for tests: the next N replies of a path answer with a fault."""

import asyncio

from aiohttp import web

from .jsonreply import BadRequest, error, read_json_body, reply

ADMIN_PREFIX = "/_admin/"
KINDS = ("unauthorized", "retcode3", "retcode12", "status", "delay", "drop",
         "range_ignored", "drop_after", "slow", "no_file_sid", "nested_file_sid",
         "no_refresh_token", "no_expires_in", "invalid_grant", "invalid_client", "not_json",
         "retcode5", "held", "contact_at_root", "contact_empty", "contact_array", "contact_text")
# Faults that the route itself carries out: the middleware hands them to it
# as request["fault"] (the storage service's download and upload, the web
# API's token route).
ROUTE_KINDS = ("range_ignored", "drop_after", "slow", "no_file_sid", "nested_file_sid",
               "no_refresh_token", "no_expires_in", "invalid_grant", "invalid_client", "not_json",
               "contact_at_root", "contact_empty", "contact_array", "contact_text")
MAX_DELAY_MS = 120000


class Fault:
    __slots__ = ("kind", "count", "method", "status", "delay_ms", "bytes", "skip")

    def __init__(self, kind, count, method, status, delay_ms, nbytes=0, skip=0):
        self.skip = skip
        self.kind = kind
        self.count = count
        self.method = method
        self.status = status
        self.delay_ms = delay_ms
        self.bytes = nbytes


class FaultBook:
    """Faults queued per request path, used up in the order they were added."""

    def __init__(self):
        self._by_path = {}
        self._release = None

    async def hold(self):
        """Waits until the next release (a "held" reply)."""
        if self._release is None:
            self._release = asyncio.Event()
        await self._release.wait()

    def release(self):
        if self._release is not None:
            self._release.set()
            self._release = None

    def add(self, path, fault):
        self._by_path.setdefault(path, []).append(fault)

    def clear(self):
        self._by_path.clear()

    def take(self, method, path):
        queue = self._by_path.get(path)
        if not queue:
            return None
        for fault in queue:
            if fault.method is None or fault.method == method:
                if fault.skip > 0:
                    # This request passes; the fault waits for a later one.
                    fault.skip -= 1
                    return None
                fault.count -= 1
                if fault.count <= 0:
                    queue.remove(fault)
                return fault
        return None

    def pending(self):
        return [{"path": p, "fault": f.kind, "count": f.count} for p, q in self._by_path.items() for f in q]


def parse_fault(body):
    path = body.get("path")
    kind = body.get("fault")
    count = body.get("count", 1)
    method = body.get("method")
    status = body.get("status", 503)
    delay_ms = body.get("delay_ms", 0)
    nbytes = body.get("bytes", 0)
    skip = body.get("skip", 0)
    if not isinstance(path, str) or not path.startswith("/"):
        raise BadRequest('"path" must be an absolute request path')
    if kind not in KINDS:
        raise BadRequest(f'"fault" must be one of {", ".join(KINDS)}')
    if isinstance(count, bool) or not isinstance(count, int) or count < 1:
        raise BadRequest('"count" must be a positive integer')
    if method is not None and not isinstance(method, str):
        raise BadRequest('"method" must be a string')
    if isinstance(status, bool) or not isinstance(status, int) or not 400 <= status <= 599:
        raise BadRequest('"status" must be an HTTP error status')
    if isinstance(delay_ms, bool) or not isinstance(delay_ms, int) or not 0 <= delay_ms <= MAX_DELAY_MS:
        raise BadRequest(f'"delay_ms" must be 0 to {MAX_DELAY_MS}')
    if isinstance(nbytes, bool) or not isinstance(nbytes, int) or nbytes < 0:
        raise BadRequest('"bytes" must be a non-negative integer')
    if isinstance(skip, bool) or not isinstance(skip, int) or skip < 0:
        raise BadRequest('"skip" must be a non-negative integer')
    return path, Fault(kind, count, method.upper() if method else None, status, delay_ms, nbytes, skip)


def fault_middleware(book, clock):
    @web.middleware
    async def middleware(request, handler):
        if request.path.startswith(ADMIN_PREFIX):
            return await handler(request)
        fault = book.take(request.method, request.path)
        if fault is None:
            return await handler(request)
        if fault.kind in ROUTE_KINDS:
            request["fault"] = fault
            return await handler(request)
        if fault.kind == "held":
            await book.hold()
            return await handler(request)
        if fault.kind == "retcode5":
            return error(200, "contacts_unavailable", "Injected contacts failure", retcode=5)
        if fault.kind == "delay":
            await asyncio.sleep(fault.delay_ms / 1000)
            return await handler(request)
        if fault.kind == "drop":
            # No reply at all: the peer sees the connection end before a status line.
            request.transport.abort()
            raise asyncio.CancelledError()
        if fault.kind == "unauthorized":
            return error(401, "invalid_token", "The access token is not valid",
                         headers={"WWW-Authenticate": 'Bearer error="invalid_token"'})
        if fault.kind == "retcode3":
            return error(200, "invalid_token", "The access token is not valid", retcode=3)
        if fault.kind == "retcode12":
            return error(200, "request_is_too_old", "The request time is out of range",
                         retcode=12, _t=clock.now())
        return error(fault.status, "service_unavailable", "Injected server error")

    return middleware


def add_admin_routes(app, book):
    async def add_fault(request):
        path, fault = parse_fault(await read_json_body(request))
        book.add(path, fault)
        return reply({"pending": book.pending()})

    async def list_faults(request):
        return reply({"pending": book.pending()})

    async def clear_faults(request):
        book.clear()
        return reply({"pending": []})

    async def release_held(request):
        book.release()
        return reply({"pending": book.pending()})

    app.router.add_post(ADMIN_PREFIX + "faults", add_fault)
    app.router.add_post(ADMIN_PREFIX + "faults/release", release_held)
    app.router.add_get(ADMIN_PREFIX + "faults", list_faults)
    app.router.add_delete(ADMIN_PREFIX + "faults", clear_faults)
