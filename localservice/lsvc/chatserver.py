"""Chat server: the far end of a chat client's connection.

One TCP listener (and, with a certificate, a TLS one). A connection starts with an HTTP upgrade request
(at most 8 KiB, else 400), answered with 101; after it raw packets follow with no WebSocket framing: a
16-byte little-endian header (size including the header, flags word with the channel in its top byte,
type, request id), a fixed body per type and typed key/value entries.

Written from the wire tables alone; the client's own packet code is never used here. Every check is our
own (size 16 to 8 MiB, known type, the type's minimum size, entries in bounds): a malformed packet closes
its connection with a log line and changes nothing stored. Accounts, chats, members with their read marks,
messages and room events live in SQLite in the state folder (accounts seeded from the fixture accounts on
first start); every change is one transaction, committed before its answer leaves. The admin routes (on the
web API's port, under /_admin/chat/) script the next connection, send raw bytes or a message as an account,
drop a connection, show what was received and stored, and reset.
"""

import asyncio
import time

from .chat.admin import ChatAdmin
from .chat.calls import ChatCalls
from .chat.directory import ChatDirectory
from .chat.dispatch import ChatDispatch
from .chat.history import ChatHistory
from .chat.messages import ChatMessages
from .chat.rooms import ChatRooms
from .chat.store import ChatStore
from .chat.wire import (CALL_MESSAGE, CHAT_CONFIG, CHAT_MESSAGE, CHAT_TRANSACTION, CLIENT_STATUS, CNF_INVITE,
                        CNF_SUBSCRIPTION, CONTACT_CMD, HISTORY_REQUEST, LOOKUP_REQUEST, MESSAGE_READ_STATUS,
                        MESSAGE_USER_DATA, NOTIFY_MESSAGE, OBJECT_INFO, PCHAT_LAUNCH, PHONE_CALL, RESOLVE_REQUEST,
                        ROOM_JOIN, ROOM_KICK, ROOM_LAUNCH, ROOM_LEAVE, ROOM_UPDATE, SESSION_ATTR, USER_DATA)


class ChatServer(ChatAdmin, ChatCalls, ChatDirectory, ChatHistory, ChatMessages, ChatRooms, ChatDispatch):
    """The chat server: its state (the store, the connections, what the admin armed) and each packet type's
    handler; the handlers live with their kind in lsvc/chat/."""

    def __init__(self, db_path, accounts, storage_url, tokens=None, chat_accounts=(), storage_token=None,
                 connection_timeout=None):
        self.store = ChatStore(db_path, accounts, chat_accounts)
        # Seconds a connection may stay silent, told to each client at login (key 29); None: the default of
        # lsvc/chat/dispatch.py, not told (the client's own default is the same).
        self.connection_timeout = connection_timeout
        self.storage_url = storage_url
        # The account's storage token by e-mail address (login group 84, key 87), or None.
        self.storage_token = storage_token
        # The storage's file store ("file" of the say route), when the service has one.
        self.files = None
        # Checks a web API access token: (e-mail, None) or (None, "expired" / "revoked" / "unknown").
        self.tokens = tokens
        # The bridge's word on a guest: (conference number, conference id, session id, GUID) -> the leg's
        # name while such a leg is in that conference, else None.
        self.guest_check = None
        # Makes the meeting a chat call runs in: (starter's e-mail) -> its call description keys, or None.
        self.call_meeting = None
        # Sends a text message for an account: (user id, the number's digits, text); the phone service's.
        self.sms_sender = None
        self.last = self.store.last_stamp()
        self.conns = []
        self.closed = []
        self.count = 0
        self.reset()

    def reset(self):
        self.next_script = {}
        self.silent = False
        self.saves = []  # user-data saves received, in order
        self.faults = {}  # fault kind -> packet type it waits for (hold_reply), or True
        self.held = []  # replies held back by hold_reply: (connection, packets)
        self.flush_time = 0  # set by the admin: the flush time instead of the newest stamp
        self.syncs = []  # SYNC requests received: connection, channel, user id, from
        self.blocks = set()  # (blocker, blocked): the private chat's open is refused to the blocked one
        # An open transaction's second record by (connection number, chat, stamp): (sender, entries), applied as
        # an edit when that connection ends before a final transaction closes the stamp.
        self.fallbacks = {}
        self.calls = {}  # call id -> the call of a chat (see _new_call)
        self.guests = {}  # room -> guest id -> name
        # (conference chat, stamp) -> the user ids that may read a private message (its sender and receiver)
        self.private = {}
        self.phone_calls = []  # accepts (kind 3) and closes (kind 5) of phone calls received, in order

    async def start(self, host, port, ssl_context=None):
        server = await asyncio.start_server(self._serve, host, port, ssl=ssl_context, reuse_address=True)
        return server, server.sockets[0].getsockname()[1]

    def close(self):
        for conn in list(self.conns):
            conn.closed = True
            conn.writer.transport.abort()
        self.store.close()

    def conn(self, number=None):
        for conn in reversed(self.conns):
            if not conn.closed and (number is None or conn.number == number):
                return conn
        return None

    def _stamp(self):
        """A new message stamp: the server's seconds high, the sequence in that second low."""
        now = int(time.time())
        self.last = self.last + 1 if (self.last >> 32) >= now else (now << 32 | 1)
        return self.last

    def _flush(self):
        return self.flush_time or self.last

    # The handler of each packet type a logged-in client may send (Ping, Login and Bye are the dispatch's own).
    HANDLERS = {
        CLIENT_STATUS: ChatDispatch._client_status,
        PCHAT_LAUNCH: ChatRooms._pchat_launch, ROOM_LAUNCH: ChatRooms._room_launch, ROOM_JOIN: ChatRooms._room_join,
        ROOM_KICK: ChatRooms._room_kick, ROOM_LEAVE: ChatRooms._room_leave, ROOM_UPDATE: ChatRooms._room_update,
        CHAT_CONFIG: ChatRooms._chat_config, MESSAGE_READ_STATUS: ChatRooms._read_status,
        SESSION_ATTR: ChatRooms._session_attr,
        CHAT_MESSAGE: ChatMessages._chat_message, NOTIFY_MESSAGE: ChatMessages._notify_message,
        CHAT_TRANSACTION: ChatMessages._chat_transaction,
        HISTORY_REQUEST: ChatHistory._history,
        RESOLVE_REQUEST: ChatDirectory._resolve, USER_DATA: ChatDirectory._user_data,
        OBJECT_INFO: ChatDirectory._object_info, CONTACT_CMD: ChatDirectory._contact_cmd,
        LOOKUP_REQUEST: ChatDirectory._lookup,
        CNF_INVITE: ChatCalls._cnf_invite, CNF_SUBSCRIPTION: ChatCalls._cnf_subscription,
        MESSAGE_USER_DATA: ChatCalls._message_user_data, PHONE_CALL: ChatCalls._phone_call,
        CALL_MESSAGE: ChatCalls._call_message,
    }
