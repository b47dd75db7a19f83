#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A stand-in for the Superclix export service, the Adcell statistics
service and Awin's publisher API on 127.0.0.1, for trying the program
without accounts.

Every user name and password is accepted. The answer is a sample report for
the requested period: German programme names, the statuses "freigegeben"
(Adcell: "bestätigt"), "offen" and "storniert", amounts with decimal commas,
one to five transactions a day, every order date inside the period. An
account's transactions are made day by day, so a day has the same
transactions, with the same numbers, in every period that covers it, and no
two days share a number. Each further download of the same account moves some
open transactions on to approved or cancelled, so that the history's changes
can be tried. Reports are sent in Windows-1252 with CR LF line ends.

User names that show the networks in trouble:
  abgelehnt  a refused login: Superclix's login page, Adcell's
             "Fehler - keine gültigen Rechte!"
  langsam    the answer comes slowly (the progress dialog shows)
  gross      a report of 1 000 000 lines, made on the fly
  abbruch    the connection breaks off in the middle of the report

Awin answers GET /publishers/ID/transactions/ for any publisher id and API
token (Authorization: Bearer …) with a JSON array of the window's
transactions in the documented shape: mostly EUR, some GBP and CHF, open
ones moving on to approved or declined and approved ones becoming paid with
each further download. Its trouble cases go by the token, since the
publisher id is digits only:
  abgelehnt  401 Unauthorized
  limit      every other request 429 Too Many Requests, Retry-After: 3
  langsam    the answer comes slowly
  gross      1 000 000 transactions in the first window, made on the fly

