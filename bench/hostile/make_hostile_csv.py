#!/usr/bin/python3
"""Hostile CSV files for bench/hostile/run.sh, written into DIR once:
  wide_header.csv   30,000 column names, then 100 short rows (199 KB)
  one_line_1g.csv   1 GiB on one line, no comma, no line end
  utf16be.csv       Chinese rows in UTF-16BE without a byte-order mark

    make_hostile_csv.py DIR
"""
import os
import sys


def write_once(path, write):
    if not os.path.exists(path):
        tmp = path + ".part"
        with open(tmp, "wb") as out:
            write(out)
        os.replace(tmp, path)


def wide(out):
    out.write(",".join("c%d" % i for i in range(30000)).encode() + b"\n")
    for i in range(100):
        out.write(b"%d\n" % i)


def one_line(out):
    block = b"x" * (1 << 20)
    for _ in range(1024):
        out.write(block)


def utf16be(out):
    rows = ["姓名,城市,备注"] + ["张三%d,北京,这是第%d行的中文备注，用来检查编码。" % (i, i) for i in range(200)]
    out.write(("\n".join(rows) + "\n").encode("utf-16-be"))


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    write_once(os.path.join(d, "wide_header.csv"), wide)
    write_once(os.path.join(d, "one_line_1g.csv"), one_line)
    write_once(os.path.join(d, "utf16be.csv"), utf16be)


if __name__ == "__main__":
    main()
