#!/usr/bin/env python3
"""The hub against a hostile loopback server: each case of the hostile-input table, headless (quillmoor-sim)
and desktop (quillmoor, under the caller's display), its peak memory against an idle run's.

Usage: hostile_bench.py BUILD_DIR CONTENT_DIR [SECONDS]   (bench/bounds/hostile-bench sets it up)
Prints one line a case and runner: peak RSS, the rise above idle, and the hub's log lines about the case.
"""
import http.server
import json
import os
import shutil
import signal
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

build, content = sys.argv[1], sys.argv[2]
seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 12
sim = os.path.join(build, "src/main/quillmoor-sim")
desktop = os.path.join(build, "src/main/quillmoor")
here = os.path.dirname(os.path.abspath(__file__))
seeds = os.path.join(here, "../../tests/fuzz/corpus/picture")
work = tempfile.mkdtemp(prefix="qm-hostile-")
MiB = 1024 * 1024


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)


def real_png(side):
    """A real side x side RGB PNG, made once and kept in the work folder (it compresses to a few hundred kB)."""
    path = os.path.join(work, f"png-{side}.png")
    if not os.path.exists(path):
        z = zlib.compressobj(9)
        row = b"\x00" + b"\x40\x80\xc0" * side
        idat = b"".join(z.compress(row) for _ in range(side)) + z.flush()
        ihdr = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b""))
    with open(path, "rb") as f:
        return f.read()


def seed(name):
    with open(os.path.join(seeds, name), "rb") as f:
        return f.read()


def keep_alives():
    for _ in range(int(seconds) + 5):
        yield b": keep-alive\n\n"
        time.sleep(1)


def truncated_png():
    whole = real_png(1024)
    return whole[: len(whole) // 2]


small_png = seed("small.png")
# The pictures of each case, by slot (1-6); a slot not named shows the small PNG.
ICONS = {
    "idle": {},
    "six 8192 x 8192 PNG icons": {n: lambda: real_png(8192) for n in range(1, 7)},
    "one 16384 x 16384 PNG": {1: lambda: real_png(16384)},
    "a 694-byte JPEG declaring 8192 x 8192": {n: lambda: seed("hostile-4") for n in range(1, 7)},
    "a JPEG declaring 60000 x 60000": {n: lambda: seed("hostile-5") for n in range(1, 7)},
    "a truncated PNG": {n: truncated_png for n in range(1, 7)},
}
DESKTOP_ONLY = ["push: 100 MB as one event in 1 KiB lines", "push: one 100 MB line",
                "house-ad description of 200 MB", "endless house-ad description", "2 MB of [ as a description"]


class Hostile(http.server.BaseHTTPRequestHandler):
    case = "idle"
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, body, status=200, kind="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def stream(self, pieces, kind):
        """Writes what `pieces` yields until it ends or the hub goes away."""
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            for p in pieces:
                self.wfile.write(p)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def do_GET(self):
        case, path = Hostile.case, self.path.split("?")[0]
        base = f"http://127.0.0.1:{self.server.server_address[1]}"
        if path == "/remote-config.json":
            with open(os.path.join(content, "remote-config.json")) as f:
                doc = json.load(f)
            doc["Moregames_Json"] = {f"Game{n}": [f"App {n}", f"{base}/icon/{n}.png?token=secret", f"{base}/app"]
                                     for n in range(1, 7)}
            self.send(json.dumps(doc).replace("{{base}}", base).encode(), kind="application/json")
        elif path.startswith("/icon/"):
            n = int(path[6:].split(".")[0])
            make = ICONS.get(case, {}).get(n)
            self.send(make() if make else small_png, kind="image/png")
        elif path.startswith("/push/"):
            line = b"data: " + b"x" * 1018 + b"\n"
            if case == "push: 100 MB as one event in 1 KiB lines":
                self.stream((line for _ in range(100 * 1024)), "text/event-stream")
            elif case == "push: one 100 MB line":
                self.stream((b"data: " if i == 0 else b"y" * MiB for i in range(101)), "text/event-stream")
            else:
                self.stream(keep_alives(), "text/event-stream")
        elif path == "/ads/a/init":
            self.send(b"{}", kind="application/json")
        elif path in ("/ads/a/placement", "/ads/b/unit"):
            if case == "house-ad description of 200 MB":
                self.stream((b"{\"page\": \"" if i == 0 else b"z" * MiB for i in range(201)), "application/json")
            elif case == "endless house-ad description":
                self.stream((b" " * MiB for _ in iter(int, 1)), "application/json")
            elif case == "2 MB of [ as a description":
                self.send(b"[" * (2 * MiB), kind="application/json")
            else:
                self.send(b'{"error":"no fill"}', 404, "application/json")
        else:
            self.send(b"not found", 404, "text/plain")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # the hub hanging up on a hostile answer is what the cases are about


server = Server(("127.0.0.1", 0), Hostile)
threading.Thread(target=server.serve_forever, daemon=True).start()
base = f"http://127.0.0.1:{server.server_address[1]}"


def run(runner, case):
    """Peak RSS in MiB of the hub's process over the case, and its log lines that name a refusal."""
    Hostile.case = case
    data = tempfile.mkdtemp(dir=work)
    overrides = {"remote_config_url": base + "/remote-config.json", "content_base_url": base}
    if runner == "headless":
        script = os.path.join(data, "script.txt")
        with open(script, "w") as f:
            f.write("online\n" + "".join(f"setting {k} {v}\n" for k, v in overrides.items()) +
                    f"start\nwait {seconds}\n")
        cmd = [sim, "--data", os.path.join(data, "d"), script]
    else:
        with open(os.path.join(data, "permissions.json"), "w") as f:
            json.dump({"android.permission.POST_NOTIFICATIONS": True}, f)
        cmd = [desktop, "--data", data] + sum((["--setting", f"{k}={v}"] for k, v in overrides.items()), [])
    log = open(os.path.join(data, "log.txt"), "w+")
    start = time.time()
    p = subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT)
    if runner == "desktop":
        time.sleep(seconds)
        p.send_signal(signal.SIGTERM)
    _, status, usage = os.wait4(p.pid, 0)
    took = time.time() - start
    log.seek(0)
    lines = [l.strip() for l in log if any(w in l for w in ("cannot load", "push: dropped", "house ads:"))]
    return usage.ru_maxrss / 1024, took, lines


