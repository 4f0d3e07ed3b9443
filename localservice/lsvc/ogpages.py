"""Pages with Open Graph meta tags on the web site's port, for the chat client's link previews.

Contract (see CONTRACT.md): the client fetches a linked page with GET, reads at most 64 KiB of it and takes
og:title, og:description, og:image and the <title>. The fixed pages under /og/ cover the content types,
character sets, sizes, redirects and slow senders a preview meets; a test adds its own page with
POST /_admin/og/pages (one that is held answers once POST /_admin/og/release lets it go) and reads how often
each page was fetched, and the order of the answers, with GET /_admin/og/hits. The page "site-image" names
a picture of the site itself, served under /img/ from the fixtures' pictures and counted as "img/<name>".
"""

import asyncio
import base64

from aiohttp import web

from .jsonreply import BadRequest, read_json_body, reply
from .order import next_seq

MAX_TRICKLE_SECONDS = 120
MAX_HOLD_SECONDS = 120


def og_html(title="Quorvane news", description="What the team shipped", image="https://cdn.quorvane.test/a.png",
            extra=""):
    return ("<!DOCTYPE html>\n<html><head>\n<title>Page title</title>\n"
            f"<meta property=\"og:title\" content=\"{title}\">\n"
            f"<meta property=\"og:description\" content=\"{description}\">\n"
            f"<meta property=\"og:image\" content=\"{image}\">\n"
            f"{extra}</head><body><p>Body</p></body></html>\n")


FIXED = {
    "article": {"content_type": "text/html; charset=utf-8", "body": og_html()},
    "relative-image": {"content_type": "text/html", "body": og_html(image="../img/pic.png?x=1")},
    "script-image": {"content_type": "text/html", "body": og_html(image="javascript:alert(1)")},
    "title-only": {"content_type": "text/html",
                   "body": "<html><head><title>Fish &amp; Chips&nbsp;&#x41;&#66</title></head><body></body></html>"},
    "latin1": {"content_type": "text/html; charset=ISO-8859-1",
               "body_bytes": ("<html><head><meta property=\"og:title\" content=\"Caf\xe9 cr\xe8me\">"
                              "<title>x</title></head></html>").encode("latin-1")},
    "utf8-spelling": {"content_type": "text/html; Charset = utf8",
                      "body": og_html(title="Gr\u00fc\u00dfe")},
    "plain": {"content_type": "text/plain", "body": og_html()},
    "no-type": {"content_type": None, "body": og_html(title="Untyped")},
    "after-body": {"content_type": "text/html",
                   "body": "<html><head><title>Before</title></head><body>"
                           "<meta property=\"og:title\" content=\"After\"></body></html>"},
    # The title comes first; the description lies beyond the first 64 KiB.
    "large": {"content_type": "text/html",
              "body": "<html><head><meta property=\"og:title\" content=\"Large page\">"
                      "<!--" + "x" * 70000 + "-->"
                      "<meta property=\"og:description\" content=\"too far\"></head></html>"},
    # Its og:image is the site's own /img/picture.png, at the address the page was asked on.
    "site-image": {"content_type": "text/html; charset=utf-8", "image_on_site": "/img/picture.png"},
    "not-found": {"status": 404, "content_type": "text/html", "body": og_html()},
    # Sends its head, then one byte every half second.
    "trickle": {"content_type": "text/html", "body": "<html><head><title>Slow", "trickle_ms": 500},
    "chain": {"status": 301, "location": "/og/chain-2"},
    "chain-2": {"status": 302, "location": "/og/article"},
    "loop": {"status": 302, "location": "/og/loop"},
    # To the address in "to".
    "redirect": {"status": 302, "location": ""},
}


