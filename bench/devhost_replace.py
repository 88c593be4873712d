#!/usr/bin/env python3
"""Whole-database writes through the development host over HTTPS, as an
operator restores a database: SetAuthDB of N users with credentials into a
fresh store, then the same body again (replacing N users by N), in rounds of
a fresh host and store each. Prints the median of each and their ratio.

The body keeps "admin" (sent without a credential, so it keeps its own) in
the group "admin" with "getdb" and "setdb", and puts the N users in groups of
10 with one of 10 permissions each. The credentials are well-formed with
random keys and salts (none of them is any password's). Everything lives in a
temporary directory: the shared data directory with the libraries of the
build tree, a self-signed certificate for 127.0.0.1 and the store; the host
listens on 127.0.0.1 on a free port and is stopped after each round.

Usage: bench/devhost_replace.py [--build DIR] [--users N] [--rounds R]
                                [--again K]
  --build DIR  the build tree (default build/plain)
  --users N    users in the body (default 20000)
  --rounds R   fresh hosts and stores (default 3)
  --again K    replacements per round (default 3)
"""

import argparse
import base64
import http.client
import os
import shutil
import ssl
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

ADMIN_PASSWORD = "replace bench admin"


def credential():
    key = base64.b64encode(os.urandom(32)).decode()
    salt = base64.b64encode(os.urandom(16)).decode()
    return "$pbkdf2-sha256$%s$%s$1000" % (key, salt)


def body(users):
    permissions = ['<Permission name="getdb" description=""/>',
                   '<Permission name="setdb" description=""/>']
    permissions += ['<Permission name="perm%02d" description=""/>' % p for p in range(10)]
    names = ["user%05d" % u for u in range(users)]
    user_xml = ['<User name="admin"/>']
    user_xml += ['<User name="%s" credential="%s"/>' % (n, credential()) for n in names]
    groups = ['<Group name="admin"><Member name="admin"/><Permission name="getdb"/>'
              '<Permission name="setdb"/></Group>']
    for g in range(0, users, 10):
        members = "".join('<Member name="%s"/>' % n for n in names[g:g + 10])
        groups.append('<Group name="group%05d">%s<Permission name="perm%02d"/></Group>'
                      % (g // 10, members, (g // 10) % 10))
    # Each field starts with an XML declaration, as the service asks.
    declaration = '<?xml version="1.0" encoding="UTF-8"?>'
    return urllib.parse.urlencode({
        "users": declaration + "<Users>%s</Users>" % "".join(user_xml),
        "permissions": declaration + "<Permissions>%s</Permissions>" % "".join(permissions),
        "groups": declaration + "<Groups>%s</Groups>" % "".join(groups),
    }).encode()


class Host:
    def __init__(self, build, directory):
        self.directory = directory
        share = os.path.join(directory, "share")
        os.makedirs(os.path.join(share, "HaldenAuth"))
        shutil.copy(os.path.join(build, "authsvc", "libhaldenauthsvc.so.13"), share)
        shutil.copy(os.path.join(build, "platform", "haldenauth", "libhaldenauth.so"),
                    os.path.join(share, "HaldenAuth"))
        self.cert = os.path.join(directory, "cert.pem")
        key = os.path.join(directory, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", self.cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, LC_ALL="C", HALDENAUTH_ADMIN_PASSWORD=ADMIN_PASSWORD,
                   HALDENAUTH_PBKDF2_ITERATIONS="1000")
        self.log = open(os.path.join(directory, "host.log"), "w")
        self.process = subprocess.Popen(
            [os.path.join(build, "platform", "devhost", "haldenauth-devhost"), "--share-dir",
             share, "--store", os.path.join(directory, "store.xml"), "--init-store",
             "--port", "0", "--cert", self.cert, "--key", key],
            env=env, stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.port = None
        deadline = time.time() + 30
        while self.port is None and time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            if "listening on " in line:
                self.port = int(line.rsplit(":", 1)[1].strip().split("/")[0])
        if self.port is None:
            self.stop()
            raise RuntimeError("the host did not start; see " + self.log.name)
        self.context = ssl.create_default_context(cafile=self.cert)
        self.connection = http.client.HTTPSConnection("127.0.0.1", self.port,
                                                      context=self.context, timeout=120)
        basic = base64.b64encode(("admin:" + ADMIN_PASSWORD).encode()).decode()
        status, answer = self.request("POST", "/session", b"",
                                      {"Authorization": "Basic " + basic})
        if status != 200:
            raise RuntimeError("login answered %d" % status)
        self.session = answer.decode().split('"session":"')[1].split('"')[0]

    def request(self, method, path, data, headers):
        headers = dict(headers, **{"Content-Type": "application/x-www-form-urlencoded"})
        self.connection.request(method, path, body=data, headers=headers)
        answer = self.connection.getresponse()
        return answer.status, answer.read()

    def set_auth_db(self, data):
        start = time.perf_counter()
        status, answer = self.request("POST", "/auth/SetAuthDB", data,
                                      {"X-Halden-Session": self.session})
        seconds = time.perf_counter() - start
        if status != 200:
            raise RuntimeError("SetAuthDB answered %d: %s" % (status, answer[:200]))
        return seconds

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.log.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/plain")
    parser.add_argument("--users", type=int, default=20000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--again", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    data = body(args.users)
    first, again = [], []
    for _ in range(args.rounds):
        directory = tempfile.mkdtemp(prefix="devhost-replace-")
        host = None
        try:
            host = Host(build, directory)
            first.append(host.set_auth_db(data))
            again += [host.set_auth_db(data) for _ in range(args.again)]
        finally:
            if host is not None:
                host.stop()
            if os.environ.get("KEEP"):
                print("kept", directory)
            else:
                shutil.rmtree(directory, ignore_errors=True)
    ms = lambda values: ", ".join("%.0f" % (v * 1e3) for v in values)
    print("%d users, body %.1f MiB, over HTTPS on 127.0.0.1" % (args.users, len(data) / 2**20))
    print("first SetAuthDB into a fresh store: median %.0f ms (%s)"
          % (statistics.median(first) * 1e3, ms(first)))
    print("the same again (replacing %d by %d): median %.0f ms (%s)"
          % (args.users, args.users, statistics.median(again) * 1e3, ms(again)))
    print("ratio: %.2f" % (statistics.median(again) / statistics.median(first)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