print(f"hostile server at {base}; {seconds:g} s a run; peak RSS of the hub's own process")
for runner in ("headless", "desktop"):
    if runner == "desktop" and not (os.path.exists(desktop) and os.environ.get("DISPLAY")):
        print("desktop: not built or no display; skipped")
        continue
    idle, _, _ = run(runner, "idle")
    print(f"{runner:8} idle: {idle:7.1f} MiB")
    for case in [c for c in ICONS if c != "idle"] + (DESKTOP_ONLY if runner == "desktop" else []):
        peak, took, lines = run(runner, case)
        verdict = "ok" if peak - idle < 64 else "OVER 64 MiB"
        shown = (lines[0][:110] + f" (+{len(lines) - 1} more)") if lines else "no log line"
        print(f"{runner:8} {case}: {peak:7.1f} MiB, {peak - idle:+6.1f} MiB above idle [{verdict}], "
              f"{took:4.1f} s; {shown}")
    again, _, _ = run(runner, "idle")
    print(f"{runner:8} idle again: {again:7.1f} MiB")

# Settings numbers and the content tool, which take no memory to speak of: what they answer.
for value in ("-1", "NaN", "1e400"):
    script = os.path.join(work, "bad.txt")
    with open(script, "w") as f:
        f.write(f"offline\nsetting max_image_bytes {value}\nstart\n")
    r = subprocess.run([sim, script], capture_output=True, text=True)
    print(f"settings max_image_bytes={value}: exit {r.returncode}: {r.stderr.strip()[:120]}")
ads = os.path.join(work, "ads")
shutil.copytree(os.path.join(here, "../../content/ads"), ads)
with open(os.path.join(ads, "a/rewarded.json"), "w") as f:
    f.write('{"placement": "Rewarded_Android", "seconds": "five"}')
tool = os.path.join(build, "src/tools/content/quillmoor-content")
port_file = os.path.join(work, "port")
proc = subprocess.Popen([tool, "--root", work, "--port-file", port_file, "--ads", ads],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
for _ in range(100):
    if os.path.exists(port_file) and open(port_file).read().strip():
        break
    time.sleep(0.05)
import urllib.error
import urllib.request
try:
    urllib.request.urlopen(f"http://127.0.0.1:{open(port_file).read().strip()}/ads/a/placement?id=Rewarded_Android")
    status = 200
except urllib.error.HTTPError as e:
    status = e.code
proc.terminate()
out = proc.communicate()[0].strip().splitlines()
print(f"content tool, a house-ad file with a value of the wrong type: {status}; {out[-1][:120] if out else ''}")
shutil.rmtree(work, ignore_errors=True)
