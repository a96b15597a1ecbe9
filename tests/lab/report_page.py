#!/usr/bin/env python3
"""The parts of a report page that are not the graph document, as plain
lines for a test to match:

  report_page.py REPORT

  block TITLE | SUB | STATUS          one per block of the chain, in order,
    KEY = VALUE                       followed by its rows
  chip NAME = VALUE [MORE]            one per header chip: its name, its bold
                                      value and any text after that
  table TITLE: CELL | CELL | ...      one per row of each detail table

Texts are unescaped; STATUS is "OK", "FAIL" or empty.
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from truth_check import chain_blocks, detail_sections, table_rows  # noqa: E402
import html  # noqa: E402


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8-sig") as f:
        page = f.read()
    for block in chain_blocks(page):
        print(f"block {block['title']} | {block['sub']} | {block['status']}")
        for key, value in block["rows"]:
            print(f"  {key} = {value}")
    for inner in re.findall(r'<span class="chip">(.*?)</span>', page):
        # NAME <b>VALUE</b>, and whatever else the chip says after it
        m = re.match(r"(.*?) ?<b(?: class=\"\w+\")?>(.*?)</b>(.*)", inner)
        if m:
            rest = html.unescape(re.sub(r"<[^>]*>", "", m.group(3))).strip()
            value = html.unescape(re.sub(r"<[^>]*>", "", m.group(2)))  # an outside text sits in a <bdi>
            print(f"chip {html.unescape(m.group(1))} = {value}" + (f" {rest}" if rest else ""))
    for title, inner in detail_sections(page).items():
        for row in table_rows(inner):
            print(f"table {title}: " + " | ".join(row))


if __name__ == "__main__":
    main()
