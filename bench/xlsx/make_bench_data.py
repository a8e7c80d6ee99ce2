#!/usr/bin/python3
"""Writes the benchmark inputs: make_bench_data.py xlsx PATH CELLS | csv PATH MEGABYTES.

The workbook has 10 columns of mixed kinds (text, integers, floats, dates,
booleans, repeated and unique strings); the CSV has 8 columns of the same
kinds, some fields quoted with commas, some empty.
"""
import datetime
import random
import sys

rng = random.Random(7)
words = ["alpha", "beta", "gamma", "delta", "北京", "上海", "广州", "深圳", "item", "备注"]


def workbook(path, cells):
    from openpyxl import Workbook
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["id", "name", "city", "qty", "price", "when", "ok", "note", "code", "ratio"])
    base = datetime.datetime(2020, 1, 1)
    for i in range(cells // 10 - 1):
        ws.append([i, "name%d" % i, rng.choice(words), rng.randint(0, 1000), round(rng.random() * 100, 2),
                   base + datetime.timedelta(hours=i), rng.random() < 0.5, "note %d %s" % (i, rng.choice(words)),
                   "C%05d" % rng.randint(0, 99999), rng.random()])
    wb.save(path)


def csv(path, megabytes):
    limit = megabytes << 20
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("id,name,city,qty,price,when,ok,note\n")
        size, i = 0, 0
        while size < limit:
            note = '"%s, %d"' % (rng.choice(words), i) if i % 5 == 0 else ("" if i % 7 == 0 else rng.choice(words))
            line = "%d,name%d,%s,%d,%.2f,2024-01-%02d 08:30:00,%s,%s\n" % (
                i, i, rng.choice(words), rng.randint(0, 1000), rng.random() * 100, i % 28 + 1,
                "True" if i % 2 else "False", note)
            out.write(line)
            size += len(line.encode())
            i += 1


if __name__ == "__main__":
    kind, path, amount = sys.argv[1], sys.argv[2], int(sys.argv[3])
    (workbook if kind == "xlsx" else csv)(path, amount)
