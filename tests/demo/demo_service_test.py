#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The demo service's users as the README lists them: a refused login, a
report that breaks off, a million lines, and reports whose open
transactions move on from one download to the next; transaction numbers of
one account that differ between periods and stay for the same period; and a
client that goes away mid-answer without a traceback on the terminal."""
import http.client
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "..", "tools", "demo_service.py")
SUPERCLIX_PERIOD = "/export/partner/exportstats303.php?id={}&pw=x&begin={}&end={}&confdate=1"
SUPERCLIX = SUPERCLIX_PERIOD.format("{}", "2024-03-01", "2024-03-31")
ADCELL_PERIOD = "/csv_affilistats.php?sarts=x&pid=a&status=a&subid=&eventid=a&timestart={}&timeend={}&uname={}&pass=x"
# March 2024 and February 2024 as the program asks for them (midnight, Berlin).
ADCELL = ADCELL_PERIOD.format(1709247600, 1711922400, "{}")
ADCELL_FEBRUARY = ADCELL_PERIOD.format(1706742000, 1709161200, "{}")


AWIN = ("/publishers/189069/transactions/?startDate={}T00:00:00&endDate={}T23:59:59"
        "&timezone=Europe/Berlin&dateType=transaction")


def get(port, path, token=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", path, headers={"Authorization": "Bearer " + token} if token else {})
    r = c.getresponse()
    try:
        body = r.read()
    except http.client.IncompleteRead as e:
        body = e.partial
    return r, body


def rows(body):
    """The report's data rows, as lists of cells (no header, no totals)."""
    lines = body.decode("cp1252").split("\r\n")[1:]
    return [line.split(";") for line in lines if line and not line.startswith("Gesamt;")]


def numbers(body, column):
    return [row[column] for row in rows(body)]


def without_status(body):
    """The rows with everything but the status, which moves on between downloads."""
    return [row[:1] + row[2:] for row in rows(body)]


def go_away(port, user, how):
    """Asks for a report and leaves after its first bytes, as a cancel does:
    a plain close, or a reset (SO_LINGER 0) as a killed program's socket."""
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(f"GET {SUPERCLIX.format(user)} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode("ascii"))
    s.recv(1024)
    if how == "reset":
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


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
        log = os.path.join(work, "requests.log")
        terminal = open(os.path.join(work, "stderr"), "w+b")
        service = subprocess.Popen([sys.executable, SERVICE, "--port-file", port_file, "--log", log],
                                   stderr=terminal)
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
            check("Adcell's rows carry a number",
                  all(re.fullmatch(r"A\d{8}", n) for n in numbers(b"\r\n".join(first), 11)))

            # Transaction numbers: per account unique across periods, the
            # same for the same period, and a day's transactions alike in
            # every period that covers it.
            for network, november, october, both, column in [
                ("Superclix", SUPERCLIX_PERIOD.format("bert", "2026-11-01", "2026-11-30"),
                 SUPERCLIX_PERIOD.format("bert", "2026-10-01", "2026-10-31"),
                 SUPERCLIX_PERIOD.format("bert", "2026-10-01", "2026-11-30"), 0),
                ("Adcell", ADCELL.format("bert"), ADCELL_FEBRUARY.format("bert"), None, 11),
            ]:
                first_nov = numbers(get(port, november)[1], column)
                oct_body = get(port, october)[1]
                again_nov = numbers(get(port, november)[1], column)
                check(f"{network}: a period's numbers are unique", len(set(first_nov)) == len(first_nov) > 30)
                check(f"{network}: two periods share no number", not set(first_nov) & set(numbers(oct_body, column)))
                check(f"{network}: the same period, the same numbers", again_nov == first_nov)
                if both:
                    check(f"{network}: a longer period reports the same transactions",
                          without_status(get(port, both)[1])
                          == without_status(oct_body) + without_status(get(port, november)[1]))

            # Awin: JSON for any publisher id and token, several currencies,
            # open ones moving on and approved ones becoming paid, and its
            # trouble cases by the token.
            import json
            january = AWIN.format("2024-01-01", "2024-01-31")
            first = json.loads(get(port, january, "tok")[1])
            again = json.loads(get(port, january, "tok")[1])
            check("Awin: a month's transactions", len(first) > 30 and len({t["id"] for t in first}) == len(first))
            check("Awin: several currencies", len({t["commissionAmount"]["currency"] for t in first}) > 1)
            check("Awin: paid transactions", any(t["paidToPublisher"] for t in first))
            moved = [(a, b) for a, b in zip(first, again)
                     if (a["commissionStatus"], a["paidToPublisher"]) != (b["commissionStatus"], b["paidToPublisher"])]
            check("Awin: the next download moves some on", moved and all(
                a["commissionStatus"] == "pending" or (a["commissionStatus"] == "approved" and b["paidToPublisher"])
                for a, b in moved))
            check("Awin: more than 31 days are refused", get(port, AWIN.format("2024-01-01", "2024-02-01"), "t")[0].status == 400)
            check("Awin: abgelehnt is 401", get(port, january, "abgelehnt")[0].status == 401)
            check("Awin: no token is 401", get(port, january)[0].status == 401)
            r, _ = get(port, january, "limit")
            check("Awin: limit is 429 with Retry-After", r.status == 429 and r.getheader("Retry-After") == "3")
            check("Awin: limit lets the next one through", get(port, january, "limit")[0].status == 200)
            r, body = get(port, january, "gross")
            check("Awin: gross is a million transactions", len(json.loads(body)) == 1_000_000)

            # A client that goes away mid-answer: one log line each, no
            # traceback on the service's terminal, and the service goes on.
            cases = [("gross", "close"), ("gross", "reset"), ("langsam", "close")]
            for user, how in cases:
                go_away(port, user, how)
            for _ in range(200):
                with open(log, encoding="utf-8") as f:
                    gone = f.read().count(" went away: ")
                if gone >= len(cases):
                    break
                time.sleep(0.05)
            check("each client that went away is logged", gone == len(cases))
            r, body = get(port, SUPERCLIX.format("anna"))
            check("the service answers after clients went away", r.status == 200 and service.poll() is None)
            terminal.seek(0)
            printed = terminal.read().decode("utf-8", "replace")
            check("no traceback on the terminal", "Traceback" not in printed and "Error" not in printed)
            if printed:
                print(printed, end="")
        finally:
            service.kill()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
