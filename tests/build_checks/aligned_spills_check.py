#!/usr/bin/env python3
"""Fails when code built for Windows moves a 32- or 64-byte vector register
to or from the stack with an instruction that needs its address aligned to
the register's size.

Windows keeps the stack aligned to 16 bytes, and GCC cannot realign it there
(its unwind data cannot describe that), so such a move would fault whenever
the stack stands otherwise. GCC for Windows spills these registers with
unaligned moves, and other instructions that take a vector from memory need
no alignment; this check holds the vector levels' objects to that. The
disassembly of every function is searched; offending lines are printed.

    aligned_spills_check.py OBJDUMP FILE...
"""
import re
import subprocess
import sys

# Moves that fault on an address not aligned to their operand's size.
ALIGNED_MOVE = re.compile(r"\s(vmovdqa(32|64)?|vmovap[sd]|vmovntdqa?|vmovntp[sd])\s+(\S+)")
WIDE_REGISTER = re.compile(r"%[yz]mm\d+")
STACK_ADDRESS = re.compile(r"\(%r[sb]p[,)]")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def main():
    objdump, files = sys.argv[1], sys.argv[2:]
    found, functions = [], 0
    for path in files:
        listing = subprocess.run([objdump, "-d", "-C", "--no-show-raw-insn", path],
                                 capture_output=True, text=True, check=True).stdout
        function = "?"
        for line in listing.splitlines():
            start = FUNCTION.match(line)
            if start:
                function = start.group(1)
                functions += 1
                continue
            move = ALIGNED_MOVE.search(line)
            if move and WIDE_REGISTER.search(move.group(3)) and STACK_ADDRESS.search(move.group(3)):
                found.append(f"{path}: {function}: {line.strip()}")
    for line in found:
        print("aligned move of a wide register on the stack: " + line)
    if found:
        return 1
    print(f"{functions} functions, no aligned moves of 32- or 64-byte registers on the stack")
    return 0


if __name__ == "__main__":
    sys.exit(main())
