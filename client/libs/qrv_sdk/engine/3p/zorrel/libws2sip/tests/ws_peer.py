"""A WebSocket peer for the framing tests, on loopback.

server: prints "<port> <pid>", answers an upgrade of /missing with a plain
"404 Not Found" (the library adds "Connection: close"), echoes every message
on any other path; the message "close
<code>" makes it close with that code, "fragments <n> <size>" makes it send
one text message of n fragments of size characters each, 0.05 s apart (its
keep-alive pings, every 0.1 s, fall between them).
client <port> <sizes...>: sends one text message of each size, checks that
each comes back unchanged, prints "OK" and exits 0.
"""
import asyncio
import http
import os
import sys

import websockets


def pattern(size):
    return "".join(chr(ord("a") + (i * 7) % 26) for i in range(size))


async def fragments(count, size):
    text = pattern(count * size)
    for i in range(count):
        yield text[i * size:(i + 1) * size]
        await asyncio.sleep(0.05)


async def echo(ws, path=None):
    async for msg in ws:
        if isinstance(msg, str) and msg.startswith("close "):
            await ws.close(int(msg[6:]), "bye")
            return
        if isinstance(msg, str) and msg.startswith("fragments "):
            count, size = (int(v) for v in msg.split()[1:3])
            await ws.send(fragments(count, size))
            continue
        await ws.send(msg)


async def refuse_missing(path, request_headers):
    if path == "/missing":
        return http.HTTPStatus.NOT_FOUND, [], b"no such path\n"
    return None


async def serve():
    async with websockets.serve(echo, "127.0.0.1", 0, ping_interval=0.1,
                                ping_timeout=1.0, max_size=1 << 20,
                                process_request=refuse_missing) as server:
        port = server.sockets[0].getsockname()[1]
        print(f"{port} {os.getpid()}", flush=True)
        await asyncio.Future()


async def client(port, sizes):
    async with websockets.connect(f"ws://127.0.0.1:{port}/x", max_size=1 << 20,
                                  ping_interval=None) as ws:
        for size in sizes:
            text = pattern(size)
            await ws.send(text)
            back = await asyncio.wait_for(ws.recv(), 20)
            if back != text:
                print(f"MISMATCH {size}", flush=True)
                return 1
        await ws.close()
    print("OK", flush=True)
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "server":
        asyncio.run(serve())
    else:
        sys.exit(asyncio.run(client(int(sys.argv[2]), [int(s) for s in sys.argv[3:]])))
