"""The chat server's parts: its wire codec, its store, the connection handler, the handlers of each kind of
packet and the admin routes (lsvc/chatserver.py puts them together)."""
