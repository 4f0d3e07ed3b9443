"""The usage-analytics collector: the client's three back-ends post here, and every request is kept for the tests."""

import time

from aiohttp import web

from .faults import ADMIN_PREFIX
from .jsonreply import reply

MAX_KEPT = 10000


class AnalyticsCollector:
    def __init__(self):
        self.requests = []  # in arrival order

    def add_routes(self, app):
        for path in ("/gelf", "/dravel", "/ga/collect", "/ga/batch"):
            app.router.add_post(path, self.collect)
        app.router.add_get(ADMIN_PREFIX + "analytics/requests", self.list)
        app.router.add_delete(ADMIN_PREFIX + "analytics/requests", self.clear)

    async def collect(self, request):
        body = await request.read()
        if len(self.requests) >= MAX_KEPT:
            del self.requests[0]
        self.requests.append({
            "method": request.method,
            "path": request.path,
            "headers": [[name, value] for name, value in request.headers.items()],
            # Bodies are text in every format the back-ends send; bytes that are not UTF-8 are kept escaped.
            "body": body.decode("utf-8", "surrogateescape").encode("utf-8", "backslashreplace").decode("utf-8"),
            "arrival": time.monotonic(),
        })
        return web.Response(status=200, body=b"")

    async def list(self, request):
        return reply({"requests": self.requests})

    async def clear(self, request):
        self.requests.clear()
        return reply({"requests": []})
