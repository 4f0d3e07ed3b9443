"""In-memory state of the service: clock, accounts, tokens, meetings."""

import copy
import hashlib
import json
import os
import secrets
import time
from pathlib import Path

from .stores import open_store


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


class Clock:
    """Service time in whole seconds; tests shift it to provoke clock correction."""

    def __init__(self):
        self.offset = 0

    def now(self):
        return int(time.time()) + self.offset


class Token:
    __slots__ = ("value", "key", "kind", "email", "expires_at", "revoked", "pair")

    def __init__(self, value, key, kind, email, expires_at, revoked=False):
        self.value = value  # the token itself; known only to the run that issued it
        self.key = key  # its SHA-256, what the book and its store keep
        self.kind = kind
        self.email = email
        self.expires_at = expires_at
        self.revoked = revoked
        self.pair = None


class TokenBook:
    """Access and refresh tokens issued by the token endpoint.

    Tokens are random and unguessable; an access token expires after
    access_ttl seconds, a refresh token after refresh_ttl. Using a refresh
    token revokes it together with its access token (rotation), so a leaked
    refresh token can be used at most once.

    With a path the book is kept in an owner-only SQLite file, so that a
    restart keeps every issued token usable; the file holds only each token's
    SHA-256, never the token. Rows past their expiry by a day are dropped at
    the start.
    """

    PRUNE_AFTER = 86400

    def __init__(self, clock, access_ttl, refresh_ttl, path=None):
        self.clock = clock
        self.access_ttl = access_ttl
        self.refresh_ttl = refresh_ttl
        self._tokens = {}
        self._db = None
        if path is not None:
            self._open(path)

    def _open(self, path):
        fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
        os.fchmod(fd, 0o600)
        os.close(fd)
        self._db = open_store(str(path))
        with self._db:
            self._db.execute("CREATE TABLE IF NOT EXISTS tokens (key TEXT PRIMARY KEY, kind TEXT NOT NULL, "
                             "email TEXT NOT NULL, expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL, "
                             "pair TEXT)")
            self._db.execute("DELETE FROM tokens WHERE expires_at < ?", (self.clock.now() - self.PRUNE_AFTER,))
        pairs = {}
        for key, kind, email, expires_at, revoked, pair in self._db.execute(
                "SELECT key, kind, email, expires_at, revoked, pair FROM tokens"):
            self._tokens[key] = Token(None, key, kind, email, expires_at, bool(revoked))
            pairs[key] = pair
        for key, pair in pairs.items():
            self._tokens[key].pair = self._tokens.get(pair)
        # WAL and shared-memory files of the store are made with the process's umask.
        for suffix in ("-wal", "-shm"):
            try:
                os.chmod(str(path) + suffix, 0o600)
            except OSError:
                pass

    def _save(self, *tokens):
        if self._db is None:
            return
        with self._db:
            self._db.executemany(
                "INSERT OR REPLACE INTO tokens (key, kind, email, expires_at, revoked, pair) VALUES (?,?,?,?,?,?)",
                [(t.key, t.kind, t.email, t.expires_at, int(t.revoked), t.pair.key if t.pair else None)
                 for t in tokens])

    def _new(self, prefix, kind, email, expires_at):
        value = prefix + secrets.token_urlsafe(24)
        return Token(value, sha256_hex(value), kind, email, expires_at)

    def _find(self, value):
        return self._tokens.get(sha256_hex(value)) if value else None

    def issue(self, email):
        now = self.clock.now()
        access = self._new("at-", "access", email, now + self.access_ttl)
        refresh = self._new("rt-", "refresh", email, now + self.refresh_ttl)
        access.pair = refresh
        refresh.pair = access
        self._tokens[access.key] = access
        self._tokens[refresh.key] = refresh
        self._save(access, refresh)
        return access, refresh

    def issue_one(self, prefix, kind, email, ttl):
        """A token without a pair, e.g. a storage token."""
        token = self._new(prefix, kind, email, self.clock.now() + ttl)
        self._tokens[token.key] = token
        self._save(token)
        return token

    def check(self, value, kind):
        """Returns (email, None) for a usable token, else (None, reason)."""
        token = self._find(value)
        if token is None or token.kind != kind:
            return None, "unknown"
        if token.revoked:
            return None, "revoked"
        if self.clock.now() >= token.expires_at:
            return None, "expired"
        return token.email, None

    def revoke(self, value):
        token = self._find(value)
        if token is None:
            return 0
        token.revoked = True
        if token.pair is not None:
            token.pair.revoked = True
            self._save(token, token.pair)
        else:
            self._save(token)
        return 1

    def reinstate(self, value):
        """Makes a refresh token used by a grant valid again (a reply that kept it)."""
        token = self._find(value)
        if token is not None and token.kind == "refresh":
            token.revoked = False
            self._save(token)

    def revoke_account(self, email):
        changed = [t for t in self._tokens.values() if t.email == email and not t.revoked]
        for token in changed:
            token.revoked = True
        self._save(*changed)
        return len(changed)

    def expire(self, value=None):
        """Makes one access token (or all of them) expire now."""
        now = self.clock.now()
        changed = [t for t in self._tokens.values()
                   if t.kind == "access" and (value is None or (value and t.key == sha256_hex(value)))]
        for token in changed:
            token.expires_at = now
        self._save(*changed)
        return len(changed)

    def close(self):
        if self._db is not None:
            self._db.close()
            self._db = None


