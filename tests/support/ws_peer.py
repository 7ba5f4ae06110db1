"""A WebSocket peer for the network unit tests, built on the `websockets`
library so that our Beast-based code meets an independent implementation.

Driven by JSON lines on stdin; reports JSON lines on stdout.

    ws_peer.py server   a WebSocket server on 127.0.0.1 (free port)
    ws_peer.py http     a plain HTTP server that is not a WebSocket server
    ws_peer.py client   WebSocket clients, opened on command

Reports: {"ev": "listening", "port": N}; {"ev": "open", "id": I};
{"ev": "refused", "id": I, "status": S, "error": E}; {"ev": "msg", "id": I,
"len": N, "crc": C, "head": H, "text": T} (text only up to 64 KiB); {"ev": "closed", "id": I,
"code": C} (1006: no close frame); {"ev": "pings", "id": I, "sent": N, "ponged": M};
{"ev": "done", "seq": S} after each command with a "seq".

Commands: send {id, text} | send_big {id, size} | send_many {id, count, prefix} | close {id} |
abort {id} (drop TCP, no close frame) | send_raw {id, hex} (bytes as they are, frames
the library would not write) | connect {id, port, origin?, max_queue?, rcvbuf?} |
stall {id} (stop reading) | pings {id, interval} | stop_pings {id} | quit.
"""

import asyncio
import json
import socket
import sys
import zlib

import websockets

conns = {}
ping_tasks = {}
ping_counts = {}
stalled = {}
next_server_id = 0


def report(**fields):
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


def report_message(cid, message):
    if isinstance(message, str):
        data = message.encode("utf-8", "surrogatepass")
    else:
        data = message
    fields = {"ev": "msg", "id": cid, "len": len(data), "crc": zlib.crc32(data),
              "head": data[:64].decode("utf-8", "replace")}
    if len(data) <= 65536:
        fields["text"] = data.decode("utf-8", "replace")
    report(**fields)


async def consume(cid, ws):
    try:
        while True:
            gate = stalled.get(cid)
            if gate is not None:
                await gate.wait()
            message = await ws.recv()
            report_message(cid, message)
    except websockets.ConnectionClosed:
        pass
    await ws.wait_closed()
    report(ev="closed", id=cid, code=ws.close_code)


async def ping_loop(cid, ws, interval):
    ping_counts[cid] = [0, 0]

    async def wait_pong(waiter):
        try:
            await waiter
            ping_counts[cid][1] += 1
        except Exception:
            pass

    try:
        while True:
            waiter = await ws.ping()
            ping_counts[cid][0] += 1
            asyncio.ensure_future(wait_pong(waiter))
            await asyncio.sleep(interval)
    except (websockets.ConnectionClosed, asyncio.CancelledError):
        pass


async def serve_connection(ws, path=None):
    global next_server_id
    cid = next_server_id
    next_server_id += 1
    conns[cid] = ws
    report(ev="open", id=cid)
    await consume(cid, ws)


async def connect(cmd):
    cid = cmd["id"]
    kwargs = {"max_queue": cmd.get("max_queue", 32), "max_size": None, "ping_interval": None,
              "compression": None}
    if "origin" in cmd:
        kwargs["origin"] = cmd["origin"]
    try:
        if "rcvbuf" in cmd:
            # A fixed small receive buffer (no autotuning), so that a stalled
            # reader pushes back on the server after a bounded amount of data.
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, cmd["rcvbuf"])
            sock.setblocking(False)
            await asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", cmd["port"]))
            kwargs["sock"] = sock
            ws = await websockets.connect("ws://127.0.0.1:%d/" % cmd["port"], **kwargs)
        else:
            ws = await websockets.connect("ws://127.0.0.1:%d/" % cmd["port"], **kwargs)
    except websockets.InvalidStatusCode as e:
        report(ev="refused", id=cid, status=e.status_code, error=str(e))
        return
    except Exception as e:  # refused, reset, bad handshake
        report(ev="refused", id=cid, status=0, error=repr(e))
        return
    conns[cid] = ws
    report(ev="open", id=cid)
    asyncio.ensure_future(consume(cid, ws))


async def handle(cmd):
    op = cmd["cmd"]
    cid = cmd.get("id")
    if op == "connect":
        await connect(cmd)
    elif op == "send":
        await conns[cid].send(cmd["text"])
    elif op == "send_big":
        # A JSON message of exactly "size" bytes.
        head, tail = '{"event": "big", "payload": "', '"}'
        await conns[cid].send(head + "x" * (cmd["size"] - len(head) - len(tail)) + tail)
    elif op == "send_many":
        for i in range(cmd["count"]):
            await conns[cid].send("%s%d" % (cmd["prefix"], i))
    elif op == "close":
        await conns[cid].close()
    elif op == "abort":
        conns[cid].transport.abort()
    elif op == "send_raw":
        conns[cid].transport.write(bytes.fromhex(cmd["hex"]))
    elif op == "stall":
        stalled[cid] = asyncio.Event()
    elif op == "pings":
        ping_tasks[cid] = asyncio.ensure_future(ping_loop(cid, conns[cid], cmd["interval"]))
    elif op == "stop_pings":
        task = ping_tasks.pop(cid)
        task.cancel()
        await asyncio.gather(task, return_exceptions=True)
        sent, ponged = ping_counts[cid]
        report(ev="pings", id=cid, sent=sent, ponged=ponged)
    elif op == "quit":
        return False
    if "seq" in cmd:
        report(ev="done", seq=cmd["seq"])
    return True


async def http_connection(reader, writer):
    # Answers like an ordinary web server, without any upgrade.
    try:
        await reader.readuntil(b"\r\n\r\n")
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello")
        await writer.drain()
    except Exception:
        pass
    writer.close()


async def main(mode):
    if mode == "server":
        server = await websockets.serve(serve_connection, "127.0.0.1", 0, max_size=None,
                                        ping_interval=None, compression=None)
        report(ev="listening", port=server.sockets[0].getsockname()[1])
    elif mode == "http":
        server = await asyncio.start_server(http_connection, "127.0.0.1", 0)
        report(ev="listening", port=server.sockets[0].getsockname()[1])
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader(limit=1 << 26)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            if not await handle(json.loads(line)):
                break
        except Exception as e:
            report(ev="error", error=repr(e))
    for ws in list(conns.values()):
        ws.transport.abort()


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1]))
