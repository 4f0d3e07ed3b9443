"""The phone accounts' call history, voicemails and recordings, kept in the local service's SQLite file.

The tables live beside the chat server's in the same file (WAL) and carry their own schema version in
phone_meta. Every change is one transaction, committed before the caller echoes it to the sessions, so a
restart keeps what the clients were told.

History rows are ordered by mtime (milliseconds, unique per account); a finished call becomes a row whose
status is the last one the call reached (1 new, 2 started, 3 ringing, 4 established), new when it was an
incoming call nobody answered.
"""

import time
from xml.sax.saxutils import escape

from .stores import open_store

PHONE_SCHEMA_VERSION = 1
SEED_SUB = "1001"
# The demo account's seeded start times (Unix seconds); one call sits on the new-mark boundary.
SEED_BASE = 1700000000
BOUNDARY_START = 1628672399

TABLES = (
    "CREATE TABLE IF NOT EXISTS phone_meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS phone_history (sub TEXT NOT NULL, id INTEGER NOT NULL, mtime INTEGER NOT NULL,"
    " new INTEGER NOT NULL, dir TEXT NOT NULL, status INTEGER NOT NULL, start_time INTEGER NOT NULL,"
    " answer_ms INTEGER NOT NULL, stop_ms INTEGER NOT NULL, local TEXT NOT NULL, remote TEXT NOT NULL,"
    " remote_name TEXT NOT NULL, destination TEXT NOT NULL, PRIMARY KEY (sub, id))",
    "CREATE INDEX IF NOT EXISTS phone_history_mtime ON phone_history (sub, mtime)",
    "CREATE TABLE IF NOT EXISTS phone_voicemails (sub TEXT NOT NULL, id TEXT NOT NULL, media TEXT NOT NULL,"
    " caller TEXT NOT NULL, caller_name TEXT NOT NULL, transcript_status TEXT NOT NULL,"
    " transcript TEXT NOT NULL, call_id INTEGER NOT NULL, call_time INTEGER NOT NULL,"
    " duration INTEGER NOT NULL, new INTEGER NOT NULL, PRIMARY KEY (sub, id))",
    "CREATE TABLE IF NOT EXISTS phone_recordings (sub TEXT NOT NULL, id TEXT NOT NULL, media TEXT NOT NULL,"
    " call_id INTEGER NOT NULL, remote TEXT NOT NULL, remote_name TEXT NOT NULL, start_time INTEGER NOT NULL,"
    " duration INTEGER NOT NULL, PRIMARY KEY (sub, id))",
    "CREATE TABLE IF NOT EXISTS phone_sms (sub TEXT NOT NULL, id TEXT NOT NULL, seq INTEGER NOT NULL,"
    " digits TEXT NOT NULL, remote TEXT NOT NULL, local TEXT NOT NULL, dir TEXT NOT NULL, status INTEGER NOT NULL,"
    " start_time INTEGER NOT NULL, stop_time INTEGER NOT NULL, text TEXT NOT NULL, url TEXT NOT NULL,"
    " new INTEGER NOT NULL, PRIMARY KEY (sub, id))",
)
HISTORY_COLUMNS = ("id, mtime, new, dir, status, start_time, answer_ms, stop_ms, local, remote, remote_name,"
                   " destination")
VOICEMAIL_COLUMNS = "id, media, caller, caller_name, transcript_status, transcript, call_id, call_time, duration, new"
RECORDING_COLUMNS = "id, media, call_id, remote, remote_name, start_time, duration"
SMS_COLUMNS = "id, remote, local, dir, status, start_time, stop_time, text, url, new"
MEDIA_PATH = "/phone/media/"


def q(value):
    return '"' + escape(str(value), {'"': "&quot;"}) + '"'


def yes_no(flag):
    return "yes" if flag else "no"


def history_xml(row):
    (call_id, mtime, new, direction, status, start, answer_ms, stop_ms, local, remote, remote_name,
     destination) = row
    return (f'<history-item id="{call_id}" mtime="{mtime}" new="{yes_no(new)}" dir={q(direction)}'
            f' status="{status}" startTime="{start}" answerMS="{answer_ms}" stopMS="{stop_ms}" local={q(local)}'
            f' remote={q(remote)} remoteName={q(remote_name)} destination={q(destination)} />')


