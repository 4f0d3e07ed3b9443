"""Refuses requests whose Host is not a loopback name or address.

Contract: the stand-in listens on 127.0.0.1 only, but a page in a browser can
still reach it through a name of its own that resolves to 127.0.0.1 (DNS
rebinding); such a request names that foreign host in its Host header. The
real services are reached by their public names, which never point here, so
the stand-in answers only requests addressed to "localhost" (or a name under
it), an address of 127.0.0.0/8 or [::1], with any port. A request without a
Host header (HTTP/1.0 tools) cannot come from a browser and is served.
Refusals are 421 Misdirected Request with the usual JSON error body.
"""

import ipaddress

from aiohttp import web

from .jsonreply import error


_allowed = set()  # the address the service was told to bind and announce (--address)


def allow_host(address):
    if not ipaddress.ip_address(address).is_loopback:
        _allowed.add(address)


def is_loopback_host(value):
    host = value.strip()
    if host.startswith("["):
        end = host.find("]")
        if end < 0 or (host[end + 1:] and not host[end + 1:].startswith(":")):
            return False
        name = host[1:end]
    else:
        name = host.rsplit(":", 1)[0] if host.count(":") == 1 else host
        if host.count(":") > 1:
            return False  # an IPv6 literal must be in brackets
    if not name:
        return False
    port = host[len(name) + (2 if host.startswith("[") else 0):]
    if port and not (port[0] == ":" and port[1:].isdigit()):
        return False
    lowered = name.lower().rstrip(".")
    if lowered == "localhost" or lowered.endswith(".localhost"):
        return True
    if name in _allowed:
        return True
    try:
        return ipaddress.ip_address(name).is_loopback
    except ValueError:
        return False


@web.middleware
async def loopback_host_middleware(request, handler):
    host = request.headers.get("Host")
    if host is not None and not is_loopback_host(host):
        return error(421, "misdirected_request", "this service answers loopback names only")
    return await handler(request)
