"""JSON replies and request reading shared by the services."""

import json

from aiohttp import web

MAX_JSON_BODY = 256 * 1024


def reply(data, status=200, headers=None):
    return web.json_response(data, status=status, headers=headers)


def error(status, code, description, retcode=None, headers=None, **extra):
    body = {"error": code, "error_description": description}
    if retcode is not None:
        body["retcode"] = retcode
    body.update(extra)
    return reply(body, status=status, headers=headers)


class ApiError(Exception):
    """Turned into an error reply by the error middleware."""

    def __init__(self, status, code, text, retcode=None, headers=None, **extra):
        super().__init__(text)
        self.status = status
        self.code = code
        self.retcode = retcode
        self.headers = headers
        self.extra = extra


class BadRequest(ApiError):
    def __init__(self, text):
        super().__init__(400, "invalid_request", text)


async def read_body(request, limit):
    """The request's whole body, or None when it is longer than limit bytes. One read of the stream gives
    only what has arrived so far, the start of a body that comes in several pieces; this reads to its end."""
    if request.content_length is not None and request.content_length > limit:
        return None
    raw = bytearray()
    while chunk := await request.content.read(64 * 1024):
        raw += chunk
        if len(raw) > limit:
            return None
    return bytes(raw)


async def read_json_body(request):
    raw = await read_body(request, MAX_JSON_BODY)
    if raw is None:
        raise BadRequest("body too large")
    try:
        body = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise BadRequest(f"body is not JSON: {e}") from e
    except RecursionError as e:
        # Nesting deeper than the parser's stack is the sender's fault.
        raise BadRequest("body is nested too deeply") from e
    if not isinstance(body, dict):
        raise BadRequest("body is not a JSON object")
    return body


async def read_multipart_json(part, limit=64 * 1024):
    raw = bytearray()
    while True:
        chunk = await part.read_chunk(8192)
        if not chunk:
            break
        raw += chunk
        if len(raw) > limit:
            raise BadRequest(f"part {part.name} too large")
    try:
        value = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise BadRequest(f"part {part.name} is not JSON: {e}") from e
    except RecursionError as e:
        raise BadRequest(f"part {part.name} is nested too deeply") from e
    if not isinstance(value, dict):
        raise BadRequest(f"part {part.name} is not a JSON object")
    return value


@web.middleware
async def api_error_middleware(request, handler):
    try:
        return await handler(request)
    except ApiError as e:
        return error(e.status, e.code, str(e), retcode=e.retcode, headers=e.headers, **e.extra)
