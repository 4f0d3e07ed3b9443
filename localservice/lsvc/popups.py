"""The post-meeting popup service: one GET route whose query is recorded and
whose answer an admin call chooses."""

import asyncio

from aiohttp import web

from .jsonreply import BadRequest, read_json_body, reply

ROUTE = "/popups"
ADMIN_PREFIX = "/_admin/popups"
# What the route answers: no ads, one promotion with an image, one sign-up
# offer, an entry of a type the client does not know, text that is not
# JSON, or no ads after holding the reply for HELD_SECONDS.
KINDS = ("none", "image", "signup", "video", "malformed", "held")
HELD_SECONDS = 4
MAX_QUERIES = 1000


def _entry(kind):
    content = {"type": kind, "title": "Quorvane Pro", "text": "More of your meetings, for less.",
               "button_text": "See plans", "tags": {"site_tag": "post-meeting"}}
    if kind == "image":
        content["image"] = {"desktop_horizontal": {
            "link": "http://127.0.0.1/pricing", "alt": "Quorvane Pro", "target": "_blank",
            "media_file": {"ext": "png", "url": "http://127.0.0.1/promo.png", "width": 728, "height": 90,
                           "mime": "image/png"}}}
    if kind == "signup":
        content["title"] = "Sign up, it is free"
        content["text"] = "Host your own meetings."
    return {"uid": 4201, "categories": ["post_meeting_popups"], "content": content}


class PopupService:
    def __init__(self):
        self.kind = "none"
        self.queries = []

    async def popups(self, request):
        if len(self.queries) < MAX_QUERIES:
            self.queries.append(request.query_string)
        kind = self.kind
        if kind == "held":
            await asyncio.sleep(HELD_SECONDS)
            return reply({"ads": []})
        if kind == "malformed":
            return web.Response(text="{\"ads\": [", content_type="application/json")
        if kind == "none":
            return reply({"ads": []})
        return reply({"ads": [_entry(kind)]})

    async def set_reply(self, request):
        body = await read_json_body(request)
        if body.get("reply") not in KINDS:
            raise BadRequest(f'"reply" must be one of {", ".join(KINDS)}')
        self.kind = body["reply"]
        return reply({"reply": self.kind})

    async def get_queries(self, request):
        return reply({"queries": self.queries})

    async def reset(self, request):
        self.kind = "none"
        self.queries.clear()
        return reply({})

    def add_routes(self, app):
        app.router.add_get(ROUTE, self.popups)
        app.router.add_post(ADMIN_PREFIX + "/reply", self.set_reply)
        app.router.add_get(ADMIN_PREFIX + "/queries", self.get_queries)
        app.router.add_post(ADMIN_PREFIX + "/reset", self.reset)
