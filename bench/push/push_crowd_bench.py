#!/usr/bin/env python3
"""A crowd on one push server: STREAMS open push streams and SLOW slow clients (half send their request a
byte at a time, half fetch a large file and read nothing), then a player's GETs timed beside them, one
message published and its arrival on every stream timed, and the server's memory per stream.

Usage:
  push_crowd_bench.py [--streams N] [--slow N] [--requests N]
      Starts its own Redis and one nginx with nchan (packaging/nginx/quillmoor-push.conf beside the static
      rules) on free loopback ports, serving a folder of its own; measures nginx's worker and Redis.
  push_crowd_bench.py --base URL --pids PID,... [--secret-file FILE] [--player-path PATH] [--large-path PATH]
      Measures a server that is already running (the content server, say) at URL; its memory is that of the
      processes named. Without --secret-file nothing is published.

Loopback only; every wait is bounded and the run stops by itself.
"""
import argparse
import asyncio
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.abspath(os.path.join(here, "../.."))
APP_ID = "138c0c87-5b01-465e-b317-e7c58e7b0810"

parser = argparse.ArgumentParser()
parser.add_argument("--streams", type=int, default=10000)
parser.add_argument("--slow", type=int, default=500)
parser.add_argument("--requests", type=int, default=300)
parser.add_argument("--base")
parser.add_argument("--pids", default="")
parser.add_argument("--secret-file")
parser.add_argument("--player-path", default="/remote-config.json")
parser.add_argument("--large-path", default="/packages/large.zip")
parser.add_argument("--app-id", default=APP_ID)
args = parser.parse_args()


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, seconds=20):
    until = time.time() + seconds
    while time.time() < until:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