Usage: demo_service.py [--port-file FILE] [--watch-pid PID] [--log FILE] [--steady]
Binds a free port on 127.0.0.1 and writes it to FILE (or prints it). With
--watch-pid it ends when that process has ended.
"""

import argparse
import datetime
import os
import random
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

SUPERCLIX_PATH = "/export/partner/exportstats303.php"
ADCELL_PATH = "/csv_affilistats.php"
AWIN_PREFIX = "/publishers/"
AWIN_CURRENCIES = [("EUR", 8), ("GBP", 1), ("CHF", 1)]
AWIN_DECLINE = ["Storno durch Kunden", "Rücksendung", "duplicate order"]

PROGRAMMES = [
    ("Gartenmöbel Müller", 4711),
    ("Schuhhaus Weiß", 1203),
    ("Bücherstube Köhler", 2290),
    ("Reisebüro Sonnenschein", 3318),
    ("Feinkost Bäumer", 5120),
    ("Elektro Großmann", 6045),
    ("Weinhandel Rebstöckle", 7002),
    ("Sportwelt Schäfer", 8133),
    ("Blumenversand Rosengärtchen", 9210),
    ("Spielwaren Kükenhof", 1044),
    ("Strom & Gas Nordlicht", 2381),
    ("Brillen Überall", 3456),
]
STATUSES = ["freigegeben", "offen", "storniert"]
STATUS_WEIGHTS = [55, 30, 15]
REMARKS = ["", "", "Neukunde", "Bestandskunde", "Gutschein", "Rückgabe geprüft"]


def amount(value):
    """An amount as the services write it: two decimals, a decimal comma."""
    return f"{value:.2f}".replace(".", ",")


def transactions(network, user, first, last):
    """The account's transactions from `first` to `last`: each day's number
    (the date and the index within the day, "24030102") and a random source
    for its cells seeded by the day alone, so that every period covering a day
    reports its transactions alike."""
    for offset in range((last - first).days + 1):
        day = first + datetime.timedelta(days=offset)
        rng = random.Random(f"{network}|{user}|{day.isoformat()}")
        for index in range(1, rng.randint(1, 5) + 1):
            yield f"{day:%y%m%d}{index:02d}", day, rng


# Downloads so far per account: each one is a day later for the open
# transactions, whichever period it asks for, so a status never goes back.
DOWNLOADS = {}
DOWNLOADS_LOCK = threading.Lock()


STEADY = False  # --steady: every download of an account and period is the same


def next_round(key):
    if STEADY:
        return 0
    with DOWNLOADS_LOCK:
        DOWNLOADS[key] = DOWNLOADS.get(key, 0) + 1
        return DOWNLOADS[key] - 1


def moved_on(status, number, rounds, approved_word):
    """An open transaction, `rounds` downloads later."""
    if status != "offen" or rounds == 0:
        return status
    rng = random.Random(f"{number}|{rounds}")
    roll = rng.random()
    if roll < 0.25:
        return approved_word
    if roll < 0.33:
        return "storniert"
    return "offen"


def superclix_report(user, begin, end):
    header = ("Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;"
              "Klickdatum;Bestelldatum;Bemerkung;")
    lines = [header]
    try:
        first = datetime.date.fromisoformat(begin)
        last = datetime.date.fromisoformat(end)
    except ValueError:
        return lines  # the header alone, as for a period without sales
    if last < first:
        return lines
    rounds = next_round(("superclix", user))
    for number, day, rng in transactions("superclix", user, first, last):
        name, pid = rng.choice(PROGRAMMES)
        status = rng.choices(STATUSES, STATUS_WEIGHTS)[0]
        for r in range(1, rounds + 1):
            status = moved_on(status, number, r, "freigegeben")
        revenue = round(rng.uniform(9.9, 480.0), 2)
        commission = round(revenue * rng.choice([0.04, 0.06, 0.08, 0.1, 0.12]), 2)
        clicked = day - datetime.timedelta(days=rng.randint(0, 3))
        lines.append(";".join([
            number, status, day.isoformat(), f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}",
            amount(commission), amount(revenue), name, str(pid), f"sub{rng.randint(1, 9)}",
            clicked.isoformat(), day.isoformat(), rng.choice(REMARKS), "",
        ]))
    return lines


def adcell_report(user, timestart, timeend):
    header = "Datum;Programm;Status;Klicks;Views;Leads;Sales;Storno;Umsatz;Provision;SubID;ID"
    lines = [header]
    totals = [0, 0, 0, 0, 0]
    revenue_total = 0.0
    commission_total = 0.0
    try:
        first = datetime.date.fromtimestamp(int(timestart))
        last = datetime.date.fromtimestamp(int(timeend))
    except (ValueError, OverflowError, OSError):
        first = last = None
    if first is not None and first <= last:
        rounds = next_round(("adcell", user))
        for number, day, rng in transactions("adcell", user, first, last):
            name, _ = rng.choice(PROGRAMMES)
            status = rng.choices(STATUSES, STATUS_WEIGHTS)[0]
            status = "bestätigt" if status == "freigegeben" else status
            for r in range(1, rounds + 1):
                status = moved_on(status, number, r, "bestätigt")
            views = rng.randint(20, 2000)
            clicks = rng.randint(1, max(1, views // 10))
            leads = rng.randint(0, 3)
            sales = rng.randint(0, 4)
            cancelled = sales if status == "storniert" else 0
            revenue = round(sales * rng.uniform(15.0, 260.0), 2)
            commission = round(revenue * rng.choice([0.05, 0.07, 0.1]) + leads * 1.5, 2)
            for i, v in enumerate([clicks, views, leads, sales, cancelled]):
                totals[i] += v
            revenue_total += revenue
            commission_total += commission
            lines.append(";".join([
                day.isoformat(), name, status, str(clicks), str(views), str(leads), str(sales),
                str(cancelled), amount(revenue), amount(commission), f"sub{rng.randint(1, 9)}", f"A{number}",
            ]))
    lines.append(";".join(["Gesamt", "", ""] + [str(t) for t in totals]
                          + [amount(revenue_total), amount(commission_total), "", ""]))
    return lines


def awin_money(cents, currency):
    text = "%s%d.%02d" % ("-" if cents < 0 else "", abs(cents) // 100, abs(cents) % 100)
    return '{"amount":%s,"currency":"%s"}' % (text.rstrip("0").rstrip(".") if "." in text else text, currency)


def json_text(value):
    if value is None:
        return "null"
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def awin_transaction(number, adv_name, adv_id, status, comm, sale, currency, click, day, validated, paid,
                     payment, decline, sub):
    return ('{"id":%d,"url":"https://www.example-publisher.de/","advertiserId":%d,"advertiserName":%s,'
            '"publisherId":0,"commissionStatus":"%s","commissionAmount":%s,"saleAmount":%s,'
            '"clickRefs":%s,"clickDate":"%sT10:15:00","transactionDate":"%sT12:30:00","validationDate":%s,'
            '"type":"Commission group transaction","declineReason":%s,"voucherCodeUsed":false,'
            '"paidToPublisher":%s,"paymentId":%d,"transactionQueryId":0}') % (
        number, adv_id, json_text(adv_name), status, awin_money(comm, currency), awin_money(sale, currency),
        ('{"clickRef":%s}' % json_text(sub)) if sub else "null", click, day,
        ('"%sT08:00:00"' % validated) if validated else "null", json_text(decline),
        "true" if paid else "false", payment)


def awin_report(publisher, token, first, last):
    """The window's transactions; each download moves some on a step."""
    rounds = next_round(("awin", publisher, token))
    items = []
    for offset in range((last - first).days + 1):
        day = first + datetime.timedelta(days=offset)
        rng = random.Random(f"awin|{publisher}|{day.isoformat()}")
        for index in range(1, rng.randint(1, 5) + 1):
            number = (day - datetime.date(2000, 1, 1)).days * 100 + index
            name, pid = rng.choice(PROGRAMMES)
            currency = rng.choices([c for c, _ in AWIN_CURRENCIES], [w for _, w in AWIN_CURRENCIES])[0]
            status = rng.choices(["approved", "pending", "declined", "deleted"], [50, 35, 13, 2])[0]
            sale = rng.randint(990, 48000)
            comm = sale * rng.choice([4, 6, 8, 10]) // 100
            paid = status == "approved" and rng.random() < 0.4
            for r in range(1, rounds + 1):
                step = random.Random(f"{number}|{r}").random()
                if status == "pending" and step < 0.3:
                    status = "approved" if step < 0.25 else "declined"
                elif status == "approved" and not paid and step < 0.3:
                    paid = True
            validated = None if status == "pending" else (day + datetime.timedelta(days=7)).isoformat()
            click = (day - datetime.timedelta(days=rng.randint(0, 3))).isoformat()
            decline = rng.choice(AWIN_DECLINE) if status == "declined" else None
            sub = f"sub{rng.randint(1, 9)}" if rng.random() < 0.7 else None
            items.append(awin_transaction(number, name, pid, status, comm, sale, currency, click, day.isoformat(),
                                          validated, paid, 4_000_000 + number % 1000 if paid else 0, decline, sub))
    return "[" + ",".join(items) + "]"


