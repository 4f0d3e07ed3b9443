"""The admin routes ("/_admin/...") of every server answer only a caller that shows the service's admin secret.

Contract: each start makes a new random secret and writes it into services.json ("admin_secret"), which only
its owner may read (0600); a caller sends it in the header "X-Admin-Secret". Without it, or with another value,
an admin route answers 403 with the usual JSON error body and does nothing. A page in a browser can neither read
the file nor send that header to a foreign origin without a preflight, which is refused the same way, so a form
or a text/plain post from a page changes nothing.
"""

import hmac
import secrets

from aiohttp import web

from .faults import ADMIN_PREFIX
from .jsonreply import error

HEADER = "X-Admin-Secret"


def new_secret():
    return secrets.token_urlsafe(32)


def admin_secret_middleware(secret):
    expected = secret.encode()

    @web.middleware
    async def check(request, handler):
        if request.path.startswith(ADMIN_PREFIX) or request.path == ADMIN_PREFIX.rstrip("/"):
            given = request.headers.get(HEADER, "").encode()
            if not hmac.compare_digest(given, expected):
                return error(403, "forbidden", "admin routes need the admin secret of services.json")
        return await handler(request)

    return check
