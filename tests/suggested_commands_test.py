#!/usr/bin/env python3
"""The commands that togray's messages suggest, pasted into the shells people
use, as a person would paste them: each shell installed (bash, dash, zsh,
fish, tcsh; those missing are named and skipped) reads the command at its
interactive prompt, so that it expands history, globs and the rest as it
would there. The tools the command names are stand-ins that record their
arguments. For every file name of a table of hostile ones (and a few plain
ones), and for each kind of hint (another format's signature, which names
ImageMagick or ffmpeg, and a PAM tuple type not read), the pasted command
must hand the converting tool exactly the file's name, or the placeholder
FILE, run the pipeline's last command with no argument, and create nothing.
Where togray is a program of its own (not an emulator's wrapper), a link to
it with a hostile name shows that the program's name in a command is safe
too.

    suggested_commands_test.py TOGRAY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

TOGRAY = os.path.realpath(sys.argv[1])

SHELLS = [  # name, how to start it at an interactive prompt, reading standard input
    ("bash", ["bash", "--norc", "--noprofile", "-i"]),
    ("dash", ["dash", "-i"]),
    ("zsh", ["zsh", "-f", "-i"]),
    ("fish", ["fish", "--no-config", "-i"]),
    ("tcsh", ["tcsh", "-f", "-i"]),
]

PNG = b"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"
QOI = b"qoif\0\0\0\x01"
CMYK_PAM = b"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n\0\xff\xff\0"

# What each kind of file's hint runs, and where in the converting tool's
# arguments the file's name stands.
HINTS = {
    "png": (PNG, "convert", 0),
    "qoi": (QOI, "ffmpeg", 1),
    "pam": (CMYK_PAM, "convert", 0),
}

# Names, each with whether it must stand in the command itself (True) or be
# replaced by FILE (False). Relative names are given to togray as they are.
NAMES = [
    (b"photo.png", True),
    (b"sub/dir/photo-1_2+3@4=5.png", True),
    (b"-dash.png", True),
    (b"png:photo.png", True),  # a format prefix to ImageMagick, but for ./
    (b"concat:clip.qoi", True),  # a protocol to ffmpeg, but for ./
    (b"=ls.png", True),  # an expansion in zsh at a word's start, but for ./
    (b"print.pam", True),
    (b"x;touch PWNED;#.png", False),
    (b"x\\';touch PWNED;#.png", False),  # fish reads \' inside single quotes
    (b"x'$(touch PWNED)'.png", False),
    (b"`touch PWNED`.qoi", False),
    (b"a!touch PWNED!b.png", False),  # history in bash, zsh and tcsh
    (b"my photo.png", False),
    (b"trailing\\", False),
    (b"%PATH%.png", False),
    (b"a,b.png", False),
    (b"~x.png", False),
    (b"x*.png", False),
    (b"[x].png", False),
    (b"{a,b}.png", False),
    (b"a&touch PWNED&.pam", False),
    (b"a|touch PWNED|.png", False),
    (b"caf\xc3\xa9.png", False),
    (b"new\nline.png", False),
    (b"'" * 200 + b"/" + b"'" * 200 + b"/" + b"'" * 111 + b".png", False),  # 515 bytes, cut in messages
]

STUB = """#!/bin/sh
# Records how it was called: its name and arguments, each ended by a NUL.
printf '%s\\0' "${0##*/}" "$@" > "$SUGGESTED_COMMAND_CALLS/call.$$"
cat > /dev/null
"""


def kind_of(name):
    return name.rsplit(b".", 1)[-1].decode() if b"." in name else "png"


def suggested_command(message):
    """The command that a message of togray suggests: after "e.g. ", less the
    closing parenthesis of the signature hints."""
    found = re.search(r"e\.g\. (.*?)\)?\n?$", message)
    return found.group(1) if found else None


def listing(folder):
    found = set()
    for root, dirs, files in os.walk(folder):
        for entry in dirs + files:
            found.add(os.path.relpath(os.path.join(root, entry), folder))
    return found


def main():
    failures = []
    shells = [(name, command) for name, command in SHELLS if shutil.which(command[0])]
    for name, command in SHELLS:
        if not shutil.which(command[0]):
            print("skipped: %s is not installed" % name)
    if not shells:
        print("no shell to paste into")
        return 77
    work = tempfile.mkdtemp(prefix="togray-suggested-")
    try:
        stubs, calls, home = (os.path.join(work, part) for part in ("stubs", "calls", "home"))
        for folder in (stubs, calls, home):
            os.mkdir(folder)
        for tool in ("convert", "ffmpeg", "togray"):
            path = os.path.join(stubs, tool)
            with open(path, "w") as f:
                f.write(STUB)
            os.chmod(path, 0o755)
        environment = {"PATH": stubs + os.pathsep + "/usr/bin:/bin", "HOME": home,
                       "SUGGESTED_COMMAND_CALLS": calls, "TERM": "dumb"}

        cases = [(name, must_name) for name, must_name in NAMES]
        # An absolute name needs no "./".
        cases.append((os.path.join(os.fsencode(work), b"cases", b"absolute", b"photo.png"), True))
        for number, (name, must_name) in enumerate(cases):
            folder = os.path.join(os.fsencode(work), b"cases", b"%d" % number)
            path = name if os.path.isabs(name) else os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.makedirs(folder, exist_ok=True)
            content, tool, position = HINTS[kind_of(name)]
            with open(path, "wb") as f:
                f.write(content)
            run = subprocess.run([TOGRAY, "--", name], cwd=folder, capture_output=True)
            message = run.stderr.decode("utf-8", "replace")
            command = suggested_command(message)
            shown = repr(name)
            if run.returncode != 1 or command is None:
                failures.append("%s: no suggested command in %r" % (shown, message))
                continue
            if not command.startswith(tool + " ") or not command.endswith("| togray"):
                failures.append("%s: the command %r is not %s's, piped into togray" % (shown, command, tool))
                continue
            before = listing(folder)
            for shell, start in shells:
                for call in os.listdir(calls):
                    os.remove(os.path.join(calls, call))
                subprocess.run(start, cwd=folder, env=environment, input=(command + "\nexit\n").encode(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
                recorded = {}
                for call in os.listdir(calls):
                    with open(os.path.join(calls, call), "rb") as f:
                        words = f.read().split(b"\0")[:-1]
                    recorded[words[0].decode()] = words[1:]
                where = "%s in %s: %s" % (shown, shell, command)
                if listing(folder) != before:
                    failures.append("%s: created %s" % (where, sorted(listing(folder) - before)))
                if sorted(recorded) != sorted({tool, "togray"}):
                    failures.append("%s: ran %s" % (where, sorted(recorded)))
                    continue
                if recorded["togray"] != []:
                    failures.append("%s: togray was given %r" % (where, recorded["togray"]))
                arguments = recorded[tool]
                word = arguments[position] if len(arguments) > position else None
                if must_name:
                    named = word is not None and os.path.realpath(os.path.join(folder, word)) == os.path.realpath(path)
                    if not named:
                        failures.append("%s: %s was given %r, not the file's name" % (where, tool, word))
                elif word != b"FILE":
                    failures.append("%s: %s was given %r, not FILE" % (where, tool, word))

        # The program's own name, where it is a program that a link can name.
        with open(TOGRAY, "rb") as f:
            is_script = f.read(2) == b"#!"
        if is_script:
            print("skipped: the program's name in a command (togray runs through a wrapper here)")
        else:
            folder = os.path.join(work, "link")
            os.mkdir(folder)
            link = os.path.join(folder, "tg;touch PWNED")
            os.symlink(TOGRAY, link)
            with open(os.path.join(folder, "photo.png"), "wb") as f:
                f.write(PNG)
            run = subprocess.run([link, "photo.png"], cwd=folder, capture_output=True)
            command = suggested_command(run.stderr.decode("utf-8", "replace"))
            if command != "convert ./photo.png ppm:- | togray":
                failures.append("a link named 'tg;touch PWNED' suggests %r" % command)
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        return 1
    print("%d names, %d shells: every pasted command named the file or FILE, and created nothing"
          % (len(cases), len(shells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
