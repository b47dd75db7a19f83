#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The demo service's users as the README lists them: a refused login, a
report that breaks off, a million lines, and reports whose open
transactions move on from one download to the next."""
import http.client
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "..", "tools", "demo_service.py")
SUPERCLIX = "/export/partner/exportstats303.php?id={}&pw=x&begin=2024-03-01&end=2024-03-31&confdate=1"
ADCELL = "/csv_affilistats.php?sarts=x&pid=a&status=a&subid=&eventid=a&timestart=1709247600&timeend=1711922400&uname={}&pass=x"


def get(port, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", path)
    r = c.getresponse()
    try:
        body = r.read()
    except http.client.IncompleteRead as e:
        body = e.partial
    return r, body


def main():
    passed = failed = 0

    def check(name, ok):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAILED:", name)

    with tempfile.TemporaryDirectory() as work:
        port_file = os.path.join(work, "port")
        service = subprocess.Popen([sys.executable, SERVICE, "--port-file", port_file])
        try:
            for _ in range(100):
                if os.path.exists(port_file):
                    break
                time.sleep(0.05)
            port = int(open(port_file).read())
            r, body = get(port, SUPERCLIX.format("abgelehnt"))
            check("Superclix refuses with its login page", body.startswith(b"<!DOCTYPE html>"))
            r, body = get(port, ADCELL.format("abgelehnt"))
            check("Adcell refuses with its one line", body == "Fehler - keine gültigen Rechte!".encode("cp1252"))
            r, body = get(port, SUPERCLIX.format("abbruch"))
            check("the report breaks off", len(body) < int(r.getheader("Content-Length")))
            r, body = get(port, SUPERCLIX.format("gross"))
            check("a million lines", body.count(b"\r\n") == 1_000_001)
            first = get(port, ADCELL.format("anna"))[1].split(b"\r\n")
            second = get(port, ADCELL.format("anna"))[1].split(b"\r\n")
            moved = [(a, b) for a, b in zip(first, second) if a != b and b"Gesamt" not in a]
            check("the second download moves open ones on", moved and all(b";offen;" in a for a, _ in moved))
            check("Adcell's rows carry a number", first[1].endswith(b";A500001"))
        finally:
            service.kill()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
