"""The chat store: accounts, chats, members with their read marks, messages, room events and the per-account
sets in SQLite in the state folder; every change one transaction."""

import json

from ..stores import open_store

SCHEMA_VERSION = 2


def s64(value):
    """An unsigned 64-bit number as SQLite keeps it (signed)."""
    return value - (1 << 64) if value >= 1 << 63 else value


def u64(value):
    return value + (1 << 64) if value < 0 else value


class ChatStore:
    """Accounts, chats, members with their read marks, messages and room events in SQLite."""

    TABLES = (
        "CREATE TABLE IF NOT EXISTS chats (high INTEGER NOT NULL, low INTEGER NOT NULL, version INTEGER NOT NULL,"
        " room_version INTEGER NOT NULL, subject TEXT NOT NULL, text40 TEXT NOT NULL, second TEXT NOT NULL,"
        " created INTEGER NOT NULL, PRIMARY KEY (high, low))",
        "CREATE TABLE IF NOT EXISTS members (high INTEGER NOT NULL, low INTEGER NOT NULL, user_id INTEGER NOT NULL,"
        " mark INTEGER NOT NULL, mark2 INTEGER NOT NULL, dropped INTEGER NOT NULL, PRIMARY KEY (high, low, user_id))",
        "CREATE TABLE IF NOT EXISTS messages (high INTEGER NOT NULL, low INTEGER NOT NULL, stamp INTEGER NOT NULL,"
        " sender INTEGER NOT NULL, edited INTEGER NOT NULL, text TEXT NOT NULL, entries BLOB NOT NULL,"
        " PRIMARY KEY (high, low, stamp))",
        "CREATE TABLE IF NOT EXISTS room_events (high INTEGER NOT NULL, low INTEGER NOT NULL, version INTEGER NOT NULL,"
        " type INTEGER NOT NULL, member INTEGER NOT NULL, actor INTEGER NOT NULL, PRIMARY KEY (high, low, version))",
    )

    def __init__(self, path, accounts, chat_accounts=()):
        self.db = open_store(path)
        self.db.execute("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL)")
        self.db.execute("CREATE TABLE IF NOT EXISTS accounts (user_id INTEGER PRIMARY KEY, login TEXT UNIQUE NOT NULL,"
                        " password TEXT NOT NULL, first_name TEXT NOT NULL, last_name TEXT NOT NULL,"
                        " email TEXT NOT NULL)")
        row = self.db.execute("SELECT value FROM meta WHERE name = 'schema_version'").fetchone()
        if row is None:
            with self.db:
                self.db.execute("INSERT INTO meta VALUES ('schema_version', ?)", (SCHEMA_VERSION,))
                for account in accounts:
                    sub = account["subscription"]
                    self.db.execute("INSERT INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                    (int(sub["id"]), sub["id"], sub["ws_token"], sub.get("first_name", ""),
                                     sub.get("last_name", ""), account["email"]))
                for table in self.TABLES:
                    self.db.execute(table)
        elif row[0] == 1:
            with self.db:
                for table in self.TABLES:
                    self.db.execute(table)
                self.db.execute("UPDATE meta SET value = ? WHERE name = 'schema_version'", (SCHEMA_VERSION,))
        elif row[0] != SCHEMA_VERSION:
            raise RuntimeError(f"chat store has schema version {row[0]}, expected {SCHEMA_VERSION}")
        # Added beside schema version 2: a store without it gains it empty.
        with self.db:
            self.db.execute("CREATE TABLE IF NOT EXISTS chat_config (high INTEGER NOT NULL, low INTEGER NOT NULL,"
                            " user_id INTEGER NOT NULL, flags INTEGER NOT NULL, PRIMARY KEY (high, low, user_id))")
            self.db.execute("CREATE TABLE IF NOT EXISTS user_data (user_id INTEGER NOT NULL, key INTEGER NOT NULL,"
                            " version INTEGER NOT NULL, payload BLOB NOT NULL, PRIMARY KEY (user_id, key))")
            self.db.execute("CREATE TABLE IF NOT EXISTS phone_numbers (digits TEXT PRIMARY KEY,"
                            " user_id INTEGER NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS contacts_state (user_id INTEGER PRIMARY KEY,"
                            " version INTEGER NOT NULL, removed TEXT NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS personas (owner INTEGER NOT NULL, persona INTEGER NOT NULL,"
                            " PRIMARY KEY (owner, persona))")
            self.db.execute("CREATE TABLE IF NOT EXISTS roster_sizes (user_id INTEGER PRIMARY KEY,"
                            " size INTEGER NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS message_user_data (high INTEGER NOT NULL, low INTEGER NOT NULL,"
                            " stamp INTEGER NOT NULL, user_id INTEGER NOT NULL, data TEXT NOT NULL,"
                            " PRIMARY KEY (high, low, stamp, user_id))")
            self.db.execute("CREATE TABLE IF NOT EXISTS reactions (high INTEGER NOT NULL, low INTEGER NOT NULL,"
                            " stamp INTEGER NOT NULL, user_id INTEGER NOT NULL, code INTEGER NOT NULL,"
                            " PRIMARY KEY (high, low, stamp, user_id))")
            self.db.execute("CREATE TABLE IF NOT EXISTS call_records (user_id INTEGER NOT NULL, ts INTEGER NOT NULL,"
                            " peer INTEGER NOT NULL, group_kind INTEGER NOT NULL, text TEXT NOT NULL,"
                            " value7a INTEGER NOT NULL, value7b INTEGER NOT NULL, PRIMARY KEY (user_id, ts))")
            for extra in chat_accounts:
                self.db.execute("INSERT OR IGNORE INTO accounts VALUES (?, ?, ?, ?, ?, ?)",
                                (extra["user_id"], extra["login"], extra["password"], extra.get("first_name", ""),
                                 extra.get("last_name", ""), extra["email"]))
                if extra.get("roster_size"):
                    self.db.execute("INSERT OR REPLACE INTO roster_sizes VALUES (?, ?)",
                                    (extra["user_id"], int(extra["roster_size"])))

    def account(self, login):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE login = ?", (login,)).fetchone()
        return self._account(row)

    def account_by_email(self, email):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE email = ?", (email,)).fetchone()
        return self._account(row)

    def account_by_id(self, user_id):
        row = self.db.execute("SELECT user_id, password, first_name, last_name, email FROM accounts"
                              " WHERE user_id = ?", (s64(user_id),)).fetchone()
        return self._account(row)

    @staticmethod
    def _account(row):
        if row is None:
            return None
        return dict(zip(("user_id", "password", "first_name", "last_name", "email"), row))

    def rows(self):
        return [list(r) for r in self.db.execute("SELECT user_id, login, first_name, last_name, email"
                                                 " FROM accounts ORDER BY user_id")]

    def accounts(self):
        return [self._account(r) for r in self.db.execute(
            "SELECT user_id, password, first_name, last_name, email FROM accounts ORDER BY user_id")]

    def last_stamp(self):
        row = self.db.execute("SELECT MAX(m) FROM (SELECT MAX(stamp) AS m FROM messages UNION ALL"
                              " SELECT MAX(room_version) FROM chats UNION ALL SELECT MAX(created) FROM chats)").fetchone()
        return u64(row[0]) if row and row[0] is not None else 0

    # chats and members

    def chat(self, chat):
        row = self.db.execute("SELECT version, room_version, subject, text40, second, created FROM chats"
                              " WHERE high = ? AND low = ?", (s64(chat[0]), s64(chat[1]))).fetchone()
        if row is None:
            return None
        return dict(zip(("version", "room_version", "subject", "text40", "second", "created"),
                        (u64(row[0]), u64(row[1]), row[2], row[3], row[4], u64(row[5]))))

    def members(self, chat, with_dropped=True):
        rows = self.db.execute("SELECT user_id, mark, mark2, dropped FROM members WHERE high = ? AND low = ?"
                               " ORDER BY user_id", (s64(chat[0]), s64(chat[1]))).fetchall()
        return [(u64(r[0]), u64(r[1]), u64(r[2])) for r in rows if with_dropped or not r[3]]

    def is_member(self, chat, user_id):
        return any(m[0] == user_id for m in self.members(chat))

    def create_chat(self, chat, members, stamp, subject="", text40="", room_version=0):
        self.db.execute("INSERT OR IGNORE INTO chats VALUES (?, ?, 1, ?, ?, ?, '', ?)",
                        (s64(chat[0]), s64(chat[1]), s64(room_version), subject, text40, s64(stamp)))
        for user_id in members:
            self.db.execute("INSERT OR IGNORE INTO members VALUES (?, ?, ?, 0, 0, 0)",
                            (s64(chat[0]), s64(chat[1]), s64(user_id)))

    def user_chats(self, user_id):
        rows = self.db.execute("SELECT high, low FROM members WHERE user_id = ? AND dropped = 0",
                               (s64(user_id),)).fetchall()
        return [(u64(r[0]), u64(r[1])) for r in rows]

    # messages

    def messages(self, chat, after=None, before=None, limit=None, newest_first=False):
        sql = "SELECT stamp, sender, edited, entries, text FROM messages WHERE high = ? AND low = ?"
        args = [s64(chat[0]), s64(chat[1])]
        if after is not None:
            sql += " AND stamp > ?"
            args.append(s64(after))
        if before is not None:
            sql += " AND stamp < ?"
            args.append(s64(before))
        sql += " ORDER BY stamp " + ("DESC" if newest_first else "ASC")
        if limit is not None:
            sql += " LIMIT ?"
            args.append(limit)
        return [(u64(r[0]), u64(r[1]), u64(r[2]), bytes(r[3]), r[4]) for r in self.db.execute(sql, args)]

    def message(self, chat, stamp):
        rows = self.db.execute("SELECT stamp, sender, edited, entries, text FROM messages WHERE high = ? AND low = ?"
                               " AND stamp = ?", (s64(chat[0]), s64(chat[1]), s64(stamp))).fetchall()
        return [(u64(r[0]), u64(r[1]), u64(r[2]), bytes(r[3]), r[4]) for r in rows][0] if rows else None

    def set_reaction(self, chat, stamp, user_id, code):
        """The user's reaction to the stored message stamped so; code 0 takes it back."""
        key = (s64(chat[0]), s64(chat[1]), s64(stamp), s64(user_id))
        with self.db:
            if code:
                self.db.execute("INSERT OR REPLACE INTO reactions VALUES (?, ?, ?, ?, ?)", key + (code,))
            else:
                self.db.execute("DELETE FROM reactions WHERE high = ? AND low = ? AND stamp = ? AND user_id = ?", key)

    def reactions(self, chat, stamp):
        """[(user id, code)] of the message stamped so, in the order the users reacted first."""
        rows = self.db.execute("SELECT user_id, code FROM reactions WHERE high = ? AND low = ? AND stamp = ?"
                               " ORDER BY rowid", (s64(chat[0]), s64(chat[1]), s64(stamp))).fetchall()
        return [(u64(r[0]), r[1]) for r in rows]

    def last_message_stamp(self, chat):
        row = self.db.execute("SELECT MAX(stamp) FROM messages WHERE high = ? AND low = ?",
                              (s64(chat[0]), s64(chat[1]))).fetchone()
        return u64(row[0]) if row[0] is not None else 0

    def room_events(self, chat, after):
        rows = self.db.execute("SELECT version, type, member, actor FROM room_events WHERE high = ? AND low = ?"
                               " AND version > ? ORDER BY version", (s64(chat[0]), s64(chat[1]), s64(after)))
        return [(u64(r[0]), r[1], u64(r[2]), u64(r[3])) for r in rows]

    # user data

    def user_flags(self, chat, user_id):
        row = self.db.execute("SELECT flags FROM chat_config WHERE high = ? AND low = ? AND user_id = ?",
                              (s64(chat[0]), s64(chat[1]), s64(user_id))).fetchone()
        return row[0] if row else 0

    def set_user_flags(self, chat, user_id, flags):
        with self.db:
            self.db.execute("INSERT OR REPLACE INTO chat_config VALUES (?, ?, ?, ?)",
                            (s64(chat[0]), s64(chat[1]), s64(user_id), flags))

    def user_data(self, user_id, key):
        """(version, payload) of an account's set; (0, b"") when none was stored."""
        row = self.db.execute("SELECT version, payload FROM user_data WHERE user_id = ? AND key = ?",
                              (s64(user_id), key)).fetchone()
        return (u64(row[0]), bytes(row[1])) if row else (0, b"")

    def set_user_data(self, user_id, key, version, payload):
        self.db.execute("INSERT OR REPLACE INTO user_data VALUES (?, ?, ?, ?)",
                        (s64(user_id), key, s64(version), payload))

    # phone numbers and contacts

    def number_owner(self, digits):
        row = self.db.execute("SELECT user_id FROM phone_numbers WHERE digits = ?", (digits,)).fetchone()
        return u64(row[0]) if row else 0

    def set_number(self, digits, user_id):
        self.db.execute("INSERT OR REPLACE INTO phone_numbers VALUES (?, ?)", (digits, s64(user_id)))

    def contacts_state(self, user_id):
        """(version, removed contact ids) of an account's contacts; (1, []) when none was set."""
        row = self.db.execute("SELECT version, removed FROM contacts_state WHERE user_id = ?",
                              (s64(user_id),)).fetchone()
        return (u64(row[0]), json.loads(row[1])) if row else (1, [])

    def set_contacts_state(self, user_id, version, removed):
        self.db.execute("INSERT OR REPLACE INTO contacts_state VALUES (?, ?, ?)",
                        (s64(user_id), s64(version), json.dumps(removed)))

    # finished calls, per account

    def add_call_record(self, user_id, ts, peer, group_kind, text, value7a, value7b):
        self.db.execute("INSERT OR REPLACE INTO call_records VALUES (?, ?, ?, ?, ?, ?, ?)",
                        (s64(user_id), s64(ts), s64(peer), group_kind, text, value7a, s64(value7b)))

    def call_records(self, user_id, stamp, count, peer=None, group_kind=None):
        """The account's records, newest first: count 0 those newer than stamp, else up to count older than
        stamp (any, for stamp 0); of one peer and group kind when given."""
        rows = [dict(ts=u64(r[0]), peer=u64(r[1]), group_kind=r[2], text=r[3], value7a=r[4], value7b=u64(r[5]))
                for r in self.db.execute("SELECT ts, peer, group_kind, text, value7a, value7b FROM call_records"
                                         " WHERE user_id = ?", (s64(user_id),))]
        if peer is not None:
            rows = [r for r in rows if r["peer"] == peer and r["group_kind"] == group_kind]
        rows.sort(key=lambda r: r["ts"], reverse=True)
        if count == 0:
            return [r for r in rows if r["ts"] > stamp]
        return [r for r in rows if stamp == 0 or r["ts"] < stamp][:count]

    # personas acting for an account

    def personas(self, owner):
        return [u64(r[0]) for r in self.db.execute("SELECT persona FROM personas WHERE owner = ? ORDER BY persona",
                                                   (s64(owner),))]

    def set_persona(self, owner, persona, on):
        if on:
            self.db.execute("INSERT OR IGNORE INTO personas VALUES (?, ?)", (s64(owner), s64(persona)))
        else:
            self.db.execute("DELETE FROM personas WHERE owner = ? AND persona = ?", (s64(owner), s64(persona)))

    def roster_size(self, user_id):
        """The number of synthetic roster users of a chat-only fixture account; 0 for the others."""
        row = self.db.execute("SELECT size FROM roster_sizes WHERE user_id = ?", (s64(user_id),)).fetchone()
        return row[0] if row else 0

    # message user data: one text per message and user

    def message_user_data(self, chat, stamp, user_id):
        row = self.db.execute("SELECT data FROM message_user_data WHERE high = ? AND low = ? AND stamp = ? AND"
                              " user_id = ?", (s64(chat[0]), s64(chat[1]), s64(stamp), s64(user_id))).fetchone()
        return row[0] if row else None

    def set_message_user_data(self, chat, stamp, user_id, data):
        self.db.execute("INSERT OR REPLACE INTO message_user_data VALUES (?, ?, ?, ?, ?)",
                        (s64(chat[0]), s64(chat[1]), s64(stamp), s64(user_id), data))

    def close(self):
        self.db.close()
