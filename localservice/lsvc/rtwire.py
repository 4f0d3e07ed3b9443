"""The bridge's RT channel as the conference and its command modules speak it: the result codes and roles
of our answers, the quoting of our tokens and the reading of a command's, and the outbox one event fills."""

from xml.sax.saxutils import escape

VERSION = "4.0.188"
MODERATOR, SPEAKER = "Moderator", "Speaker"
POLICIES = ("False", "Strict", "Relaxed")
# Result codes of our answers: the client treats every one but 0 as a failure.
OK, BAD_REQUEST, NOT_ALLOWED = 0, 1, 2
MAX_RT_RECORD = 2000  # lines kept per leg for the admin view


def rt_text(value):
    """A text as one RT token that both of the client's tokenisers read alike: quotes, backslashes and
    control characters are taken out (the client never unescapes), and a text with blanks, or an empty one,
    is enclosed in double quotes."""
    text = "".join(" " if ord(c) < 32 or c == "\x7f" else c for c in str(value) if c not in "\"'\\").strip()
    return f'"{text}"' if not text or " " in text else text


def split_rt(line):
    """The tokens of an RT line as the meeting server reads a command: blanks cut outside quotes, a quote
    anywhere opens a section closed by the same quote, and one pair of enclosing quotes is taken off."""
    tokens, current, quote, started = [], [], None, False
    for c in line:
        if quote is None and c == " ":
            if started:
                tokens.append("".join(current))
                current, started = [], False
            continue
        started = True
        current.append(c)
        if quote is None and c in "\"'":
            quote = c
        elif quote is not None and c == quote:
            quote = None
    if started:
        tokens.append("".join(current))
    return [t[1:-1] if len(t) >= 2 and t[0] == t[-1] and t[0] in "\"'" else t for t in tokens]


def flag(value):
    return "True" if value else "False"


def uint32(text):
    return int(text) if text.isdigit() and int(text) <= 0xFFFFFFFF else None


class Outbox:
    """What one event makes the gateway send: the RT lines for each session, one <message> per session, in
    the order the sessions were first named; then other commands (a call's end)."""

    def __init__(self):
        self.lines = {}
        self.after = []

    def add(self, session, line):
        self.lines.setdefault(session, []).append(line)
        leg = getattr(session, "leg", None)
        if leg is not None and len(leg.sent) < MAX_RT_RECORD:
            leg.sent.append(line)

    def then(self, session, body):
        self.after.append((session, body))

    def flush(self):
        for session, lines in self.lines.items():
            session.send_commands(f"<message>{escape(chr(10).join(lines))}</message>")
        for session, body in self.after:
            session.send_commands(body)
        self.lines, self.after = {}, []
