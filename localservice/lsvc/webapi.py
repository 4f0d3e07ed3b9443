"""The web API, version 4, answered from the in-memory state."""

import copy
import json
import re
import secrets

from aiohttp import web

from . import broadcasts
from .jsonreply import MAX_JSON_BODY, ApiError, BadRequest, error, read_body, read_json_body, reply
from .state import sha256_hex
from .webfiles import AccountFiles
from .webparams import int_param, not_found, params_of, text_param, unauthorized

P = "/api/v4/"
_T_PATTERN = re.compile(r"-?[0-9]{1,19}")
ADHOC_LIFETIME = 7 * 86400
# Addresses the invitation route always refuses, as a mail server that does
# not take them would.
REFUSED_INVITEES = {"refused@quorvane.test"}

# The settings a new account starts with: every member the client reads.
NEW_CUSTOMIZATIONS = {
    "bundle_trial_ended_message": "", "softphone": "no", "softphone_enabled": "no", "softphone_voicemail": "no",
    "softphone_callforwarding": "no", "softphone_callforwarding_number": "", "softphone_callforwarding_schedule": "no",
    "softphone_callforwarding_schedule_start": -1, "softphone_callforwarding_schedule_end": -1,
    "suppress_softphone_change": "no", "suppress_heart_badge": "no", "softphone_ringing": "yes",
    "softphone_sms_enabled": "no", "application_conference_leave": "ask",
}
NEW_AUDIO_ATTRS = {
    "entry_and_exit_tone": "on", "announce_caller_count": "off", "display_al": "on", "ask_job_code": "off",
    "conference_recording": "manual", "chat": "on", "wait_for_host": "off", "continue_without_host": "on",
    "conference_dialout_policy": "all", "conference_lobby": "off", "conference_subconf_policy": "off",
    "conference_subconf_rooms": "0", "conference_maxduration": "240", "conference_ss_policy": "all",
    "conference_video_policy": "all", "conference_chat_message_host": "on", "conference_chat_message_public": "on",
    "conference_chat_message_private": "on", "invite_show_international_numbers": "off",
}


