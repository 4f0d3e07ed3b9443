"""What the web API's routes read from a request and the errors they answer with."""

import re

from .jsonreply import ApiError, BadRequest

MAX_LIST_LIMIT = 1000


def unauthorized(reason):
    return ApiError(401, "invalid_token", f"The access token is {reason}",
                    headers={"WWW-Authenticate": 'Bearer error="invalid_token"'})


def not_found(what):
    return ApiError(404, "not_found", f"{what} not found")


async def params_of(request):
    """Query parameters, plus the form body of a POST that sends one."""
    params = dict(request.query)
    if request.method == "POST" and request.content_type == "application/x-www-form-urlencoded":
        form = await request.post()
        params.update({k: v for k, v in form.items() if isinstance(v, str)})
    return params


def text_param(params, name, required=True):
    value = params.get(name)
    if value is None:
        if required:
            raise BadRequest(f'"{name}" parameter required')
        return ""
    return value


def int_param(params, name, default):
    value = params.get(name)
    if value is None or value == "":
        return default
    if not re.fullmatch(r"-?[0-9]{1,10}", value):
        raise BadRequest(f'"{name}" must be a decimal number')
    return int(value)
