#!/usr/bin/env python3
"""Plays GitHub's release downloads on 127.0.0.1 for Tavilon's fetch tests.

Two HTTPS servers with a certificate from a CA made here: "github" on one
port answers /CASE/REPO/latest/download/NAME with a redirect to
/CASE/REPO/download/TAG/NAME, and that with a redirect to the "objects"
host (127.0.0.1 again, another port), which serves the file, or misbehaves
as CASE says. Prints "PORTS github objects CA-file" once ready,
then serves until its standard input closes.

With --windows FOLDER (Windows stand-ins: yt-dlp.exe, deno.exe, ffmpeg.exe,
ffprobe.exe), the Windows assets hold those, and the checksum list is signed
anew by a key made here: the line adds "keyring fingerprint". Then it
serves until it is stopped (SIGTERM), or ten minutes at most, for tests
under Wine, which cannot start it themselves.
"""

import hashlib
import http.server
import io
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import zipfile

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "fetch")
TAG = "2099.01.01"
# Where "latest" leads once a release is published midway.
MOVED_TAG = "2099.02.02"
DENO = "deno-x86_64-unknown-linux-gnu.zip"
DENO_WINDOWS = "deno-x86_64-pc-windows-msvc.zip"
YTDLP_WINDOWS = "yt-dlp_win.zip"
FFMPEG = "ffmpeg-master-latest-win64-gpl.zip"
stopping = threading.Event()
requests_lock = threading.Lock()
seen = set()


def make_certificates(folder):
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, capture_output=True)

    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, request = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, extensions = os.path.join(folder, "server.pem"), os.path.join(folder, "san.cnf")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
            "-days", "2", "-subj", "/CN=Tavilon test CA")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
            "-subj", "/CN=localhost")
    with open(extensions, "w") as file:
        file.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-out", cert, "-days", "2", "-extfile", extensions)
    # The whole chain, as GitHub sends it: Schannel builds the chain only
    # from what it is sent and the system's stores.
    with open(cert, "ab") as chain:
        chain.write(read(ca))
    return ca, cert, key


