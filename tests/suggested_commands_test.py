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
zsh runs a second time with its option magic_equal_subst, which expands what
follows an '=' inside a word. Where togray is a program of its own (not an
emulator's wrapper), it is started by a table of names in argv[0] too: the
hint and the "(try 'NAME --help')" of an unknown option, pasted, must call
the program by that name where it is a plain word shown whole, and else as
togray.

    suggested_commands_test.py TOGRAY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

from script_checks import SKIPPED, check, failures

TOGRAY = os.path.realpath(sys.argv[1])

SHELLS = [  # name, how to start it at an interactive prompt, reading standard input
    ("bash", ["bash", "--norc", "--noprofile", "-i"]),
    ("dash", ["dash", "-i"]),
    ("zsh", ["zsh", "-f", "-i"]),
    ("zsh with magic_equal_subst", ["zsh", "-f", "-o", "magic_equal_subst", "-i"]),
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
    (b"sub/dir/photo-1_2+3@4:5.png", True),
    (b"-dash.png", True),
    (b"png:photo.png", True),  # a format prefix to ImageMagick, but for ./
    (b"concat:clip.qoi", True),  # a protocol to ffmpeg, but for ./
    (b"print.pam", True),
    (b"=ls.png", False),  # expansions in zsh: at a word's start,
    (b"a==ls", False),  # and with magic_equal_subst after an '=',
    (b"a=x:=ls", False),  # and after a ':' that follows one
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

# Names in argv[0], each with whether the commands that messages suggest
# call the program by it (True) or as togray (False).
PROGRAM_NAMES = [
    ("tg", True),
    ("a.exe", True),  # a Windows program's name, but whole elsewhere
    ("n" * 63, True),  # the longest name that messages show whole
    ("n" * 64, False),  # shown as "..." and its end
    (".", False),  # fish runs what it reads: the image's bytes
    ("..", False),  # fish changes its folder
    ("x/.", False),
    ("..exe", False),
    ("-tg", False),
    ("a==ls", False),
    ("a=x:=ls", False),
    ("tg;touch PWNED", False),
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


def paste(command, folder, shells, environment, calls):
    """Pastes the command into each shell at its prompt, in the folder; yields
    each shell's name with the calls of stand-ins it made (name: arguments)
    and the entries of the folder that it created."""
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
        yield shell, recorded, sorted(listing(folder) - before)


def check_file_names(work, shells, environment, calls):
    cases = list(NAMES)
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
        if not check(run.returncode == 1 and command is not None, "%s: no suggested command in %r" % (shown, message)):
            continue
        if not check(command.startswith(tool + " ") and command.endswith("| togray"),
                     "%s: the command %r is not %s's, piped into togray" % (shown, command, tool)):
            continue
        for shell, recorded, created in paste(command, folder, shells, environment, calls):
            where = "%s in %s: %s" % (shown, shell, command)
            check(not created, "%s: created %s" % (where, created))
            if not check(sorted(recorded) == sorted({tool, "togray"}), "%s: ran %s" % (where, sorted(recorded))):
                continue
            check(recorded["togray"] == [], "%s: togray was given %r" % (where, recorded["togray"]))
            arguments = recorded[tool]
            word = arguments[position] if len(arguments) > position else None
            if must_name:
                named = word is not None and os.path.realpath(os.path.join(folder, word)) == os.path.realpath(path)
                check(named, "%s: %s was given %r, not the file's name" % (where, tool, word))
            else:
                check(word == b"FILE", "%s: %s was given %r, not FILE" % (where, tool, word))
    return len(cases)


def check_program_names(work, shells, environment, calls, stubs):
    """The program started by each name of PROGRAM_NAMES in argv[0], on a PNG
    file and with an unknown option: both suggested commands, pasted, call
    the program as they must, with the file's name or --help."""
    folder = os.path.join(work, "program")
    os.mkdir(folder)
    with open(os.path.join(folder, "photo.png"), "wb") as f:
        f.write(PNG)
    for argv0, stands in PROGRAM_NAMES:
        called = argv0 if stands else "togray"
        write_stub(stubs, called)
        hint = subprocess.run([argv0, "photo.png"], executable=TOGRAY, cwd=folder, capture_output=True)
        command = suggested_command(hint.stderr.decode("utf-8", "replace"))
        check(command == "convert ./photo.png ppm:- | " + called,
              "a program started as %r suggests %r" % (argv0, command))
        option = subprocess.run([argv0, "-x"], executable=TOGRAY, cwd=folder, capture_output=True)
        found = re.search(r"\(try '(.*)'\)$", option.stderr.decode("utf-8", "replace").rstrip("\n"))
        help_command = found.group(1) if found else None
        check(help_command == called + " --help", "a program started as %r suggests trying %r" % (argv0, help_command))
        for command, tool, expected in ((command, "convert", []), (help_command, called, [b"--help"])):
            if command is None:
                continue
            for shell, recorded, created in paste(command, folder, shells, environment, calls):
                where = "the program started as %r, in %s: %s" % (argv0, shell, command)
                check(not created, "%s: created %s" % (where, created))
                wanted = {tool, called}
                if check(set(recorded) == wanted, "%s: ran %s, not %s" % (where, sorted(recorded), sorted(wanted))):
                    check(recorded[called] == expected, "%s: %s was given %r" % (where, called, recorded[called]))
    return len(PROGRAM_NAMES)


def write_stub(folder, name):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(STUB)
    os.chmod(path, 0o755)


def main():
    shells = [(name, command) for name, command in SHELLS if shutil.which(command[0])]
    for name, command in SHELLS:
        if not shutil.which(command[0]):
            print("skipped: %s is not installed" % name)
    if not shells:
        print("no shell to paste into")
        return SKIPPED
    work = tempfile.mkdtemp(prefix="togray-suggested-")
    try:
        stubs, calls, home = (os.path.join(work, part) for part in ("stubs", "calls", "home"))
        for folder in (stubs, calls, home):
            os.mkdir(folder)
        for tool in ("convert", "ffmpeg", "togray"):
            write_stub(stubs, tool)
        environment = {"PATH": stubs + os.pathsep + "/usr/bin:/bin", "HOME": home,
                       "SUGGESTED_COMMAND_CALLS": calls, "TERM": "dumb"}
        names = check_file_names(work, shells, environment, calls)
        # The program's own name, where it is a program that argv[0] can name.
        with open(TOGRAY, "rb") as f:
            is_script = f.read(2) == b"#!"
        if is_script:
            print("skipped: the program's name in a command (togray runs through a wrapper here)")
            program_names = 0
        else:
            program_names = check_program_names(work, shells, environment, calls, stubs)
    finally:
        shutil.rmtree(work)
    if failures:
        return 1
    print("%d file names, %d program names, %d shells: every pasted command named the file or FILE and the "
          "program as it must, and created nothing" % (names, program_names, len(shells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
