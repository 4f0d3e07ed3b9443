"""Test controls of the web API besides faults: service clock, tokens, sign-in codes."""

from .faults import ADMIN_PREFIX
from .jsonreply import BadRequest, read_json_body, reply

MAX_CLOCK_OFFSET = 10 * 365 * 86400


def add_state_routes(app, state):
    async def set_clock(request):
        offset = (await read_json_body(request)).get("offset")
        if isinstance(offset, bool) or not isinstance(offset, int) or abs(offset) > MAX_CLOCK_OFFSET:
            raise BadRequest('"offset" must be a number of seconds')
        state.clock.offset = offset
        return reply({"offset": offset, "now": state.clock.now()})

    async def tokens(request):
        body = await read_json_body(request)
        action = body.get("action")
        token = body.get("access_token")
        email = body.get("email")
        if (token is not None and not isinstance(token, str)) or (email is not None and not isinstance(email, str)):
            raise BadRequest('"access_token" and "email" must be strings')
        if action == "expire":
            count = state.tokens.expire(token)
        elif action == "revoke" and token is not None:
            count = state.tokens.revoke(token)
        elif action == "revoke" and email is not None:
            count = state.tokens.revoke_account(email)
        else:
            raise BadRequest('"action" must be "expire", or "revoke" with "access_token" or "email"')
        return reply({"changed": count})

    async def auth_code(request):
        body = await read_json_body(request)
        email = body.get("email")
        redirect_uri = body.get("redirect_uri")
        if email not in state.accounts or not isinstance(redirect_uri, str) or not redirect_uri:
            raise BadRequest('a known "email" and a "redirect_uri" are required')
        return reply({"code": state.issue_auth_code(email, redirect_uri)})

    app.router.add_post(ADMIN_PREFIX + "clock", set_clock)
    app.router.add_post(ADMIN_PREFIX + "tokens", tokens)
    app.router.add_post(ADMIN_PREFIX + "auth_codes", auth_code)