def make_deno(folder):
    """A deno release: the stand-in program, padded past a small disk's size."""
    path = os.path.join(folder, DENO)
    with zipfile.ZipFile(path, "w") as archive:
        archive.write(os.path.join(FIXTURES, "deno"), "deno")
        archive.writestr("padding", os.urandom(1024 * 1024))
    with open(path, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    return path, f"{digest}  {DENO}\n".encode()


def zip_of(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, body in entries:
            info = zipfile.ZipInfo(name, (2099, 1, 1, 0, 0, 0))
            info.external_attr = 0o755 << 16
            archive.writestr(info, body)
    return path


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def file_hash_listing(path, hash_text):
    """deno's Windows checksum: PowerShell's Get-FileHash | Format-List."""
    return (f"\r\n\r\nAlgorithm : SHA256\r\nHash      : {hash_text.upper()}\r\n"
            f"Path      : D:\\a\\deno\\deno\\target\\release\\{os.path.basename(path)}"
            "\r\n\r\n\r\n\r\n")


def make_windows(folder):
    """The Windows assets: deno.exe and ffmpeg's builds, stand-ins that run here too."""
    stand_in = read(os.path.join(FIXTURES, "deno"))
    deno = zip_of(os.path.join(folder, DENO_WINDOWS), [("deno.exe", stand_in)])
    listing = file_hash_listing(deno, sha256(deno))
    evil = zip_of(os.path.join(folder, "dotdot-" + DENO_WINDOWS),
                  [("deno.exe", stand_in), ("../evil.exe", b"evil")])
    ffmpeg_program = b"#!/bin/sh\necho 'ffmpeg version stand-in'\n"
    root = FFMPEG[:-4]
    ffmpeg = zip_of(os.path.join(folder, FFMPEG),
                    [(f"{root}/bin/ffmpeg.exe", ffmpeg_program),
                     (f"{root}/bin/ffprobe.exe", ffmpeg_program),
                     (f"{root}/LICENSE.txt", b"GNU GENERAL PUBLIC LICENSE, stand-in\n")])
    sums = f"{'0' * 64}  {root}-shared.zip\n{sha256(ffmpeg)}  {FFMPEG}\n"
    return {
        "deno_zip": deno,
        "deno_utf16": b"\xff\xfe" + listing.encode("utf-16-le"),
        "deno_utf8": listing.encode(),
        "dotdot_zip": evil,
        "dotdot_listing": b"\xff\xfe" + file_hash_listing(DENO_WINDOWS, sha256(evil)).encode("utf-16-le"),
        "ffmpeg_zip": ffmpeg,
        "ffmpeg_sums": sums.encode(),
    }


def sign_windows(folder, standins, windows):
    """A release for Windows that runs there, signed by a key of its own."""
    home = os.path.join(folder, "gnupg")
    os.mkdir(home, 0o700)

    def gpg(*arguments):
        return subprocess.run(["gpg", "--homedir", home, "--batch", "--pinentry-mode", "loopback",
                               "--passphrase", "", *arguments],
                              check=True, capture_output=True).stdout

    gpg("--quick-gen-key", "Tavilon test release key <test@example.invalid>", "ed25519", "sign", "never")
    gpg("--quick-gen-key", "Forger <forger@example.invalid>", "ed25519", "sign", "never")
    listing = gpg("--with-colons", "--list-keys", "test@example.invalid").decode()
    fingerprint = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr"))
    keyring = os.path.join(folder, "keyring.gpg")
    with open(keyring, "wb") as file:
        file.write(gpg("--export", fingerprint))

    program = lambda name: read(os.path.join(standins, name))
    ytdlp = zip_of(os.path.join(folder, YTDLP_WINDOWS),
                   [("yt-dlp.exe", program("yt-dlp.exe")),
                    ("_internal/base_library.zip", b"stand-in runtime\n")])
    os.mkdir(os.path.join(folder, "win"))
    deno = zip_of(os.path.join(folder, "win", DENO_WINDOWS), [("deno.exe", program("deno.exe"))])
    windows["deno_zip"] = deno
    listing = file_hash_listing(deno, sha256(deno))
    windows["deno_utf16"] = b"\xff\xfe" + listing.encode("utf-16-le")
    windows["deno_utf8"] = listing.encode()
    root = FFMPEG[:-4]
    ffmpeg = zip_of(os.path.join(folder, "win", FFMPEG),
                    [(f"{root}/bin/ffmpeg.exe", program("ffmpeg.exe")),
                     (f"{root}/bin/ffprobe.exe", program("ffprobe.exe")),
                     (f"{root}/LICENSE.txt", b"GNU GENERAL PUBLIC LICENSE, stand-in\n")])
    windows["ffmpeg_zip"] = ffmpeg
    windows["ffmpeg_sums"] = f"{sha256(ffmpeg)}  {FFMPEG}\n".encode()
    sums = os.path.join(folder, "SHA2-256SUMS")
    with open(sums, "w") as file:
        file.write(f"{sha256(ytdlp)}  {YTDLP_WINDOWS}\n")
    gpg("--local-user", fingerprint, "--output", sums + ".sig", "--detach-sign", sums)
    gpg("--local-user", "forger@example.invalid", "--output", sums + ".forged.sig",
        "--detach-sign", sums)
    windows["release"] = folder
    windows["ytdlp_zip"] = ytdlp
    return keyring, fingerprint


def big_zip(folder):
    """Small on the wire, far over what Tavilon unpacks."""
    path = os.path.join(folder, "big-" + DENO_WINDOWS)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        with archive.open("deno.exe", "w", force_zip64=True) as entry:
            zeros = bytes(1024 * 1024)
            for _ in range(600):
                entry.write(zeros)
    return path


def read(path):
    with open(path, "rb") as file:
        return file.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def send_body(self, body, length=None, chunk_delay=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not False:
            self.send_header("Content-Length", str(len(body) if length is None else length))
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        if chunk_delay is None:
            self.wfile.write(body)
            return
        # A first part, then nothing until the client goes away.
        self.wfile.write(body[: len(body) // 4])
        self.wfile.flush()
        stopping.wait()

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if self.server.role == "github":
            self.github(parts)
        else:
            self.objects(parts)

    def github(self, parts):
        case, repo, name = parts[0], parts[1], parts[-1]
        if case == "silent":
            stopping.wait()
            return
        if parts[2] == "latest":
            # As GitHub does: "latest" to the tagged release, on the same host.
            tag = TAG
            if case == "moving":
                with requests_lock:
                    tag = MOVED_TAG if (case, repo) in seen else TAG
                    seen.add((case, repo))
            location = f"/{case}/{repo}/download/{tag}/{name}"
        else:
            scheme = "http" if case == "httpredirect" else "https"
            tag = parts[3]
            location = f"{scheme}://127.0.0.1:{self.server.objects_port}/{case}/{repo}/{tag}/{name}"
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def objects(self, parts):
        case, repo, tag, name = parts[0], parts[1], parts[2], parts[-1]
        release = os.path.join(FIXTURES, case if case in ("broken", "old") else "good")
        windows = self.server.windows
        release = windows.get("release", release)
        if case == "moving" and tag != TAG:
            # The release published midway has nothing that fits the first.
            self.send_error(404)
            return
        if repo == "ffmpeg":
            if name == "checksums.sha256":
                self.send_body(windows["ffmpeg_sums"])
            elif name == FFMPEG and case == "ffmpeg404":
                self.send_error(404)
            elif name == FFMPEG and case == "ffmpeg404once" and ("ffmpeg", case) not in seen:
                with requests_lock:
                    seen.add(("ffmpeg", case))
                self.send_error(404)
            elif name == FFMPEG:
                self.send_body(read(windows["ffmpeg_zip"]))
            else:
                self.send_error(404)
            return
        if repo == "deno" and name.startswith(DENO_WINDOWS):
            if case == "dotdot":
                body = windows["dotdot_listing"] if name.endswith(".sha256sum") else read(windows["dotdot_zip"])
            elif case == "bigzip":
                with requests_lock:
                    if "big" not in windows:
                        windows["big"] = big_zip(os.path.dirname(windows["deno_zip"]))
                path = windows["big"]
                body = (b"\xff\xfe" + file_hash_listing(DENO_WINDOWS, sha256(path)).encode("utf-16-le")
                        if name.endswith(".sha256sum") else read(path))
            elif name.endswith(".sha256sum"):
                body = windows["deno_utf8" if case == "denoutf8" else "deno_utf16"]
            else:
                body = read(windows["deno_zip"])
            self.send_body(body, chunk_delay=1 if case == "slow" and name.endswith(".zip") else None)
            return
        if repo == "deno":
            if name == DENO + ".sha256sum":
                self.send_body(self.server.deno_sum)
            elif name == DENO:
                body = read(self.server.deno_zip)
                if case == "denobad":
                    body = body[:-1] + bytes([body[-1] ^ 1])
                self.send_body(body, chunk_delay=1 if case == "slow" else None)
            else:
                self.send_error(404)
            return
        if name == "SHA2-256SUMS":
            self.send_body(read(os.path.join(release, name)))
        elif name == "SHA2-256SUMS.sig":
            if case == "forged":
                self.send_body(read(os.path.join(release, "SHA2-256SUMS.forged.sig")))
            elif case == "toobig":
                # No length given: only counting what arrives finds it too big.
                self.send_body(os.urandom(512 * 1024), length=False)
            elif case == "longsig":
                # A length over the cap, said before a byte of the body.
                self.send_body(b"", length=100 * 1024 * 1024)
                self.close_connection = True
            else:
                self.send_body(read(os.path.join(release, name)))
        elif name == YTDLP_WINDOWS:
            body = read(windows.get("ytdlp_zip", os.path.join(FIXTURES, YTDLP_WINDOWS)))
            self.send_body(body + b"altered on the way" if case == "badsum" else body)
        elif name == "yt-dlp":
            body = read(os.path.join(FIXTURES, "yt-dlp-broken" if case == "broken" else "yt-dlp"))
            if case == "badsum":
                body += b"# altered on the way\n"
            if case == "short":
                self.send_body(body[: len(body) // 2], length=len(body))
                self.close_connection = True
            else:
                self.send_body(body)
        else:
            self.send_error(404)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up midway are what several cases are about.
        pass


def serve(role, context, **attributes):
    server = Server(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.role = role
    for name, value in attributes.items():
        setattr(server, name, value)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    folder = tempfile.mkdtemp()
    try:
        ca, cert, key = make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        deno_zip, deno_sum = make_deno(folder)
        windows = make_windows(folder)
        signed = ""
        if len(sys.argv) == 3 and sys.argv[1] == "--windows":
            keyring, fingerprint = sign_windows(folder, sys.argv[2], windows)
            signed = f" {keyring} {fingerprint}"
        objects = serve("objects", context, deno_zip=deno_zip, deno_sum=deno_sum, windows=windows)
        github = serve("github", context, objects_port=objects.server_address[1])
        print(f"PORTS {github.server_address[1]} {objects.server_address[1]} {ca}{signed}", flush=True)
        if signed:
            signal.signal(signal.SIGTERM, lambda *_: stopping.set())
            stopping.wait(600)
        else:
            sys.stdin.read()
        stopping.set()
        github.shutdown()
        objects.shutdown()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