class FixtureError(Exception):
    pass


def _load_json(path):
    try:
        with open(path, "rb") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise FixtureError(f"{path}: {e}") from e


class State:
    """Everything the services answer from, loaded from the fixture folder."""

    STORAGE_TOKEN_TTL = 10 * 365 * 86400

    def __init__(self, fixtures_dir, access_ttl=3600, refresh_ttl=30 * 86400, max_skew=300, token_path=None):
        # Per-account storage tokens handed out with the chat login (group 84, key 87), by e-mail address; those
        # of earlier runs are known to the token book only.
        self.storage_tokens = {}
        self.fixtures_dir = Path(fixtures_dir)
        self.clock = Clock()
        self.tokens = TokenBook(self.clock, access_ttl, refresh_ttl, token_path)
        self.max_skew = max_skew
        self.auth_codes = {}
        self._next_id = 1000
        # Ad-hoc subscription id -> the access code its meeting keeps (made on the first read).
        self.adhoc_access_codes = {}
        # The meetings made for chat calls, by the call's access code (what the client looks the meeting up by).
        self.call_meetings = {}

        accounts = _load_json(self.fixtures_dir / "accounts.json")
        meetings = _load_json(self.fixtures_dir / "meetings.json")
        shared = _load_json(self.fixtures_dir / "shared_configs.json")
        storage = _load_json(self.fixtures_dir / "storage.json")
        try:
            self.clients = {c["client_id"]: c["client_secret"] for c in accounts["oauth_clients"]}
            self.accounts = {a["email"]: a for a in accounts["accounts"]}
            # Subscriptions known only to the avatars call (no account signs in with them).
            self.avatar_subscriptions = {a["id"]: a for a in accounts.get("avatar_subscriptions", [])}
            self.rates = accounts["rates"]
            self.softphone_countries = accounts["softphone_countries"]
            self.time_zones = accounts["time_zones"]
            self.customer_services = accounts["customer_services"]
            self.country_code = accounts["country_code"]
            self.equipment = accounts["equipment"]
            self.conferences = {c["id"]: c for c in meetings["conferences"]}
            self.recordings = {r["reference_number"]: r for r in meetings["recordings"]}
            self.meeting_passwords = meetings["meeting_passwords"]
            self.invite_template = meetings["invite_template"]
            self.shared_configs = {s["token"]: s["config"] for s in shared["shared_configs"]}
            self.storage = storage
        except (KeyError, TypeError) as e:
            raise FixtureError(f"{self.fixtures_dir}: missing or malformed {e}") from e
        for account in self.accounts.values():
            sub = account["subscription"]
            account.setdefault("contacts", [])
            account.setdefault("blocked_numbers", [])
            for contact in account["contacts"]:
                contact.setdefault("display_name", contact.get("name", ""))
            account.setdefault("ad_hoc_references", [])
            account.setdefault("wall", {})
            sub["email"] = account["email"]
        self.by_subscription_id = {a["subscription"]["id"]: a for a in self.accounts.values()}
        self.by_meeting_url = {a["subscription"]["meeting_url"]: a for a in self.accounts.values()}
        self.by_v3_token = {a["v3_token"]: a for a in self.accounts.values() if a.get("v3_token")}

    def new_id(self):
        self._next_id += 1
        return str(self._next_id)

    def storage_token(self, email):
        """The account's storage token, made on a run's first use; storage takes it as Bearer. The tokens of
        earlier runs stay valid."""
        token = self.storage_tokens.get(email)
        if token is None:
            token = self.tokens.issue_one("st-", "storage", email, self.STORAGE_TOKEN_TTL).value
            self.storage_tokens[email] = token
        return token

    def storage_token_valid(self, value):
        return self.tokens.check(value, "storage")[0] is not None

    def issue_auth_code(self, email, redirect_uri, ttl=600):
        code = "ac-" + secrets.token_urlsafe(16)
        self.auth_codes[code] = (email, redirect_uri, self.clock.now() + ttl)
        return code

    def take_auth_code(self, code, redirect_uri):
        """One-time use: a code is gone after the first attempt, right or wrong."""
        entry = self.auth_codes.pop(code, None)
        if entry is None:
            return None
        email, uri, expires_at = entry
        if uri != redirect_uri or self.clock.now() >= expires_at:
            return None
        return email

    def new_call_meeting(self, email, conf_did, conf_sbc):
        """A meeting for a chat call started by the account: the call description the chat's invite carries.
        The web API serves its subscription by "access_code"; the bridge takes "<conf_did>_<pin>" as its number
        and the numeric "token" as its host PIN. None for an account the web API does not know."""
        account = self.accounts.get(email)
        if account is None:
            return None
        access_code = self.new_id()
        while access_code in self.call_meetings:
            access_code = self.new_id()
        pin = str(secrets.randbelow(9 * 10 ** 8) + 10 ** 8)
        token = str(secrets.randbelow(9 * 10 ** 7) + 10 ** 7)
        sub = self.public_subscription(account)
        # The one number that reaches the meeting.
        numbers = [n for n in sub.get("toll_numbers", []) + sub.get("toll_free_numbers", [])
                   if n.get("dial_in_number") == conf_did] or [{"dial_in_number": conf_did}]
        sub.update(id="tcc-" + access_code, meeting_url="meet.quorvane.test/tcc-" + access_code,
                   default_number=conf_did, toll_numbers=numbers[:1], toll_free_numbers=[])
        self.call_meetings[access_code] = {"owner": email, "subscription": sub, "pin": pin, "token": token,
                                           "conf_did": conf_did}
        return {"access_code": access_code, "pin": pin, "token": token, "conf_did": conf_did, "conf_sbc": conf_sbc}

    def call_meeting_of(self, conf_did, pin):
        """The chat call's meeting dialled as "<conf_did>_<pin>", or None."""
        for meeting in self.call_meetings.values():
            if meeting["conf_did"] == conf_did and secrets.compare_digest(meeting["pin"].encode(), pin.encode()):
                return meeting
        return None

    def public_subscription(self, account):
        """What a meeting link or dial-in number reveals: no credentials. The password scope is kept (not
        the password): it tells a joiner that the meeting asks for its security code."""
        sub = account["subscription"]
        keep = ("id", "first_name", "last_name", "meeting_url", "status", "country_code",
                "toll_numbers", "toll_free_numbers", "screen_sharing_numbers",
                "origination_numbers", "unidials", "premium_toll_numbers", "default_number",
                "products", "audio_attrs", "resource_password_scope")
        return {k: copy.deepcopy(sub[k]) for k in keep if k in sub}