class PhoneStore:
    def __init__(self, path, media_base=lambda: ""):
        """media_base answers the web API's base URL that the media files are served under."""
        self.media_base = media_base
        self.db = open_store(path)
        with self.db:
            for table in TABLES:
                self.db.execute(table)
            row = self.db.execute("SELECT value FROM phone_meta WHERE name = 'schema_version'").fetchone()
            if row is None:
                self.db.execute("INSERT INTO phone_meta VALUES ('schema_version', ?)", (PHONE_SCHEMA_VERSION,))
                self._seed()
            elif row[0] != PHONE_SCHEMA_VERSION:
                raise RuntimeError(f"phone store has schema version {row[0]}, expected {PHONE_SCHEMA_VERSION}")

    # --- seed ----------------------------------------------------------------------------------------

    def _seed(self):
        """The demo account's lists (inside the caller's transaction)."""
        s, b = SEED_SUB, SEED_BASE
        rows = [
            # Two consecutive missed incoming calls from one number: one line of two.
            (9001, (b + 500) * 1000, 1, "in", 3, b + 500, 0, 0, "12125550143", "15550111", "Ann Missed", ""),
            (9002, (b + 400) * 1000, 1, "in", 3, b + 400, 0, 0, "12125550143", "15550111", "Ann Missed", ""),
            (9003, (b + 300) * 1000, 0, "out", 4, b + 300, 1200, 65000, "12125550143", "15550122", "Bob Out", ""),
            (9004, (b + 200) * 1000, 0, "in", 4, b + 200, 900, 30000, "12125550143", "15550133", "Cid In", ""),
            # Marked new but from before the new-mark boundary.
            (9005, (b + 100) * 1000, 1, "in", 3, BOUNDARY_START, 0, 0, "12125550143", "15550144", "Old New", ""),
        ]
        self.db.executemany(f"INSERT INTO phone_history (sub, {HISTORY_COLUMNS}) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                            [(s, *r) for r in rows])
        # The voicemail and the recording last as long as the message the build speaks into their files
        # (6.6 s), so that a player's position bar ends with the sound.
        self.db.execute(f"INSERT INTO phone_voicemails (sub, {VOICEMAIL_COLUMNS}) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                        (s, "vm-1", "vm-1.wav", "15550155", "Vera Voice", "ready", "vm-1.txt", 9006, b + 450, 7, 1))
        self.db.execute(f"INSERT INTO phone_recordings (sub, {RECORDING_COLUMNS}) VALUES (?,?,?,?,?,?,?,?)",
                        (s, "rec-1", "rec-1", 9003, "15550122", "Bob Out", b + 300, 7))

    def reset(self):
        with self.db:
            for table in ("phone_history", "phone_voicemails", "phone_recordings", "phone_sms"):
                self.db.execute(f"DELETE FROM {table}")
            self._seed()

    # --- rows as the service sends them ----------------------------------------------------------------

    def media_url(self, name):
        return self.media_base().rstrip("/") + MEDIA_PATH + name

    def voicemail_xml(self, row):
        vm_id, media, caller, caller_name, t_status, transcript, call_id, call_time, duration, new = row
        t_url = f' transcriptURL={q(self.media_url(transcript))}' if transcript else ""
        return (f'<voice-mail id={q(vm_id)} url={q(self.media_url(media))} caller={q(caller)}'
                f' callerName={q(caller_name)} transcriptStatus={q(t_status)}{t_url} callId="{call_id}"'
                f' callTime="{call_time}" duration="{duration}" new="{yes_no(new)}" />')

    def recording_xml(self, row):
        rec_id, media, call_id, remote, remote_name, start, duration = row
        return (f'<recording id={q(rec_id)} url={q(self.media_url(media))} callId="{call_id}" remote={q(remote)}'
                f' remoteName={q(remote_name)} startTime="{start}" duration="{duration}" />')

    def history_row(self, sub, call_id):
        return self.db.execute(f"SELECT {HISTORY_COLUMNS} FROM phone_history WHERE sub = ? AND id = ?",
                               (sub, call_id)).fetchone()

    # --- loads ---------------------------------------------------------------------------------------

    def load_history(self, sub, start, limit):
        """The HISTORY-ITEM commands from `start` (0: the newest) and the HISTORY-LOAD-STATUS after them."""
        if start:
            rows = self.db.execute(f"SELECT {HISTORY_COLUMNS} FROM phone_history WHERE sub = ? AND mtime < ?"
                                   " ORDER BY mtime DESC LIMIT ?", (sub, start, limit)).fetchall()
        else:
            rows = self.db.execute(f"SELECT {HISTORY_COLUMNS} FROM phone_history WHERE sub = ?"
                                   " ORDER BY mtime DESC LIMIT ?", (sub, limit)).fetchall()
        last = rows[-1][1] if rows else start
        return [history_xml(r) for r in rows] + [f'<history-load-status count="{len(rows)}" lastMTime="{last}" />']

    def load_voicemails(self, sub):
        rows = self.db.execute(f"SELECT {VOICEMAIL_COLUMNS} FROM phone_voicemails WHERE sub = ?"
                               " ORDER BY call_time DESC", (sub,)).fetchall()
        last = rows[-1][7] if rows else 0
        return [self.voicemail_xml(r) for r in rows] + [f'<vml-end count="{len(rows)}" mtime="{last}" />']

    def load_recordings(self, sub):
        rows = self.db.execute(f"SELECT {RECORDING_COLUMNS} FROM phone_recordings WHERE sub = ?"
                               " ORDER BY start_time DESC", (sub,)).fetchall()
        last = rows[-1][5] if rows else 0
        return [self.recording_xml(r) for r in rows] + [f'<rec-list-end count="{len(rows)}" mtime="{last}" />']

    # --- changes: each answers the commands to echo (empty when nothing changed) ------------------------

    def next_mtime(self, sub):
        row = self.db.execute("SELECT MAX(mtime) FROM phone_history WHERE sub = ?", (sub,)).fetchone()
        return max(int(time.time() * 1000), (row[0] or 0) + 1)

    def add_call(self, sub, row):
        """row: the HISTORY_COLUMNS values without the mtime, which is given here."""
        with self.db:
            mtime = self.next_mtime(sub)
            values = (row[0], mtime, *row[1:])
            self.db.execute(f"INSERT OR REPLACE INTO phone_history (sub, {HISTORY_COLUMNS})"
                            " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)", (sub, *values))
        return [history_xml(values)]

    def mark_call_old(self, sub, call_id):
        with self.db:
            n = self.db.execute("UPDATE phone_history SET new = 0 WHERE sub = ? AND id = ? AND new = 1",
                                (sub, call_id)).rowcount
        return [f'<chi-mark-old callId="{call_id}" />'] if n else []

    def delete_call(self, sub, call_id):
        with self.db:
            n = self.db.execute("DELETE FROM phone_history WHERE sub = ? AND id = ?", (sub, call_id)).rowcount
        return [f'<chi-delete callId="{call_id}" />'] if n else []

    def clear_calls(self, sub, mtime):
        with self.db:
            n = self.db.execute("DELETE FROM phone_history WHERE sub = ? AND mtime <= ?", (sub, mtime)).rowcount
        return [f'<chi-clear mtime="{mtime}" />'] if n else []

    def raise_mtime(self, sub, call_id):
        with self.db:
            mtime = self.next_mtime(sub)
            n = self.db.execute("UPDATE phone_history SET mtime = ? WHERE sub = ? AND id = ?",
                                (mtime, sub, call_id)).rowcount
        return [history_xml(self.history_row(sub, call_id))] if n else []

    def mark_voicemail_old(self, sub, vm_id):
        with self.db:
            n = self.db.execute("UPDATE phone_voicemails SET new = 0 WHERE sub = ? AND id = ? AND new = 1",
                                (sub, vm_id)).rowcount
        return [f'<vm-mark-old id={q(vm_id)} />'] if n else []

    def delete_voicemail(self, sub, vm_id):
        with self.db:
            n = self.db.execute("DELETE FROM phone_voicemails WHERE sub = ? AND id = ?", (sub, vm_id)).rowcount
        return [f'<vm-delete id={q(vm_id)} />'] if n else []

    def delete_all_voicemails(self, sub):
        with self.db:
            ids = [r[0] for r in self.db.execute("SELECT id FROM phone_voicemails WHERE sub = ? ORDER BY call_time"
                                                 " DESC", (sub,))]
            self.db.execute("DELETE FROM phone_voicemails WHERE sub = ?", (sub,))
        return [f'<vm-delete id={q(i)} />' for i in ids]

    def delete_recording(self, sub, rec_id):
        with self.db:
            n = self.db.execute("DELETE FROM phone_recordings WHERE sub = ? AND id = ?", (sub, rec_id)).rowcount
        return [f'<rec-delete id={q(rec_id)} />'] if n else []

    def delete_all_recordings(self, sub):
        with self.db:
            ids = [r[0] for r in self.db.execute("SELECT id FROM phone_recordings WHERE sub = ? ORDER BY start_time"
                                                 " DESC", (sub,))]
            self.db.execute("DELETE FROM phone_recordings WHERE sub = ?", (sub,))
        return [f'<rec-delete id={q(i)} />' for i in ids]

    def add_voicemail(self, sub, row):
        with self.db:
            self.db.execute(f"INSERT OR REPLACE INTO phone_voicemails (sub, {VOICEMAIL_COLUMNS})"
                            " VALUES (?,?,?,?,?,?,?,?,?,?,?)", (sub, *row))
        return [self.voicemail_xml(row)]

    def add_recording(self, sub, row):
        with self.db:
            self.db.execute(f"INSERT OR REPLACE INTO phone_recordings (sub, {RECORDING_COLUMNS})"
                            " VALUES (?,?,?,?,?,?,?,?)", (sub, *row))
        return [self.recording_xml(row)]

    def remove_quietly(self, sub, kind, item_id):
        table, key = {"call": ("phone_history", int), "vmail": ("phone_voicemails", str),
                      "rec": ("phone_recordings", str)}[kind]
        with self.db:
            return self.db.execute(f"DELETE FROM {table} WHERE sub = ? AND id = ?", (sub, key(item_id))).rowcount

    def seed_calls(self, sub, count, remote="15550177"):
        """count more answered outgoing calls, older than every row of the account."""
        with self.db:
            row = self.db.execute("SELECT MIN(mtime), MAX(id) FROM phone_history WHERE sub = ?", (sub,)).fetchone()
            low = row[0] or int(time.time() * 1000)
            first = max(row[1] or 0, 100000) + 1
            self.db.executemany(
                f"INSERT INTO phone_history (sub, {HISTORY_COLUMNS}) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                [(sub, first + i, low - 1 - i, 0, "out", 4, SEED_BASE - i, 1000, 20000, "12125550143", remote,
                  f"Seeded {i}", "") for i in range(count)])

    def summary(self, sub):
        return {
            "history": [dict(zip([c.strip() for c in HISTORY_COLUMNS.split(",")], r)) for r in self.db.execute(
                f"SELECT {HISTORY_COLUMNS} FROM phone_history WHERE sub = ? ORDER BY mtime DESC", (sub,))],
            "voicemails": [r[0] for r in self.db.execute(
                "SELECT id FROM phone_voicemails WHERE sub = ? ORDER BY call_time DESC", (sub,))],
            "recordings": [r[0] for r in self.db.execute(
                "SELECT id FROM phone_recordings WHERE sub = ? ORDER BY start_time DESC", (sub,))],
        }

    # --- SMS chats -------------------------------------------------------------------------------------

    @staticmethod
    def sms_xml(row, status=None):
        sms_id, remote, local, direction, st, start, stop, text, url, new = row
        media = f'<media url={q(url)} />' if url else ""
        return (f'<sms id={q(sms_id)} local={q(local)} remote={q(remote)} text={q(text)} dir={q(direction)}'
                f' status="{st if status is None else status}" startTime="{start}" stopTime="{stop}" live="no"'
                f' new="{yes_no(new)}">{media}</sms>')

    def load_recent_chats(self, sub, limit):
        """A CHAT per remote number, newest first, then CHAT-LIST-END with the count and the newest time."""
        rows = self.db.execute("SELECT digits, MAX(start_time) AS last FROM phone_sms WHERE sub = ? GROUP BY digits"
                               " ORDER BY last DESC, digits LIMIT ?", (sub, limit)).fetchall()
        out = [f'<chat remote={q(digits)} lastTime="{last}" />' for digits, last in rows]
        newest = rows[0][1] if rows else 0
        return out + [f'<chat-list-end count="{len(rows)}" lastTime="{newest}" />']

    def load_chat_history(self, sub, remote, limit):
        """The newest messages with the number, oldest first, then CHAT-HISTORY-END."""
        digits = "".join(c for c in remote if c.isdigit())
        rows = self.db.execute(f"SELECT {SMS_COLUMNS} FROM phone_sms WHERE sub = ? AND digits = ?"
                               " ORDER BY start_time DESC, seq DESC LIMIT ?", (sub, digits, limit)).fetchall()
        rows.reverse()
        newest = rows[-1][5] if rows else 0
        return [self.sms_xml(r) for r in rows] + [
            f'<chat-history-end remote={q(digits)} count="{len(rows)}" lastTime="{newest}" />']

    def add_sms(self, sub, remote, local, direction, text, url="", start=None, status=2, new=False):
        """Stores a message under a new id; answers its SMS command."""
        digits = "".join(c for c in remote if c.isdigit())
        seq = self.db.execute("SELECT COALESCE(MAX(seq), 0) + 1 FROM phone_sms WHERE sub = ?", (sub,)).fetchone()[0]
        start = int(time.time()) if start is None else start
        row = (f"sms-{seq}", remote, local, direction, status, start, 0, text, url, int(bool(new)))
        with self.db:
            self.db.execute(f"INSERT INTO phone_sms (sub, seq, digits, {SMS_COLUMNS}) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                            (sub, seq, digits, *row))
        return self.sms_xml(row)

    def change_sms_status(self, sub, sms_id, status):
        """A new status for a stored message: its SMS command, or None when there is none. Status 5 and 6
        delete it."""
        row = self.db.execute(f"SELECT {SMS_COLUMNS} FROM phone_sms WHERE sub = ? AND id = ?", (sub, sms_id)).fetchone()
        if row is None:
            return None
        with self.db:
            if status in (5, 6):
                self.db.execute("DELETE FROM phone_sms WHERE sub = ? AND id = ?", (sub, sms_id))
            else:
                self.db.execute("UPDATE phone_sms SET status = ? WHERE sub = ? AND id = ?", (status, sub, sms_id))
        return self.sms_xml(row, status)
