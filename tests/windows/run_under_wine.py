#!/usr/bin/env python3
"""Runs one Windows test program under Wine, for CTest (its emulator).

    run_under_wine.py --prefix DIR PROGRAM.exe [ARGS...]

The Wine prefix DIR is made on first use (several runs may race for it: the
first makes it, the others wait). Programs there run with the offscreen
platform and DejaVu fonts, set in the prefix's registry because Wine passes
no variable whose name starts with QT_ to Windows programs.

A Windows program under Wine can start a Linux program, but cannot read its
output or wait for it, so the test servers run on this side: the runner offers
a small broker on 127.0.0.1, named to the program by MODPACK_TEST_SERVER_BROKER,
that starts fake_drive_server.py on request and relays its lines (see
tests/fixtures/README.md). Everything the runner started ends with it.

Wine's own long-lived processes (wineserver and its services) are started with
no handle on the runner's output, and the program's output is relayed through
a pipe read until the program ends, so a lingering process never holds CTest.
"""

import argparse
import fcntl
import os
import subprocess
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_SCRIPT = os.path.join(HERE, "..", "fixtures", "fake_drive_server.py")
FONT_FOLDER = r"Z:\usr\share\fonts\truetype\dejavu"
# Seconds wineserver stays after its last program, so the next test of the
# run starts quickly; it then ends by itself.
WINESERVER_LINGER = 20
OFFSCREEN_SETTINGS = {
    "QT_QPA_PLATFORM": "offscreen",
    "QT_QPA_FONTDIR": FONT_FOLDER,
    # Qt writes test output to OutputDebugString in a program with no console.
    "QT_FORCE_STDERR_LOGGING": "1",
}


def wine_environment(prefix):
    environment = dict(os.environ)
    environment.update(
        WINEPREFIX=prefix,
        WINEDEBUG="-all",
        # No Mono or Gecko installer prompts when the prefix is made.
        WINEDLLOVERRIDES="mscoree,mshtml=",
        WINEARCH="win64",
    )
    environment.pop("DISPLAY", None)
    return environment


def quiet_run(arguments, environment):
    """Runs a Wine tool holding none of this process's output."""
    subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def start_wineserver(environment):
    # Says so and fails when one runs already, which is as good.
    subprocess.run(["wineserver", "-p%d" % WINESERVER_LINGER], env=environment,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)


def ensure_prefix(prefix, settings=OFFSCREEN_SETTINGS):
    """Makes the prefix once, with these variables in its registry; a finished
    prefix holds the file 'ready'."""
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    environment = wine_environment(prefix)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        start_wineserver(environment)
        if os.path.exists(os.path.join(prefix, "ready")):
            return environment
        quiet_run(["wineboot", "--init"], environment)
        for name, value in settings.items():
            quiet_run(["wine", "reg", "add", r"HKCU\Environment", "/v", name,
                       "/t", "REG_SZ", "/d", value, "/f"], environment)
        quiet_run(["wineserver", "-w"], environment)
        start_wineserver(environment)
        open(os.path.join(prefix, "ready"), "w").close()
    return environment


class RunningServer:
    """One fake_drive_server.py and the lines it has printed so far."""

    def __init__(self, files, untrusted):
        arguments = [sys.executable, SERVER_SCRIPT, "--port", "0"]
        if files:
            arguments += ["--files", files]
        if untrusted:
            arguments.append("--untrusted")
        self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().split()
        if len(first) != 2 or first[0] != "PORT":
            raise RuntimeError("the fake Drive server did not announce its port")
        self.port = int(first[1])
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._collect, daemon=True).start()

    def _collect(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def output(self):
        with self.lock:
            return "\n".join(self.lines)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Broker(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), BrokerHandler)
        self.servers = {}
        self.servers_lock = threading.Lock()

    def stop_all(self):
        with self.servers_lock:
            servers, self.servers = list(self.servers.values()), {}
        for server in servers:
            server.stop()


class BrokerHandler(BaseHTTPRequestHandler):
    """GET /start?files=UNIX_PATH&untrusted=0|1 -> port;
    GET /output?port=N -> the server's lines; GET /stop?port=N."""

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        broker = self.server
        if url.path == "/start":
            server = RunningServer(query.get("files", ""), query.get("untrusted") == "1")
            with broker.servers_lock:
                broker.servers[server.port] = server
            self.answer(str(server.port))
            return
        with broker.servers_lock:
            server = broker.servers.get(int(query.get("port", "0")))
            if url.path == "/stop" and server is not None:
                del broker.servers[server.port]
        if server is None:
            self.send_error(404)
        elif url.path == "/output":
            self.answer(server.output())
        elif url.path == "/stop":
            server.stop()
            self.answer("")
        else:
            self.send_error(404)

    def answer(self, text):
        body = text.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def relay(stream, destination):
    for chunk in iter(lambda: stream.read1(65536), b""):
        destination.write(chunk)
        destination.flush()


def run(prefix, program, arguments):
    environment = ensure_prefix(prefix)
    broker = Broker()
    threading.Thread(target=broker.serve_forever, daemon=True).start()
    environment["MODPACK_TEST_SERVER_BROKER"] = "127.0.0.1:%d" % broker.server_address[1]
    try:
        process = subprocess.Popen(["wine", program] + arguments, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT)
        reader = threading.Thread(target=relay, args=(process.stdout, sys.stdout.buffer),
                                  daemon=True)
        reader.start()
        status = process.wait()
        reader.join(timeout=2)
        return status
    finally:
        broker.shutdown()
        broker.stop_all()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix folder")
    parser.add_argument("program")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    sys.exit(run(os.path.abspath(options.prefix), options.program, options.arguments))


if __name__ == "__main__":
    main()