class WebApi(AccountFiles):
    def __init__(self, state, store, storage_url):
        self.state = state
        self.store = store
        # The survey answers the clients posted, in arrival order.
        self.user_polls = []
        # Publish addresses of files and avatars point at the storage service.
        self.storage_url = storage_url
        # Ad-hoc subscription id -> (owner's e-mail, reference); the fixture's
        # references are known from the start.
        self.adhoc = {ref["subscription_id"]: (email, ref)
                      for email, account in state.accounts.items() for ref in account["ad_hoc_references"]}
        self.short_links = {}
        self.base_url = None
        # The SIP gateway's base URL; an equipment's "sbc_url" of "{sip_gateway}" stands for it.
        self.gateway_url = None
        self.token_requests = []
        self.validation_emails_sent = []  # subscription ids, in order
        self.invitations_sent = []  # what each invitation sent to its well-formed addresses

    # --- authentication -------------------------------------------------

    def account(self, request, params):
        header = request.headers.get("Authorization", "")
        scheme, _, value = header.partition(" ")
        token = value.strip() if scheme.lower() == "bearer" else params.get("access_token", "")
        if not token:
            raise unauthorized("missing")
        email, reason = self.state.tokens.check(token, "access")
        if email is None:
            raise unauthorized(reason)
        return self.state.accounts[email]

    def client_secret(self, params):
        client_id = params.get("client_id", "")
        secret = self.state.clients.get(client_id)
        if secret is None:
            raise ApiError(401, "invalid_client", "unknown client_id")
        return client_id, secret

    def check_signature(self, params, before="", after=""):
        """The signed-request check: sig = SHA-256 of before, client id, _t, secret, after.

        The signature is checked first, then the age of "_t": a stale but
        authentic request is refused with retcode 12 and the service's time,
        which is what lets the caller correct its clock.
        """
        client_id, secret = self.client_secret(params)
        t = params.get("_t", "")
        if not _T_PATTERN.fullmatch(t):
            raise BadRequest('"_t" must be a decimal number of seconds')
        expected = sha256_hex(before + client_id + t + secret + after)
        if not secrets.compare_digest(expected, params.get("sig", "")):
            raise ApiError(403, "invalid_signature", "The request signature does not match")
        now = self.state.clock.now()
        if abs(now - int(t)) > self.state.max_skew:
            raise ApiError(200, "request_is_too_old", "The request time is out of range",
                           retcode=12, _t=now)

    def check_resource_signature(self, params, password):
        """A protected resource wants SHA-256 of its password as "resource_signature"."""
        if not password:
            return
        given = params.get("resource_signature", "")
        if not secrets.compare_digest(given, sha256_hex(password)):
            raise ApiError(403, "invalid_password", "The resource password is wrong")

    # --- records ----------------------------------------------------------

    def subscription(self, account):
        return copy.deepcopy(self.storage_view(account, account["subscription"]))

    def account_by_meeting_url(self, url):
        account = self.state.by_meeting_url.get(url)
        if account is None:
            raise not_found("meeting")
        return account

    def meeting_password(self, account):
        sub = account["subscription"]
        if "meeting" in sub.get("resource_password_scope", []):
            return sub.get("resource_password", "")
        return ""

    def file_resource(self, meta):
        name = meta.get("name", "")
        ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
        audio = ext in ("mp3", "wav", "ogg", "m4a")
        video = ext in ("mp4", "webm", "mov", "mkv", "mpeg", "mpg")
        url = self.storage_url() + "/p/" + meta["publish_id"]
        conversion = meta.get("conversion")
        thumbnail = ""
        if conversion is None:
            # One converted page: the first page of a document, the poster frame of a medium.
            pages = [{"idx": 0, "name": name, "image_url": url + "/pages/0.png",
                      "thumbnail_url": url + "/pages/0-thumb.png", "image_url_internal": url + "/pages/0.png"}]
            progress, failed, duration = 100, False, meta.get("duration", 0)
        else:
            # A broadcast resource: what its conversion found, once it is done.
            progress = meta.get("conversion_progress", 100)
            done = progress >= 100
            failed = done and conversion["error"]
            pages = broadcasts.pages_of(url, conversion["pages"]) if done and not failed and not (audio or video) else []
            duration = conversion["duration"] if done and not failed else 0
            # A converted document is shown by its first page.
            thumbnail = pages[0]["thumbnail_url"] if pages else ""
        return {
            "id": meta["id"], "created_at": meta["created_at"],
            "description": meta.get("description", ""),
            "resource_type": meta.get("resource_type", ""),
            "url": url,
            "conversion_progress": progress, "icon_type": ext or "file", "size": meta["size"],
            "conversion_error": failed, "duration": duration, "password": "",
            "reference_number": meta.get("reference_number", ""), "name": name,
            "pages": pages,
            "thumbnail_url": thumbnail, "preview_url": "", "local_url": "",
            "media": {"audio": audio, "document": not (audio or video),
                      "screen_sharing": False, "video": video},
        }

    def recording_resource(self, rec):
        """A conference recording as the storage lists it: its address and the password it is played with."""
        return {"id": rec["id"], "created_at": rec.get("created_at", 0), "description": rec.get("description", ""),
                "resource_type": "conference_recording", "url": rec["recording_url"],
                "conversion_progress": 100, "icon_type": "recording", "size": rec.get("size", 0),
                "conversion_error": False, "duration": rec.get("duration", broadcasts.DEFAULT_MEDIA_SECONDS),
                "password": rec.get("password", ""), "reference_number": rec.get("reference_number", ""),
                "name": rec.get("description", ""), "pages": [], "thumbnail_url": "", "preview_url": "",
                "local_url": "",
                "media": {"audio": True, "document": False, "screen_sharing": False, "video": False}}

    def storage_used(self, account):
        """Bytes of the account's stored files."""
        return sum(m["size"] for m in self.store.find(lambda m: m.get("owner") == account["email"]
                                                      and m.get("kind") == "account"))

    def storage_view(self, account, sub):
        """The subscription with its storage sizes in megabytes, the used size counted from the files."""
        if "max_storage_size" not in sub:
            return sub
        used = (self.storage_used(account) + (1 << 20) - 1) >> 20
        base = sub.get("current_storage_size", "0")
        base = int(base) if str(base).isdigit() else 0
        return dict(sub, current_storage_size=str(base + used))

    # --- tokens and sign-in ------------------------------------------------

    async def token(self, request):
        params = await params_of(request)
        # What a test may read back: the grant and the device, never a token or secret.
        self.token_requests.append({"grant_type": params.get("grant_type", ""),
                                    "device_id": params.get("device_id"), "device_name": params.get("device_name")})
        fault = request.get("fault")
        if fault is not None and fault.kind == "invalid_client":
            raise ApiError(400, "invalid_client", "Injected client refusal")
        if fault is not None and fault.kind == "invalid_grant":
            raise ApiError(400, "invalid_grant", "Injected grant refusal")
        if fault is not None and fault.kind == "not_json":
            return web.Response(status=200, text="<html>token service down</html>", content_type="text/html")
        _, secret = self.client_secret(params)
        if not secrets.compare_digest(params.get("client_secret", "").encode(), secret.encode()):
            raise ApiError(401, "invalid_client", "client_secret does not match")
        grant = params.get("grant_type", "")
        if grant == "password":
            account = self.state.accounts.get(text_param(params, "username"))
            password = text_param(params, "password").encode()
            if account is None or not secrets.compare_digest(password, account["password"].encode()):
                raise ApiError(400, "invalid_grant", "Wrong e-mail address or password")
            email = account["email"]
        elif grant == "authorization_code":
            email = self.state.take_auth_code(text_param(params, "code"), text_param(params, "redirect_uri"))
            if email is None:
                raise ApiError(400, "invalid_grant", "The authorization code is not valid")
        elif grant == "refresh_token":
            value = text_param(params, "refresh_token")
            email, reason = self.state.tokens.check(value, "refresh")
            if email is None:
                raise ApiError(400, "invalid_grant", f"The refresh token is {reason}")
            self.state.tokens.revoke(value)
        elif grant == "upgrade_token":
            account = self.state.by_v3_token.get(text_param(params, "ws_access_token"))
            if account is None:
                raise ApiError(400, "invalid_grant", "The version-3 token is not valid")
            email = account["email"]
        else:
            raise ApiError(400, "unsupported_grant_type", f"grant_type {grant!r} is not supported")
        access, refresh = self.state.tokens.issue(email)
        body = {"access_token": access.value, "refresh_token": refresh.value,
                "token_type": "bearer", "expires_in": self.state.tokens.access_ttl, "scope": ""}
        if fault is not None and fault.kind == "no_refresh_token":
            # RFC 6749 lets a refresh keep the old refresh token, which then stays valid.
            del body["refresh_token"]
            if grant == "refresh_token":
                self.state.tokens.reinstate(value)
        if fault is not None and fault.kind == "no_expires_in":
            del body["expires_in"]
        return reply(body)

    async def token_requests_list(self, request):
        return reply({"requests": self.token_requests})

    async def validation_emails_list(self, request):
        return reply({"subscriptions": self.validation_emails_sent})

    async def signup(self, request):
        params = await params_of(request)
        self.check_signature(params)
        _, secret = self.client_secret(params)
        if not secrets.compare_digest(params.get("client_secret", "").encode(), secret.encode()):
            raise ApiError(401, "invalid_client", "client_secret does not match")
        email = text_param(params, "email")
        password = text_param(params, "password")
        if "@" not in email or not password:
            raise BadRequest("an e-mail address and a password are required")
        if email in self.state.accounts:
            # retcode 5: the account exists and the password is its own, so the
            # client may sign in to it; retcode 17: the address is taken.
            if secrets.compare_digest(self.state.accounts[email]["password"].encode(), password.encode()):
                return error(200, "account_exists", "An account with these credentials exists", retcode=5)
            return error(200, "email_taken", "An account with this e-mail address exists", retcode=17)
        sub_id = self.state.new_id()
        sub = {
            "id": sub_id, "first_name": params.get("first_name", ""),
            "last_name": params.get("last_name", ""),
            "meeting_url": "meet.quorvane.test/" + sub_id, "access_code": self.state.new_id(),
            "status": "active", "email": email, "email_verification_state": "unverified",
            "user_id": "", "subscriber_pin": "", "country_id": "", "country_code": "",
            "toll_numbers": [], "toll_free_numbers": [], "screen_sharing_numbers": [],
            "origination_numbers": [], "unidials": [], "premium_toll_numbers": [], "default_number": "",
            "products": ["meeting", "video"], "ws_token": "ws-" + secrets.token_hex(8), "managed": False,
            "managed_settings": {"audio_settings": {"change": True}},
            "customizations": dict(NEW_CUSTOMIZATIONS), "audio_attrs": dict(NEW_AUDIO_ATTRS),
            "current_storage_size": "0", "max_storage_size": "1024",
            "resource_password": "", "resource_password_scope": [], "time_zone_id": "",
            "site_tag": params.get("site_tag", ""),
        }
        account = {"email": email, "password": password, "subscription": sub, "contacts": [],
                   "blocked_numbers": [], "ad_hoc_references": [], "wall": {}}
        self.state.accounts[email] = account
        self.state.by_subscription_id[sub_id] = account
        self.state.by_meeting_url[sub["meeting_url"]] = account
        access, refresh = self.state.tokens.issue(email)
        return reply({"access_token": access.value, "refresh_token": refresh.value,
                      "subscription": self.subscription(account)})

    async def send_credentials(self, request):
        params = await params_of(request)
        text_param(params, "email")
        # The same answer for known and unknown addresses: nothing to probe.
        return reply({})

    # --- subscription and account ---------------------------------------------

    async def get_subscription(self, request):
        account = self.account(request, await params_of(request))
        return reply({"subscription": self.subscription(account)})

    async def update_subscription(self, request):
        account = self.account(request, await params_of(request))
        body = await read_json_body(request)
        sub = account["subscription"]
        changes = {}
        for key, value in body.items():
            if key in ("audio_attrs", "customizations"):
                if not isinstance(value, dict) or not all(isinstance(v, str) for v in value.values()):
                    raise BadRequest(f'"{key}" must be an object of texts')
                changes[key] = value
            elif key in ("resource_password", "first_name", "last_name", "time_zone_id"):
                if not isinstance(value, str):
                    raise BadRequest(f'"{key}" must be a string')
                changes[key] = value
            elif key == "resource_password_scope":
                if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
                    raise BadRequest('"resource_password_scope" must be a list of texts')
                changes[key] = value
            else:
                raise BadRequest(f'"{key}" cannot be changed')
        for key, value in changes.items():
            if key in ("audio_attrs", "customizations"):
                sub.setdefault(key, {}).update(value)
            else:
                sub[key] = value
        return reply({"subscription": self.subscription(account)})

    async def subscription_by_dial_in(self, request):
        params = await params_of(request)
        number = request.match_info["number"]
        code = params.get("access_code", "")
        for account in self.state.accounts.values():
            sub = account["subscription"]
            numbers = [n.get("dial_in_number") for kind in ("toll_numbers", "toll_free_numbers")
                       for n in sub.get(kind, [])]
            if number in numbers and secrets.compare_digest(code.encode(), sub.get("access_code", "").encode()):
                return reply({"subscription": self.state.public_subscription(account)})
        # Denied ("retcode" 1), not a missing route: a client that got a
        # meeting id written as digits then looks it up as a meeting id.
        raise ApiError(200, "not_found", "subscription not found", retcode=1)

    async def subscription_by_meeting_url(self, request):
        call = self.state.call_meetings.get(request.match_info["url"])
        if call is not None:
            return reply({"subscription": copy.deepcopy(call["subscription"])})
        url = request.match_info["url"]
        account = self.state.by_meeting_url.get(url)
        if account is None and url.isdigit():
            # A meeting's numeric id is its access code.
            account = next((a for a in self.state.accounts.values()
                            if secrets.compare_digest(url.encode(), a["subscription"].get("access_code", "").encode())),
                           None)
        if account is None:
            # Like a dial-in number that matches nothing: Denied, so that the
            # client tells the user the meeting id is wrong.
            raise ApiError(200, "not_found", "subscription not found", retcode=1)
        return reply({"subscription": self.state.public_subscription(account)})

    async def validation_emails(self, request):
        account = self.account(request, await params_of(request))
        self.validation_emails_sent.append(account["subscription"]["id"])
        account["subscription"]["email_verification_state"] = "sent"
        return reply({"subscription": self.subscription(account)})

    async def user(self, request):
        account = self.account(request, await params_of(request))
        return reply({"user": copy.deepcopy(account["user"])})

    async def avatars(self, request):
        body = await read_json_body(request)
        ids = body.get("subscription_ids", [])
        urls = body.get("meeting_urls", [])
        if not isinstance(ids, list) or not isinstance(urls, list):
            raise BadRequest('"subscription_ids" and "meeting_urls" must be arrays')
        found = []
        for key, table in ((ids, self.state.by_subscription_id), (urls, self.state.by_meeting_url)):
            for value in key:
                account = table.get(value) if isinstance(value, str) else None
                if account is None and table is self.state.by_subscription_id and isinstance(value, str):
                    account = self.state.avatar_subscriptions.get(value)
                if account is not None and account not in found:
                    found.append(account)
        result = []
        for account in found:
            publish_id = account.get("avatar_publish_id")
            url = self.storage_url() + "/p/" + publish_id if publish_id else ""
            if url and account.get("avatar_name"):
                url += "/" + account["avatar_name"]
            sub_id = account["subscription"]["id"] if "subscription" in account else account["id"]
            result.append({"id": sub_id, "avatar": url,
                           "show_heart_badge": bool(account.get("show_heart_badge", False))})
        return reply({"subscriptions": result})

    async def rates(self, request):
        self.account(request, await params_of(request))
        return reply({"rates": copy.deepcopy(self.state.rates)})

    async def enabled_rates(self, request):
        account = self.account(request, await params_of(request))
        enabled = set(account.get("enabled_rates", []))
        return reply({"rates": [copy.deepcopy(r) for r in self.state.rates if r["id"] in enabled]})

    async def adhoc_references(self, request):
        account = self.account(request, await params_of(request))
        return reply({"ad_hoc_references": copy.deepcopy(account["ad_hoc_references"])})

    async def create_adhoc_reference(self, request):
        account = self.account(request, await params_of(request))
        sub_id = self.state.new_id()
        now = self.state.clock.now()
        ref = {"created_date": now, "expiration_date": now + ADHOC_LIFETIME,
               "meeting_url": "meet.quorvane.test/adhoc-" + secrets.token_hex(4), "subscription_id": sub_id}
        account["ad_hoc_references"].append(ref)
        self.adhoc[sub_id] = (account["email"], ref)
        return reply({"ad_hoc_reference": copy.deepcopy(ref)})

    async def adhoc_subscription(self, request):
        account = self.account(request, await params_of(request))
        sub_id = request.match_info["sid"]
        entry = self.adhoc.get(sub_id)
        if entry is None or entry[0] != account["email"]:
            raise not_found("subscription")
        sub = self.subscription(account)
        # One access code per ad-hoc meeting: the conference bridge finds the owner's meeting by it.
        code = self.state.adhoc_access_codes.get(sub_id) or self.state.new_id()
        self.state.adhoc_access_codes[sub_id] = code
        sub.update(id=sub_id, meeting_url=entry[1]["meeting_url"], access_code=code)
        return reply({"subscription": sub})

    # --- meetings, recordings, invitations -------------------------------------

    def own_conferences(self, account):
        sub_id = account["subscription"]["id"]
        return [c for c in self.state.conferences.values() if c["subscription_id"] == sub_id]

    async def conferences(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        offset = max(0, int_param(params, "offset", 0))
        limit = int_param(params, "limit", 10)
        items = self.own_conferences(account)
        if params.get("has_recordings") == "1":
            items = [c for c in items if c.get("has_recordings")]
        page = items[offset:offset + limit] if limit > 0 else items[offset:]
        return reply({"conferences": copy.deepcopy(page), "meta": {"total": len(items)}})

    async def conference(self, request):
        account = self.account(request, await params_of(request))
        conf = self.state.conferences.get(request.match_info["cid"])
        if conf is None or conf not in self.own_conferences(account):
            raise not_found("conference")
        return reply({"conference": copy.deepcopy(conf)})

    async def user_poll(self, request):
        # A poll names the call by the numbers the client knows (the
        # conference's subscription id and the call id); none is looked up
        # and no sign-in is asked. The raw body is kept for the tests.
        raw = await read_body(request, MAX_JSON_BODY)
        if raw is None:
            raise BadRequest("body too large")
        try:
            body = json.loads(raw.decode("utf-8"))
        except (UnicodeDecodeError, ValueError, RecursionError) as e:
            raise BadRequest(f"body is not JSON: {e}") from e
        if not isinstance(body, dict) or body.get("thumb") not in ("up", "down"):
            raise BadRequest('"thumb" must be "up" or "down"')
        self.user_polls.append({"conference": request.match_info["cid"], "call": request.match_info["call"],
                                "content_type": request.headers.get("Content-Type", ""),
                                "body": raw.decode("utf-8")})
        return reply({}, status=201)

    async def user_polls_list(self, request):
        return reply({"polls": self.user_polls})

    async def recording(self, request):
        account = self.account(request, await params_of(request))
        rec = self.state.recordings.get(request.match_info["ref"])
        if rec is None or rec["subscription_id"] != account["subscription"]["id"]:
            raise not_found("recording")
        # The password and length a recording is broadcast with belong to the storage's listing.
        return reply({"recording": {k: v for k, v in rec.items() if k not in ("subscription_id", "password", "duration")}})

    async def broadcast_resources(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        sub_id = account["subscription"]["id"]
        files = [self.file_resource(m) for m in self.store.find(
            lambda m: m.get("owner") == account["email"]
            and m.get("resource_type") in ("broadcast_resource", "conference_recording"))]
        files += [{"id": r["id"], "resource_type": "conference_recording", "url": r["recording_url"],
                   "description": r["description"], "reference_number": r["reference_number"]}
                  for r in self.state.recordings.values() if r["subscription_id"] == sub_id]
        offset = max(0, int_param(params, "offset", 0))
        limit = int_param(params, "limit", 0)
        page = files[offset:offset + limit] if limit > 0 else files[offset:]
        return reply({"files": page, "meta": {"total": len(files)}})

    async def votes(self, request):
        params = await params_of(request)
        score = int_param(params, "score", 0)
        if not 0 <= score <= 5:
            raise BadRequest('"score" must be 0 to 5')
        return reply({})

    async def short_urls(self, request):
        params = await params_of(request)
        self.account(request, params)
        url = text_param(params, "url")
        if not url:
            raise BadRequest('"url" must not be empty')
        key = secrets.token_urlsafe(6)
        self.short_links[key] = url
        return reply({"short_url": self.base_url() + "s/" + key})

    async def shared_config(self, request):
        params = await params_of(request)
        token = request.match_info["token"]
        config = self.state.shared_configs.get(token)
        if config is None:
            raise not_found("shared configuration")
        if params.get("check") != "true":
            # Handed out once unless the caller asks to keep it.
            del self.state.shared_configs[token]
        account = self.state.accounts[config["account"]]
        access, refresh = self.state.tokens.issue(account["email"])
        sub = account["subscription"]
        result = {k: v for k, v in config.items() if k != "account"}
        result.update(access_token=access.value, subscription_id=sub["id"], email=account["email"],
                      name=(sub.get("first_name", "") + " " + sub.get("last_name", "")).strip(),
                      v4={"access_token": access.value, "refresh_token": refresh.value,
                          "token_type": "bearer", "expires_in": self.state.tokens.access_ttl, "scope": ""})
        return reply({"shared_config": result})

    def invitation_text(self, account, locale):
        sub = account["subscription"]
        numbers = ", ".join(n["international_format"] for n in sub.get("toll_numbers", []))
        values = {"name": (sub.get("first_name", "") + " " + sub.get("last_name", "")).strip(),
                  "meeting_url": sub["meeting_url"], "access_code": sub.get("access_code", ""),
                  "numbers": numbers, "locale": locale or "en"}
        template = self.state.invite_template
        return reply({"email_template": template["text"].format(**values),
                      "email_template_html": template["html"].format(**values)})

    async def invitation(self, request):
        params = await params_of(request)
        return self.invitation_text(self.account(request, params), params.get("locale", ""))

    async def invitation_by_meeting_url(self, request):
        params = await params_of(request)
        account = self.account_by_meeting_url(request.match_info["url"])
        self.check_resource_signature(params, self.meeting_password(account))
        return self.invitation_text(account, params.get("locale", ""))

    async def send_invitation(self, request):
        params = await params_of(request)
        self.account(request, params)
        emails = [e.strip() for e in re.split(r"[,;]", text_param(params, "emails")) if e.strip()]
        sent = [e for e in emails if re.fullmatch(r"[^@\s]+@[^@\s]+", e) and e.lower() not in REFUSED_INVITEES]
        rejected = [e for e in emails if e not in sent]
        if sent:
            self.invitations_sent.append({"emails": sent, "subject": params.get("subject", ""),
                                          "start_time": params.get("start_time", ""),
                                          "duration": params.get("duration", "")})
        return reply({"sent_list": ",".join(sent), "rejected_list": ",".join(rejected)})

    async def invitations_list(self, request):
        return reply({"invitations": self.invitations_sent})

    async def check_password(self, request):
        params = await params_of(request)
        account = self.account_by_meeting_url(request.match_info["url"])
        password = self.meeting_password(account) or self.state.meeting_passwords.get(account["subscription"]["meeting_url"], "")
        given = params.get("resource_signature", "")
        if secrets.compare_digest(given, sha256_hex(password)):
            return reply({"error": ""})
        return reply({"error": "invalid_password"})

    # --- wall -------------------------------------------------------------------

    async def own_wall(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        return reply({"wall": copy.deepcopy(account["wall"])})

    async def wall_of(self, account, params):
        self.check_resource_signature(params, account["wall"].get("password", ""))
        return reply({"wall": {k: v for k, v in account["wall"].items() if k != "password"}})

    async def wall_by_subscription(self, request):
        account = self.state.by_subscription_id.get(request.match_info["sid"])
        if account is None:
            raise not_found("wall")
        return await self.wall_of(account, await params_of(request))

    async def wall_by_meeting_url(self, request):
        account = self.account_by_meeting_url(request.match_info["url"])
        return await self.wall_of(account, await params_of(request))

    async def update_wall(self, request):
        account = self.account(request, await params_of(request))
        account["wall"].update(await read_json_body(request))
        return reply({"wall": copy.deepcopy(account["wall"])})

    # --- phone numbers, equipment, reference data -------------------------------

    async def country_code(self, request):
        return reply({"country_code": self.state.country_code})

    async def customer_services(self, request):
        return reply({"customer_services": copy.deepcopy(self.state.customer_services)})

    async def time_zones(self, request):
        return reply({"time_zones": copy.deepcopy(self.state.time_zones)})

    async def time_zone(self, request):
        zone_id = request.match_info["zid"]
        for zone in self.state.time_zones:
            if str(zone["id"]) == zone_id:
                return reply({"time_zone": copy.deepcopy(zone)})
        raise not_found("time zone")

    async def softphone_countries(self, request):
        self.account(request, await params_of(request))
        return reply(copy.deepcopy(self.state.softphone_countries))

    async def equipment(self, request):
        key = request.match_info.get("eid") or request.match_info.get("pid") or ""
        entry = copy.deepcopy(self.state.equipment.get(key, self.state.equipment.get("default")))
        if self.gateway_url is not None and isinstance(entry.get("sbc_url"), str):
            entry["sbc_url"] = entry["sbc_url"].replace("{sip_gateway}", self.gateway_url())
        return reply({"equipment": entry})

    async def bind_phone_number(self, request):
        params = await params_of(request)
        self.check_signature(params)
        sid = request.match_info.get("sid")
        if sid is not None:
            account = self.account(request, params)
            if account["subscription"]["id"] != sid:
                raise not_found("subscription")
        body = await read_json_body(request)
        guid = body.get("guid")
        ttl = body.get("maximum_ttl")
        if not isinstance(guid, str) or not guid:
            raise BadRequest('"guid" must be a non-empty string')
        if isinstance(ttl, bool) or not isinstance(ttl, int) or ttl <= 0:
            raise BadRequest('"maximum_ttl" must be a positive number')
        npa = body.get("npa", "") if isinstance(body.get("npa", ""), str) else ""
        did = "+1" + (npa or "555").ljust(3, "5")[:3] + str(secrets.randbelow(10 ** 7)).zfill(7)
        return reply({"redirect_did": did})

    async def search_phone_number(self, request):
        params = await params_of(request)
        account = self.account(request, params)
        header = request.headers.get("Authorization", "")
        token = header.partition(" ")[2].strip()
        number = text_param(params, "phone_number")
        sub_id = text_param(params, "subscription_id")
        self.check_signature(params, before=sub_id + token, after=number)
        digits = re.sub(r"\D", "", number)
        found = [c for c in account["contacts"] if any(re.sub(r"\D", "", p["phone_number"]) == digits
                                                       for p in c.get("contact_phone_numbers", []))]
        return reply({"contacts": copy.deepcopy(found)})

    async def lookup_phone_number(self, request):
        params = await params_of(request)
        self.check_signature(params)
        number = request.match_info["number"]
        result = {"phone_number": number, "name": "", "city": "", "country_id": params.get("country_id", "")}
        for account in self.state.accounts.values():
            for contact in account["contacts"]:
                for p in contact.get("contact_phone_numbers", []):
                    if p["phone_number"] == number:
                        result["name"] = contact.get("name", "")
        for field in params.get("exclude_fields", "").split(","):
            result.pop(field, None)
        return reply(result)

    # --- contacts -----------------------------------------------------------------

    def contacts_account(self, request, params):
        account = self.account(request, params)
        sub_id = params.get("subscription_id", "")
        if sub_id and sub_id != account["subscription"]["id"]:
            raise ApiError(403, "forbidden", "subscription_id is not the caller's")
        return account

    def contact(self, account, contact_id):
        for contact in account["contacts"]:
            if str(contact["id"]) == contact_id:
                return contact
        raise not_found("contact")

    def number_record(self, number_id, number, primary):
        digits = re.sub(r"\D", "", number)
        e164 = "+" + digits if digits else ""
        return {"id": number_id, "phone_number": number, "e164_phone_number": e164,
                "international_format_phone_number": e164, "type": "other", "primary": primary}

    def contacts_list(self, account, entries):
        version = account.get("contacts_version", 1)
        digest = sha256_hex(f"{account['subscription']['id']}:{version}")[:32]
        return reply({"retcode": 0, "contacts": entries, "version": version, "version_hash": digest,
                      "version_timestamp": account.get("contacts_timestamp", 1700000000)})

    def entry_reply(self, request, entry):
        """A block answer: the entry under "contact", or one of the faults a test asked for."""
        fault = request.get("fault")
        kind = fault.kind if fault is not None else None
        if kind == "not_json":
            return web.Response(status=200, text="<html>contacts down</html>", content_type="text/html")
        if kind == "contact_at_root":
            return reply(dict(entry, retcode=0))
        shapes = {"contact_empty": {}, "contact_array": [], "contact_text": "blocked"}
        return reply({"retcode": 0, "contact": shapes[kind] if kind in shapes else entry})

    async def contacts(self, request):
        account = self.contacts_account(request, await params_of(request))
        if request.get("fault") is not None and request["fault"].kind == "not_json":
            return web.Response(status=200, text="<html>contacts down</html>", content_type="text/html")
        return self.contacts_list(account, copy.deepcopy(account["contacts"]))

    async def contacts_version(self, request):
        account = self.contacts_account(request, await params_of(request))
        return reply({"retcode": 0, "version": account.get("contacts_version", 1)})

    async def blocked(self, request):
        account = self.contacts_account(request, await params_of(request))
        if request.get("fault") is not None and request["fault"].kind == "not_json":
            return web.Response(status=200, text="<html>contacts down</html>", content_type="text/html")
        entries = [copy.deepcopy(c) for c in account["contacts"] if c.get("blocked")]
        entries += copy.deepcopy(account["blocked_numbers"])
        return self.contacts_list(account, entries)

    def contacts_changed(self, account):
        account["contacts_version"] = account.get("contacts_version", 1) + 1
        account["contacts_timestamp"] = account.get("contacts_timestamp", 1700000000) + 1

    async def block_contact(self, request):
        account = self.contacts_account(request, await params_of(request))
        body = await read_json_body(request)
        if not isinstance(body.get("blocked"), bool):
            raise BadRequest('"blocked" must be true or false')
        cid = request.match_info["cid"]
        entry = next((e for e in account["blocked_numbers"] if str(e["id"]) == cid), None)
        if entry is not None:
            # A blocked number is an entry of its own: unblocking removes it.
            if not body["blocked"]:
                account["blocked_numbers"].remove(entry)
                self.contacts_changed(account)
            return self.entry_reply(request, copy.deepcopy(dict(entry, blocked=body["blocked"])))
        contact = self.contact(account, cid)
        contact["blocked"] = body["blocked"]
        self.contacts_changed(account)
        return self.entry_reply(request, copy.deepcopy(contact))

    async def block_number(self, request):
        account = self.contacts_account(request, await params_of(request))
        body = await read_json_body(request)
        number = body.get("phone_number")
        if not isinstance(number, str) or not number.strip():
            raise BadRequest('"phone_number" must be a non-empty string')
        entry = next((e for e in account["blocked_numbers"]
                      if e["contact_phone_numbers"][0]["phone_number"] == number), None)
        if entry is None:
            entry_id = account.get("next_blocked_id", 7001)
            account["next_blocked_id"] = entry_id + 1
            entry = {"id": entry_id, "display_name": "", "name": "", "blocked": True,
                     "contact_phone_numbers": [self.number_record(entry_id, number, True)]}
            account["blocked_numbers"].append(entry)
            self.contacts_changed(account)
        return self.entry_reply(request, copy.deepcopy(entry))

    async def contact_phone_number(self, request):
        account = self.contacts_account(request, await params_of(request))
        body = await read_json_body(request)
        if not isinstance(body.get("primary"), bool):
            raise BadRequest('"primary" must be true or false')
        contact = self.contact(account, request.match_info["cid"])
        numbers = contact.get("contact_phone_numbers", [])
        target = next((p for p in numbers if str(p["id"]) == request.match_info["pid"]), None)
        if target is None:
            raise not_found("contact phone number")
        if body["primary"]:
            for p in numbers:
                p["primary"] = False
        target["primary"] = body["primary"]
        self.contacts_changed(account)
        return reply({"retcode": 0, "contact": copy.deepcopy(contact)})

    async def admin_contact_name(self, request):
        """{"id": subscription id text, "contact": contact id, "display_name": text}: the contact is renamed, as
        an edit on another device would do it; the contacts' version moves on."""
        body = await read_json_body(request)
        sub_id, contact_id, name = body.get("id"), body.get("contact"), body.get("display_name")
        account = self.state.by_subscription_id.get(sub_id) if isinstance(sub_id, str) else None
        if account is None:
            raise BadRequest('"id": an account\'s subscription id')
        if isinstance(contact_id, bool) or not isinstance(contact_id, int):
            raise BadRequest('"contact": a contact id')
        if not isinstance(name, str) or not name.strip():
            raise BadRequest('"display_name" must be a non-empty text')
        contact = self.contact(account, str(contact_id))
        contact["display_name"] = contact["name"] = name
        self.contacts_changed(account)
        return reply({"contact": copy.deepcopy(contact)})

    # --- routing ------------------------------------------------------------------------

    def add_routes(self, app):
        r = app.router
        seg = "{%s:[^/]+}"
        url = seg % "url"
        r.add_post(P + "token", self.token)
        r.add_get("/_admin/token_requests", self.token_requests_list)
        r.add_get("/_admin/user_polls", self.user_polls_list)
        r.add_get("/_admin/validation_emails", self.validation_emails_list)
        r.add_get("/_admin/invitations", self.invitations_list)
        r.add_post("/_admin/storage/conversion", self.admin_conversion)
        r.add_post("/_admin/storage/quota", self.admin_quota)
        r.add_post("/_admin/storage/upload_rate", self.admin_upload_rate)
        r.add_post("/_admin/avatar", self.admin_avatar)
        r.add_post("/_admin/contacts/name", self.admin_contact_name)
        r.add_post(P + "subscription", self.signup)
        r.add_get(P + "subscription", self.get_subscription)
        r.add_patch(P + "subscription", self.update_subscription)
        r.add_post(P + "subscription/send_credentials", self.send_credentials)
        r.add_post(P + "subscription/validation_emails", self.validation_emails)
        r.add_get(P + "subscription/rates", self.rates)
        r.add_get(P + "subscription/rates/enabled", self.enabled_rates)
        r.add_get(P + "subscription/ad_hoc_references", self.adhoc_references)
        r.add_post(P + "subscription/ad_hoc_references", self.create_adhoc_reference)
        r.add_post(P + "subscriptions/avatars", self.avatars)
        r.add_get(P + "subscriptions/" + seg % "sid", self.adhoc_subscription)
        r.add_get(P + "subscriptions/" + seg % "sid" + "/wall/", self.wall_by_subscription)
        r.add_post(P + "subscriptions/" + seg % "sid" + "/phone_numbers/binding", self.bind_phone_number)
        r.add_get(P + "dial_in_number/" + seg % "number" + "/subscription", self.subscription_by_dial_in)
        r.add_get(P + "meeting_url/" + url + "/subscription", self.subscription_by_meeting_url)
        r.add_post(P + "meeting_url/" + url + "/check_password", self.check_password)
        r.add_get(P + "meeting_url/" + url + "/invites/email_template", self.invitation_by_meeting_url)
        r.add_get(P + "meeting_url/" + url + "/wall/", self.wall_by_meeting_url)
        r.add_get(P + "user", self.user)
        r.add_get(P + "country_code", self.country_code)
        r.add_get(P + "customer_services", self.customer_services)
        r.add_get(P + "time_zones", self.time_zones)
        r.add_get(P + "time_zones/" + seg % "zid", self.time_zone)
        r.add_get(P + "softphone_countries", self.softphone_countries)
        r.add_get(P + "equipment/", self.equipment)
        r.add_get(P + "equipment/" + seg % "eid", self.equipment)
        r.add_post(P + "phone_numbers/binding", self.bind_phone_number)
        r.add_get(P + "phone_numbers/search", self.search_phone_number)
        r.add_get(P + "phone_numbers/" + seg % "pid" + "/equipment", self.equipment)
        r.add_get(P + "phone_numbers/" + "{number:[^/]*}" + "/lookup", self.lookup_phone_number)
        r.add_get(P + "conferences/", self.conferences)
        r.add_get(P + "conferences/" + seg % "cid", self.conference)
        r.add_post(P + "conferences/" + seg % "cid" + "/calls/" + seg % "call" + "/user_polls", self.user_poll)
        r.add_get(P + "recordings/" + seg % "ref", self.recording)
        r.add_get(P + "broadcast_resources/", self.broadcast_resources)
        r.add_get(P + "votes", self.votes)
        r.add_post(P + "short_urls", self.short_urls)
        r.add_get(P + "shared_configs/" + seg % "token", self.shared_config)
        r.add_post(P + "invites", self.send_invitation)
        r.add_get(P + "invites/email_template", self.invitation)
        r.add_get(P + "wall", self.own_wall)
        r.add_patch(P + "wall", self.update_wall)
        r.add_get(P + "contacts", self.contacts)
        r.add_get(P + "contacts/version", self.contacts_version)
        r.add_get(P + "contacts/blocked", self.blocked)
        r.add_post(P + "contacts/blocked", self.block_number)
        r.add_patch(P + "contacts/" + seg % "cid", self.block_contact)
        r.add_patch(P + "contacts/" + seg % "cid" + "/contact_phone_numbers/" + seg % "pid",
                    self.contact_phone_number)
        r.add_post(P + "storage/upload", self.upload_file)
        r.add_get(P + "storage/files", self.files_list)
        r.add_get(P + "storage/files/" + seg % "fid", self.get_file)
        r.add_patch(P + "storage/files/" + seg % "fid", self.update_file)
        r.add_delete(P + "storage/files/" + seg % "fid", self.delete_file)
