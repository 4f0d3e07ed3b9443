"""A stand-in of the product's web site: the single-sign-on pages the desktop client opens.

Contract (see CONTRACT.md): the client only opens "/auth/<provider>?auth_origin=..." (providers
"google_oauth2", "facebook", "apple") and "/logout?redirect_uri=..." (the directory accounts) in the
user's browser and never reads the answer. Here every such page shows one sign-in form; an account's
e-mail address and password store a fresh shared configuration whose token the answer shows as a
"quorvane://--st%20<token>" link, and as the command line that hands it to a running client. Fetching that
configuration (GET /api/v4/shared_configs/<token> of the web API) gives out a new token pair in "v4".
"""

import html
import secrets

from aiohttp import web

PROVIDERS = ("google_oauth2", "facebook", "apple")
MAX_FORM_BODY = 16 * 1024


def page(title, body, status=200):
    text = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + html.escape(title) +
            "</title></head><body>\n<h1>" + html.escape(title) + "</h1>\n" + body + "\n</body></html>\n")
    return web.Response(text=text, status=status, content_type="text/html",
                        headers={"Cache-Control": "no-store", "X-Frame-Options": "DENY"})


def sign_in_form(provider, message=""):
    note = f"<p class=\"error\">{html.escape(message)}</p>\n" if message else ""
    return (note + "<form method=\"post\" action=\"/sign_in\">\n"
            f"<input type=\"hidden\" name=\"provider\" value=\"{html.escape(provider)}\">\n"
            "<label>E-mail <input type=\"email\" name=\"email\" autocomplete=\"username\"></label>\n"
            "<label>Password <input type=\"password\" name=\"password\" "
            "autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\">Sign in</button>\n</form>")


class WebSite:
    def __init__(self, state):
        self.state = state

    async def provider_page(self, request):
        provider = request.match_info["provider"]
        if provider not in PROVIDERS:
            return page("Unknown sign-in provider", "<p>There is no such sign-in.</p>", status=404)
        return page("Sign in with " + provider, sign_in_form(provider))

    async def logout_page(self, request):
        # The directory accounts: signed out first, then the same form.
        return page("Sign in with your directory account", sign_in_form("qrv_ad"))

    async def callback_page(self, request):
        return page("Signed in", "<p>You may close this page.</p>")

    async def sign_in(self, request):
        if request.content_length is not None and request.content_length > MAX_FORM_BODY:
            return page("Sign-in failed", "<p>The form is too large.</p>", status=413)
        form = await request.post()
        email = form.get("email")
        password = form.get("password")
        provider = form.get("provider")
        if not isinstance(provider, str):
            provider = ""
        account = self.state.accounts.get(email) if isinstance(email, str) else None
        if (account is None or not isinstance(password, str)
                or not secrets.compare_digest(password.encode(), account["password"].encode())):
            return page("Sign-in failed", sign_in_form(provider, "Wrong e-mail address or password"), status=401)
        token = "sso-" + secrets.token_urlsafe(18)
        # Opens no meeting; the client signs in with the "v4" pair it gets for the token.
        self.state.shared_configs[token] = {"account": account["email"], "meeting_url": "",
                                            "no_conference": "true", "original_site": "main",
                                            "locale": "", "resource_password": ""}
        link = "quorvane://--st%20" + token
        return page("Signed in", (
            f"<p><a id=\"client-link\" href=\"{html.escape(link)}\">Open Quorvane</a></p>\n"
            f"<p>Or run: <code id=\"client-command\">Quorvane \"{html.escape(link)}\"</code></p>"))

    def add_routes(self, app):
        r = app.router
        r.add_get("/auth/callback", self.callback_page)
        r.add_get("/auth/{provider}", self.provider_page)
        r.add_get("/logout", self.logout_page)
        r.add_post("/sign_in", self.sign_in)