AWIN_LIMIT = {}  # token "limit": requests so far per publisher


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keeps the Adcell client's connection open
    server_version = "ZelminorDemo/0.1b"
    log_file = None

    def do_GET(self):
        url = urlsplit(self.path)
        query = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        if url.path.startswith(AWIN_PREFIX):
            self.awin(url.path, query)
            return
        user = query.get("id", query.get("uname", ""))
        if user == "abgelehnt":
            if url.path == SUPERCLIX_PATH:
                page = ("<!DOCTYPE html>\r\n<html><head><title>Superclix - Anmeldung</title></head>"
                        "<body><form>Bitte melden Sie sich an.</form></body></html>\r\n")
                self.answer(200, "OK", page.encode("cp1252"), "text/html")
            else:
                self.answer(200, "OK", "Fehler - keine gültigen Rechte!".encode("cp1252"), "text/csv")
            return
        if user == "langsam":
            time.sleep(3)
        if user == "gross" and url.path == SUPERCLIX_PATH:
            self.send_large()
            return
        if url.path == SUPERCLIX_PATH:
            lines = superclix_report(query.get("id", ""), query.get("begin", ""), query.get("end", ""))
        elif url.path == ADCELL_PATH:
            lines = adcell_report(query.get("uname", ""), query.get("timestart", ""), query.get("timeend", ""))
        else:
            self.answer(404, "Not Found", b"Not Found\r\n", "text/plain")
            return
        body = ("\r\n".join(lines) + "\r\n").encode("cp1252", errors="replace")
        if user == "abbruch":
            # The announced length, half the body, and the connection is gone.
            self.send_response(200, "OK")
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if user == "langsam":
            self.send_response(200, "OK")
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for at in range(0, len(body), max(1, len(body) // 20)):
                self.wfile.write(body[at:at + max(1, len(body) // 20)])
                self.wfile.flush()
                time.sleep(0.2)
            return
        self.answer(200, "OK", body, "text/csv")

    def awin(self, path, query):
        parts = path.split("/")  # "", "publishers", ID, "transactions", ""
        auth = self.headers.get("Authorization", "")
        token = auth[len("Bearer "):] if auth.startswith("Bearer ") else ""
        if len(parts) < 4 or parts[3] != "transactions" or not parts[2].isdigit():
            self.answer(404, "Not Found", b'{"error":"not found"}', "application/json")
            return
        if not token or token == "abgelehnt":
            self.answer(401, "Unauthorized", b'{"error":"invalid_token"}', "application/json")
            return
        if token == "limit":
            with DOWNLOADS_LOCK:
                AWIN_LIMIT[parts[2]] = AWIN_LIMIT.get(parts[2], 0) + 1
                refused = AWIN_LIMIT[parts[2]] % 2 == 1
            if refused:
                self.send_response(429, "Too Many Requests")
                self.send_header("Retry-After", "3")
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"{}")
                return
        try:
            first = datetime.date.fromisoformat(query.get("startDate", "")[:10])
            last = datetime.date.fromisoformat(query.get("endDate", "")[:10])
        except ValueError:
            self.answer(400, "Bad Request", b'{"error":"dates"}', "application/json")
            return
        if (last - first).days > 30:
            self.answer(400, "Bad Request", b'{"error":"more than 31 days"}', "application/json")
            return
        if token == "gross":
            self.send_large_awin(first)
            return
        body = awin_report(parts[2], token, first, last).encode("utf-8")
        if token == "langsam":
            time.sleep(2)
        self.answer(200, "OK", body, "application/json;charset=UTF-8")

    def send_large_awin(self, first):
        """A million transactions in the first window a connection asks for
        (a run's windows share one connection), the later ones empty; chunked,
        made while they are sent."""
        count = 0 if getattr(self, "awin_gross_sent", False) else 1_000_000
        self.awin_gross_sent = True
        self.send_response(200, "OK")
        self.send_header("Content-Type", "application/json;charset=UTF-8")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        parts = ["["]
        day = first.isoformat()
        for number in range(1, count + 1):
            name, pid = PROGRAMMES[number % len(PROGRAMMES)]
            sale = 990 + (number * 7919) % 48000
            status = ("approved", "pending", "declined")[number % 3]
            parts.append(("," if number > 1 else "") + awin_transaction(
                number, name, pid, status, sale * 8 // 100, sale, "EUR", day, day, day if number % 3 != 1 else None,
                number % 6 == 0, number if number % 6 == 0 else 0, "Rücksendung" if number % 3 == 2 else None,
                f"sub{number % 9}"))
            if len(parts) >= 5000:
                self.chunk("".join(parts).encode("utf-8"))
                parts = []
        parts.append("]")
        self.chunk("".join(parts).encode("utf-8"))
        self.wfile.write(b"0\r\n\r\n")

    def send_large(self):
        """A million lines, chunked, made while they are sent."""
        self.send_response(200, "OK")
        self.send_header("Content-Type", "text/csv")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        rng = random.Random("gross")
        lines = ["Nummer;Status;Datum;Uhrzeit;Provision;Umsatz;Programm;Programm-ID;SubID;Klickdatum;Bestelldatum;Bemerkung;"]
        first = datetime.date(2024, 1, 1)
        for number in range(1, 1_000_001):
            name, pid = PROGRAMMES[number % len(PROGRAMMES)]
            day = first + datetime.timedelta(days=number % 90)
            revenue = (number * 7919) % 48000 / 100 + 9.9
            lines.append(f"{number};{STATUSES[number % 3]};{day.isoformat()};12:00;{amount(revenue * 0.08)};"
                         f"{amount(revenue)};{name};{pid};sub{number % 9};{day.isoformat()};{day.isoformat()};;")
            if len(lines) >= 5000:
                self.chunk(("\r\n".join(lines) + "\r\n").encode("cp1252", errors="replace"))
                lines = []
        if lines:
            self.chunk(("\r\n".join(lines) + "\r\n").encode("cp1252", errors="replace"))
        self.wfile.write(b"0\r\n\r\n")

    def chunk(self, data):
        self.wfile.write(f"{len(data):x}\r\n".encode("ascii") + data + b"\r\n")

    def answer(self, status, reason, body, content_type):
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        if self.log_file:
            with open(self.log_file, "a", encoding="utf-8") as log:
                log.write("%s\n" % (format % args))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that goes away mid-answer (the program's "Abbrechen") is
        # part of the demo, not a fault: a line in the log, no traceback.
        error = sys.exc_info()[1]
        if isinstance(error, ConnectionError):
            if Handler.log_file:
                with open(Handler.log_file, "a", encoding="utf-8") as log:
                    log.write(f"client {client_address[0]}:{client_address[1]} went away: {type(error).__name__}\n")
            return
        super().handle_error(request, client_address)


def watch(pid):
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        except PermissionError:
            pass  # alive, another user's
        time.sleep(0.5)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port-file")
    parser.add_argument("--watch-pid", type=int)
    parser.add_argument("--log")
    parser.add_argument("--steady", action="store_true", help="reports that never change (for tests)")
    args = parser.parse_args()
    global STEADY
    STEADY = args.steady

    Handler.log_file = args.log
    server = Server(("127.0.0.1", 0), Handler)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    else:
        print(port, flush=True)
    if args.watch_pid:
        threading.Thread(target=watch, args=(args.watch_pid,), daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
