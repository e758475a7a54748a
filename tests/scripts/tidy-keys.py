#!/usr/bin/env python3
"""Prints a key for each file clang-tidy is to check, for check-style.sh.

Usage: tidy-keys.py SOURCE_DIR BUILD_DIR REGEX...

For each file of BUILD_DIR/compile_commands.json that one of the REGEXes
matches, prints "KEY FILE": KEY is a hash of all that clang-tidy's findings
on that file depend on: clang-tidy's version, .clang-tidy, the file's
compile command and its preprocessed source, which holds every header it
includes. The folders of the checkout and of the build are left out of the
hash, so that a copy of the checkout elsewhere gives the same keys.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def preprocessing_command(command):
    """The compile command with its output and -c replaced by -E."""
    words = shlex.split(command)
    kept = []
    skip = False
    for word in words:
        if skip:
            skip = False
        elif word == "-o":
            skip = True
        elif word != "-c":
            kept.append(word)
    return kept + ["-E", "-P"]


def key(entry, common, folders):
    def neutral(text):
        for folder, name in folders:
            text = text.replace(folder, name)
        return text

    source = subprocess.run(preprocessing_command(entry["command"]), cwd=entry["directory"],
                            check=True, capture_output=True, text=True).stdout
    digest = hashlib.sha256(common)
    digest.update(neutral(entry["command"]).encode())
    digest.update(neutral(source).encode())
    return digest.hexdigest()


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    source_dir, build_dir = (os.path.realpath(d) for d in sys.argv[1:3])
    patterns = [re.compile(p) for p in sys.argv[3:]]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = [e for e in json.load(f) if any(p.search(e["file"]) for p in patterns)]
    version = subprocess.run(["clang-tidy", "--version"], check=True, capture_output=True).stdout
    with open(os.path.join(source_dir, ".clang-tidy"), "rb") as f:
        common = version + f.read()
    # The build folder lies in the checkout: it is replaced first.
    folders = [(build_dir, "BUILD"), (source_dir, "SOURCE")]
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        keys = pool.map(lambda e: key(e, common, folders), entries)
        for entry, entry_key in zip(entries, keys):
            print(entry_key, entry["file"])


if __name__ == "__main__":
    main()
