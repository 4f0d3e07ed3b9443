"""A caller in a conference behind the SIP gateway."""

import base64
import re
from xml.sax.saxutils import escape

from support.bridge import Party
from support.ws import OFFER, SECRET_KEY_TEXT, WsClient


# The fixture meetings: dial-in number, access code, host PIN.
OPEN = ("12125550166", "6693124", "3301")    # lobby off, no password
PROTECTED = ("493055501299", "5582013", "1290")   # password "room-secret" (resource_password_scope "meeting")


def meeting_tokens(line):
    """The meeting client's reader: a quote anywhere opens a section closed by the same quote; a token that
    begins and ends with the same quote loses the pair."""
    tokens, token, quote, any_char = [], "", None, False
    for c in line:
        if c == " " and quote is None:
            if any_char:
                tokens.append(token)
            token, any_char = "", False
            continue
        any_char = True
        token += c
        if quote is None and c in "\"'":
            quote = c
        elif c == quote:
            quote = None
    if any_char:
        tokens.append(token)
    return [t[1:-1] if len(t) > 1 and t[0] == t[-1] and t[0] in "\"'" else t for t in tokens]


def voip_tokens(line):
    """The voice engine's reader: a double quote opens a token only at its start and closes at the next one."""
    tokens, pos = [], 0
    while pos < len(line):
        if line[pos] == '"':
            end = line.find('"', pos + 1)
            end = len(line) if end < 0 else end
            tokens.append(line[pos + 1:end])
            end += 1
        else:
            end = line.find(" ", pos)
            end = len(line) if end < 0 else end
            tokens.append(line[pos:end])
        while end < len(line) and line[end] == " ":
            end += 1
        pos = end
    return tokens


class Caller(WsClient):
    """A meeting client's signalling: hello with the number to call, invite, RT lines both ways."""

    def __init__(self, svc, number, name="Ann Able", token=None, email=None):
        super().__init__(svc.urls["sip_gateway"], "ws2sip.new")
        self.svc = svc
        attrs = {"toNumber": number, "userName": name, "userNumber": "5551234", "version": "65545",
                 "ua": "Quorvane_1.0/Linux"}
        if email:
            attrs["userEmail"] = email
        if token:
            attrs["userToken"] = token
        self.send_frame("<hello " + " ".join(f'{k}="{v}"' for k, v in attrs.items()) + " />")
        (welcome,) = self.commands(1)
        self.sid, self.rtp_key = int(welcome.get("sid")), int(welcome.get("rtpKey"))
        self.key = welcome.get("key")

    def join(self, offer=OFFER):
        """Invites; returns the answer and leaves the joining lines for rt()."""
        self.answer = self.invite(offer)
        self.leg = int(re.search(r"i=connectionId:(\d+)", self.answer).group(1))
        return self.answer

    def rt(self):
        """The token lists of the next RT message; both of the client's readers must see the same tokens."""
        if self.messages:
            text = self.messages.pop(0)
        else:
            (command,) = self.commands(1)
            assert command.tag == "message", command.tag
            text = command.text
        # Single quotes mark only a name the host set.
        assert "\t" not in text and "\\" not in text
        assert all("'" not in line for line in text.split("\n") if not line.startswith("NOTIFY-SET_CUSTOMNAME"))
        lines = [meeting_tokens(line) for line in text.split("\n")]
        assert lines == [voip_tokens(line) for line in text.split("\n")], text
        return lines

    def send_rt(self, text):
        self.send_frame(f"<message>{escape(text)}</message>")

    def silent(self):
        """Nothing is waiting for this caller: an RT line sent now through the admin route comes next."""
        admin(self.svc, "rt", sid=self.leg, text="PROBE")
        assert self.rt() == [["PROBE"]]

    def media(self):
        """The caller's media as a party of the media bridge, with the keys of its offer and answer."""
        answer_key = re.search(r"a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:(\S+)", self.answer).group(1)
        keys = (base64.b64decode(SECRET_KEY_TEXT), base64.b64decode(answer_key + "=" * (-len(answer_key) % 4)))
        party = Party(self.svc, self.sid, self.rtp_key, "", keys=keys)
        party.join()
        return party


def admin(svc, route, expect=200, **body):
    r = svc.web.post("/_admin/conference/" + route, json_body=body)
    assert r.status == expect, r.body
    return r.json()
