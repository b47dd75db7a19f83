#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The sheet "Bericht" of a stored Superclix report written by Python's
xlsxwriter (constant_memory) with the cell types of the program's export:
amounts (columns 4, 5) as numbers in euros, date columns (a header with
"datum") as dates, everything else as strings, the header bold and frozen,
an autofilter. Prints the seconds the loop took (reading the report's lines
and writing their cells).

Usage: xlsxwriter_reference.py REPORT.csv OUT.xlsx"""
import csv
import datetime
import sys
import time

import xlsxwriter


def cents(text):
    t = text.replace(".", "").replace(" ", "")
    try:
        whole, _, frac = t.partition(",")
        return int(whole) * 100 + (int(frac.ljust(2, "0")[:2]) if frac else 0) * (-1 if whole.startswith("-") else 1)
    except ValueError:
        return None


def when(text):
    for f in ("%Y-%m-%d %H:%M:%S", "%Y-%m-%d", "%d.%m.%Y %H:%M", "%d.%m.%Y"):
        try:
            return datetime.datetime.strptime(text, f), len(text) > 10
        except ValueError:
            pass
    return None, False


def main():
    report, out = sys.argv[1], sys.argv[2]
    start = time.monotonic()
    wb = xlsxwriter.Workbook(out, {"constant_memory": True})
    ws = wb.add_worksheet("Bericht")
    bold = wb.add_format({"bold": True})
    euro = wb.add_format({"num_format": "#,##0.00 €"})
    day = wb.add_format({"num_format": "dd.mm.yyyy"})
    stamp = wb.add_format({"num_format": "dd.mm.yyyy hh:mm:ss"})
    with open(report, encoding="cp1252", newline="") as f:
        rows = csv.reader(f, delimiter=";")
        header = next(rows)[:12]
        dates = {i for i, h in enumerate(header) if "datum" in h.lower()}
        for c, h in enumerate(header):
            ws.write_string(0, c, h, bold)
        r = 0
        for r, row in enumerate(rows, start=1):
            for c, cell in enumerate(row[:12]):
                if c in (4, 5):
                    v = cents(cell)
                    if v is not None:
                        ws.write_number(r, c, v / 100, euro)
                        continue
                if c in dates:
                    d, with_time = when(cell)
                    if d is not None:
                        ws.write_datetime(r, c, d, stamp if with_time else day)
                        continue
                if cell:
                    ws.write_string(r, c, cell)
    ws.freeze_panes(1, 0)
    ws.autofilter(0, 0, r, 11)
    wb.close()
    print(f"seconds: {time.monotonic() - start:.3f}")


if __name__ == "__main__":
    main()