class OGPages:
    def __init__(self, pictures_dir=None):
        self.pictures_dir = pictures_dir
        self.pages = {name: dict(page) for name, page in FIXED.items()}
        self.hits = {}
        self.answered = []  # {"name", "seq"} for each answer, in the order they were given
        self.holds = {}  # page name -> the event that lets its held fetches answer

    async def serve(self, request):
        name = request.match_info["name"]
        page = self.pages.get(name)
        self.hits[name] = self.hits.get(name, 0) + 1
        if page is not None and page.get("hold"):
            try:
                await asyncio.wait_for(self.holds[name].wait(), MAX_HOLD_SECONDS)
            except asyncio.TimeoutError:
                pass
            page = self.pages.get(name)
        # Taken before the answer leaves: a client's later packet always has a higher number.
        self.answered.append({"name": name, "seq": next_seq()})
        if page is None:
            return web.Response(status=404, text="no such page")
        status = page.get("status", 200)
        location = page.get("location")
        if name == "redirect":
            location = request.query.get("to", "")
        body = page.get("body_bytes")
        if body is None and page.get("image_on_site"):
            body = og_html(title="Site picture", image=f"{request.scheme}://{request.host}{page['image_on_site']}")
            body = body.encode("utf-8")
        if body is None:
            body = page.get("body", "").encode("utf-8")
        if location is not None:
            return web.Response(status=status, headers={"Location": location})
        if page.get("trickle_ms"):
            return await self._trickle(request, page, body)
        if page.get("content_type", "") is None:
            # No Content-Type header at all (aiohttp would add one of its own).
            head = (f"HTTP/1.1 {status} OK\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode()
            request.transport.write(head + body)
            request.transport.close()
            raise asyncio.CancelledError()
        content_type = page.get("content_type", "text/html")
        return web.Response(status=status, body=body, headers={"Content-Type": content_type})

    async def _trickle(self, request, page, body):
        response = web.StreamResponse(status=page.get("status", 200),
                                      headers={"Content-Type": page.get("content_type", "text/html")})
        await response.prepare(request)
        await response.write(body)
        interval = page["trickle_ms"] / 1000
        loop = asyncio.get_running_loop()
        deadline = loop.time() + MAX_TRICKLE_SECONDS
        try:
            while loop.time() < deadline:
                await asyncio.sleep(interval)
                await response.write(b".")
        except (ConnectionResetError, asyncio.CancelledError):
            pass
        return response

    async def picture(self, request):
        name = request.match_info["name"]
        self.hits["img/" + name] = self.hits.get("img/" + name, 0) + 1
        path = self.pictures_dir / name if self.pictures_dir is not None else None
        # Only plain names of files in the folder.
        if path is None or "/" in name or name.startswith(".") or not path.is_file():
            return web.Response(status=404, text="no such picture")
        content_type = {".png": "image/png", ".jpg": "image/jpeg", ".webp": "image/webp", ".gif": "image/gif",
                        ".tiff": "image/tiff", ".bmp": "image/bmp"}.get(path.suffix.lower(), "application/octet-stream")
        return web.Response(body=path.read_bytes(), headers={"Content-Type": content_type})

    async def add_page(self, request):
        spec = await read_json_body(request)
        name = spec.get("name")
        if not isinstance(name, str) or not name or "/" in name:
            raise BadRequest('"name" must be a page name')
        page = {}
        if "status" in spec:
            if not isinstance(spec["status"], int) or not 200 <= spec["status"] <= 599:
                raise BadRequest('"status" must be an HTTP status')
            page["status"] = spec["status"]
        if "content_type" in spec:
            if spec["content_type"] is not None and not isinstance(spec["content_type"], str):
                raise BadRequest('"content_type" must be a string or null')
            page["content_type"] = spec["content_type"]
        if "location" in spec:
            page["location"] = str(spec["location"])
        if "body_b64" in spec:
            page["body_bytes"] = base64.b64decode(spec["body_b64"])
        elif "body" in spec:
            page["body"] = str(spec["body"])
        if "trickle_ms" in spec:
            page["trickle_ms"] = max(1, int(spec["trickle_ms"]))
        waiting = self.holds.get(name)
        if spec.get("hold"):
            page["hold"] = True
            if waiting is None or waiting.is_set():
                self.holds[name] = asyncio.Event()
        elif waiting is not None:
            # Fetches still held answer with the page that replaces theirs.
            del self.holds[name]
            waiting.set()
        self.pages[name] = page
        return reply({"name": name})

    async def release(self, request):
        spec = await read_json_body(request)
        name = spec.get("name")
        hold = self.holds.get(name) if isinstance(name, str) else None
        if hold is None:
            raise BadRequest('"name" must be a held page')
        hold.set()
        return reply({"name": name})

    async def list_hits(self, request):
        return reply({"hits": self.hits, "answered": self.answered})

    def add_routes(self, app):
        app.router.add_get("/og/{name}", self.serve)
        app.router.add_get("/img/{name}", self.picture)
        app.router.add_post("/_admin/og/pages", self.add_page)
        app.router.add_post("/_admin/og/release", self.release)
        app.router.add_get("/_admin/og/hits", self.list_hits)
