"""libbrasko from Python's ctypes: an example converted from a buffer gives its
expected RTF, and a failure gives the report's message.
Usage: ctypes_test.py LIBBRASKO_SO EXAMPLES_FOLDER"""
import ctypes
import pathlib
import sys


class Result(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("message", ctypes.c_char * 80), ("address", ctypes.c_char * 12),
                ("document_bytes", ctypes.c_longlong), ("rtf_bytes", ctypes.c_longlong),
                ("file", ctypes.c_char * 4096), ("reason", ctypes.c_char * 128)]


WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_char), ctypes.c_size_t)

library = ctypes.CDLL(sys.argv[1])
library.brasko_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, WRITE, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.POINTER(Result)]
library.brasko_version.restype = ctypes.c_char_p


def convert(document):
    pieces = []

    def write(_, data, size):
        pieces.append(ctypes.string_at(data, size))
        return 0

    result = Result()
    code = library.brasko_convert(document, len(document), WRITE(write), None, None, ctypes.byref(result))
    return code, result, b"".join(pieces)


failures = 0
examples = pathlib.Path(sys.argv[2])
for name in ("LETTER", "RULERS"):
    code, result, rtf = convert((examples / f"{name}.DOC").read_bytes())
    if code != 0 or rtf != (examples / "expected" / f"{name}.RTF").read_bytes():
        print(f"FAIL: {name}.DOC gives code {code} and other bytes")
        failures += 1
code, result, rtf = convert(b"")
if code != 1 or result.message != b"Input past end of file" or rtf != b"":
    print(f"FAIL: an empty document gives code {code}, {result.message!r}")
    failures += 1
print("libbrasko from ctypes:", "ok" if failures == 0 else f"{failures} failures", library.brasko_version().decode())
sys.exit(1 if failures else 0)