class OwnServers:
    """Redis and one nginx with nchan, in a temporary folder."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="qm-push-bench-")
        os.chmod(self.dir, 0o755)  # nginx's workers read the site as another user (the secret's map stays 0600)
        self.procs = []
        root = os.path.join(self.dir, "site")
        os.makedirs(os.path.join(root, "packages"))
        with open(os.path.join(root, "remote-config.json"), "w") as f:
            json.dump({"bench": "x" * 2000}, f)
        with open(os.path.join(root, "packages/large.zip"), "wb") as f:
            f.truncate(200 * 1024 * 1024)
        self.secret = os.urandom(16).hex()
        secret_map = os.path.join(self.dir, "secret.map")
        with open(secret_map, "w") as f:
            f.write(f'default "{self.secret}";\n')
        os.chmod(secret_map, 0o600)
        redis_port, self.port = free_port(), free_port()
        self.redis = subprocess.Popen(["redis-server", "--port", str(redis_port), "--bind", "127.0.0.1", "--save",
                                       "", "--appendonly", "no", "--dir", self.dir],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.redis)
        if not wait_port(redis_port):
            sys.exit("redis-server did not start")
        module = next((p for p in ("/usr/lib/nginx/modules/ngx_nchan_module.so",
                                   "/usr/share/nginx/modules/ngx_nchan_module.so") if os.path.exists(p)), None)
        if not module:
            sys.exit("nginx's nchan module is not installed (scripts/setup)")
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write(f"""load_module {module};
daemon off;
master_process on;
worker_processes 1;
worker_rlimit_nofile 30000;
pid {self.dir}/nginx.pid;
error_log {self.dir}/error.log warn;
events {{ worker_connections 20000; }}
http {{
    include /etc/nginx/mime.types;
    client_body_temp_path {self.dir}/body;
    proxy_temp_path {self.dir}/proxy;
    fastcgi_temp_path {self.dir}/fastcgi;
    uwsgi_temp_path {self.dir}/uwsgi;
    scgi_temp_path {self.dir}/scgi;
    access_log off;
    sendfile on;
    upstream quillmoor_redis {{ nchan_redis_server redis://127.0.0.1:{redis_port}; }}
    map $host $quillmoor_push_secret {{ include {secret_map}; }}
    server {{
        listen 127.0.0.1:{self.port} backlog=4096;
        root {root};
        client_header_timeout 10s;
        include {source}/packaging/nginx/quillmoor-site.conf;
        include {source}/packaging/nginx/quillmoor-push.conf;
    }}
}}
""")
        self.nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", self.dir, "-e", os.path.join(self.dir, "error.log"),
                                       "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.nginx)
        if not wait_port(self.port):
            sys.exit("nginx did not start: " + open(os.path.join(self.dir, "error.log")).read())
        time.sleep(0.5)  # nchan's Redis connection

    def base(self):
        return f"http://127.0.0.1:{self.port}"

    def pids(self):
        return children(self.nginx.pid) + [self.redis.pid]

    def stop(self):
        for p in reversed(self.procs):
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


async def open_stream(host, port, path, state):
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(host, port), 30)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nAccept: text/event-stream\r\n\r\n".encode())
        await writer.drain()
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 30)
        if b" 200 " not in head.split(b"\r\n", 1)[0]:
            state["refused"] += 1
            writer.close()
            return
        state["open"] += 1
        state["writers"].append(writer)
        while True:
            chunk = await reader.read(4096)
            if not chunk:
                break
            if b"data:" in chunk and state["sent_at"]:
                state["arrivals"].append(time.monotonic() - state["sent_at"])
                state["sent_at_seen"] += 1
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
        state["failed"] += 1


async def slow_header(host, port, state):
    try:
        _, writer = await asyncio.wait_for(asyncio.open_connection(host, port), 30)
        state["slow_open"] += 1
        state["writers"].append(writer)
        for ch in f"GET /remote-config.json HTTP/1.1\r\nHost: {host}\r\nX-Slow: ".encode():
            writer.write(bytes([ch]))
            await writer.drain()
            await asyncio.sleep(1)
        while True:
            writer.write(b"a")
            await writer.drain()
            await asyncio.sleep(1)
    except (OSError, asyncio.TimeoutError):
        state["slow_closed"] += 1


async def slow_reader(host, port, path, state):
    try:
        sock = socket.socket()
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.setblocking(False)
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, (host, port)), 30)
        reader, writer = await asyncio.open_connection(sock=sock, limit=4096)
        writer.write(f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\n\r\n".encode())
        await writer.drain()
        state["slow_open"] += 1
        state["writers"].append(writer)
        while True:  # a few bytes a second
            if not await reader.read(64):
                break
            await asyncio.sleep(1)
        state["slow_closed"] += 1
    except (OSError, asyncio.TimeoutError):
        state["slow_closed"] += 1


PLAYER = r"""
import http.client, json, sys, time
host, port, path, n = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
out = []
for _ in range(n):
    t = time.monotonic()
    try:
        c = http.client.HTTPConnection(host, port, timeout=30)
        c.request("GET", path)
        r = c.getresponse()
        r.read()
        c.close()
        out.append((time.monotonic() - t, r.status))
    except OSError as e:
        out.append((time.monotonic() - t, 0))
    time.sleep(0.01)
print(json.dumps(out))
"""


def player(host, port, path, n):
    out = subprocess.run([sys.executable, "-c", PLAYER, host, str(port), path, str(n)], capture_output=True, text=True,
                         timeout=600)
    return json.loads(out.stdout)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else float("nan")


def publish(host, port, app_id, secret):
    import http.client
    c = http.client.HTTPConnection(host, port, timeout=30)
    c.request("POST", f"/push/{app_id}", body=b"crowd bench", headers={"Authorization": f"Bearer {secret}",
                                                                       "Accept": "application/json"})
    r = c.getresponse()
    return r.status, r.read().decode(errors="replace")


def memory(pids):
    return sum(rss_kib(p) for p in pids)


async def main():
    own = None
    if args.base:
        url = urllib.parse.urlsplit(args.base)
        host, port = url.hostname, url.port or 80
        pids = [int(p) for p in args.pids.split(",") if p]
        secret = open(args.secret_file).read().strip() if args.secret_file else None
    else:
        own = OwnServers()
        host, port = "127.0.0.1", own.port
        pids = own.pids()
        secret = own.secret
    if host not in ("127.0.0.1", "localhost", "::1") and not host.startswith("127."):
        sys.exit("loopback addresses only")
    try:
        idle = player(host, port, args.player_path, 100)
        before = memory(pids)
        before_each = [rss_kib(p) for p in pids]
        state = {"open": 0, "refused": 0, "failed": 0, "writers": [], "arrivals": [], "sent_at": 0, "sent_at_seen": 0,
                 "slow_open": 0, "slow_closed": 0}
        tasks = []
        path = f"/push/{args.app_id}/events"
        for i in range(args.streams):
            tasks.append(asyncio.create_task(open_stream(host, port, path, state)))
            if i % 200 == 199:
                await asyncio.sleep(0.05)
        until = time.monotonic() + 120
        while state["open"] + state["refused"] + state["failed"] < args.streams and time.monotonic() < until:
            await asyncio.sleep(0.2)
        await asyncio.sleep(2)
        with_streams = memory(pids)
        streams_each = [rss_kib(p) for p in pids]
        for i in range(args.slow):
            if i % 2:
                tasks.append(asyncio.create_task(slow_header(host, port, state)))
            else:
                tasks.append(asyncio.create_task(slow_reader(host, port, args.large_path, state)))
        await asyncio.sleep(3)
        crowd = memory(pids)
        loop = asyncio.get_running_loop()
        timed = await loop.run_in_executor(None, player, host, port, args.player_path, args.requests)
        fan_out = None
        if secret:
            state["sent_at"] = time.monotonic()
            status, body = await loop.run_in_executor(None, publish, host, port, args.app_id, secret)
            until = time.monotonic() + 60
            while state["sent_at_seen"] < state["open"] and time.monotonic() < until:
                await asyncio.sleep(0.05)
            fan_out = (status, state["sent_at_seen"], percentile(state["arrivals"], 0.5),
                       percentile(state["arrivals"], 0.99), max(state["arrivals"], default=float("nan")))
        ok = [t for t, s in timed if s == 200]
        print(f"server: {'own nginx+nchan+redis' if own else args.base}, one nginx worker" if own else
              f"server: {args.base}")
        print(f"streams: {state['open']} open, {state['refused']} refused, {state['failed']} failed "
              f"(of {args.streams}); slow clients: {state['slow_open']} open, {state['slow_closed']} cut off "
              f"(of {args.slow})")
        idle_ok = [t for t, s in idle if s == 200]
        print(f"player, idle:       p50 {percentile(idle_ok, .5) * 1000:.1f} ms, "
              f"p99 {percentile(idle_ok, .99) * 1000:.1f} ms, {len(idle_ok)}/{len(idle)} answered 200")
        print(f"player, crowd:      p50 {percentile(ok, .5) * 1000:.1f} ms, p99 {percentile(ok, .99) * 1000:.1f} ms, "
              f"max {max(ok, default=float('nan')) * 1000:.1f} ms, {len(ok)}/{len(timed)} answered 200")
        if fan_out:
            print(f"one message:        publish HTTP {fan_out[0]}, reached {fan_out[1]} streams; "
                  f"p50 {fan_out[2] * 1000:.0f} ms, p99 {fan_out[3] * 1000:.0f} ms, last {fan_out[4] * 1000:.0f} ms")
        if pids:
            per = (with_streams - before) / max(1, state["open"])
            print(f"memory (RSS of {len(pids)} processes): {before / 1024:.1f} MiB idle, "
                  f"{with_streams / 1024:.1f} MiB with the streams ({per:.1f} KiB a stream), "
                  f"{crowd / 1024:.1f} MiB with the slow clients too")
            names = [open(f"/proc/{p}/comm").read().strip() if os.path.exists(f"/proc/{p}/comm") else str(p)
                     for p in pids]
            print("  a stream, by process: " + ", ".join(
                f"{n} {(a - b) / max(1, state['open']):.1f} KiB" for n, b, a in zip(names, before_each, streams_each)))
        for w in state["writers"]:
            w.close()
        for t in tasks:
            t.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
    finally:
        if own:
            own.stop()


asyncio.run(main())
