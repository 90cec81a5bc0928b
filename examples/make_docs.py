#!/usr/bin/env python3
"""Writes each examples/src/NAME.txt as the First Word document examples/NAME.DOC.

A source line is one document line; CR LF is added after each. Bytes outside
plain text are written as hex escapes: <1F> is the byte 0x1F, <1C*12> is
twelve of them, and << is a lone "<".
"""
import pathlib
import re

ESCAPE = re.compile(r"<<|<([0-9A-Fa-f]{2})(?:\*([0-9]+))?>")


def document_line(text):
    def byte(match):
        if match.group(0) == "<<":
            return "<"
        return chr(int(match.group(1), 16)) * int(match.group(2) or 1)
    return ESCAPE.sub(byte, text).encode("latin-1") + b"\r\n"


def main():
    here = pathlib.Path(__file__).resolve().parent
    for source in sorted((here / "src").glob("*.txt")):
        lines = source.read_text(encoding="latin-1").split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        (here / (source.stem + ".DOC")).write_bytes(b"".join(document_line(line) for line in lines))


if __name__ == "__main__":
    main()
