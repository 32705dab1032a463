"""Runs every runnable example of the documents, so that none can rot.

A fenced block whose info string is `sh run` or `python run` is runnable; any other block is only
shown. The runnable blocks of one document run in the order they appear, all in one temporary folder
of that document, so that a later example may use what an earlier one wrote, as a reader following
the page would. A `python run` block runs as a script under this interpreter. A `sh run` block whose
lines start with `$ ` is a terminal session: those lines are the commands (a line ending in a
backslash, or starting with `> `, goes on to the next one) and every other line is what the commands
print on standard output, checked line for line, where a line `...` stands for any number of lines
(a session that shows no output is not checked for it).
A `sh run` block without `$ ` lines is a script. Bash runs the commands with -e and pipefail, so the
first failing command fails the example.

Usage: run-examples.py --cli-dir DIR --module-dir DIR [--python-preload LIBS] SOURCE_DIR [DOCUMENT...]
runs the examples of SOURCE_DIR's README.md and docs/**/*.md, or of the DOCUMENTs named.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^(`{3,})([^`\s]*)(?:[ \t]+([^`]*))?$")


def examples(path):
    """(line number, language, text) of every runnable block of the document at path."""
    found, block = [], None
    with open(path, encoding="utf-8") as document:
        for number, line in enumerate(document, 1):
            line = line.rstrip("\n")
            if block is None:
                fence = FENCE.match(line)
                if fence:
                    # A block opened by more backticks closes with as many (it may show a block in it).
                    block = (number, fence.group(1), fence.group(2), (fence.group(3) or "").split(), [])
            elif line == block[1]:
                start, _, language, words, lines = block
                if "run" in words:
                    if language not in ("sh", "python"):
                        raise SystemExit(f"{path}:{start}: only sh and python blocks can run, not {language!r}")
                    found.append((start, language, "\n".join(lines) + "\n"))
                block = None
            else:
                block[4].append(line)
    if block is not None:
        raise SystemExit(f"{path}:{block[0]}: the block is never closed")
    return found


def session(text):
    """The commands of a terminal session as one script, and the output it shows (None: a script)."""
    lines = text.splitlines()
    if not any(line.startswith("$ ") for line in lines):
        return text, None
    commands, shown, going_on = [], [], False
    for line in lines:
        if line.startswith("$ "):
            commands.append(line[2:])
        elif going_on or line.startswith("> "):
            commands.append(line[2:] if line.startswith("> ") else line)
        else:
            shown.append(line)
            continue
        going_on = line.endswith("\\")
    return "\n".join(commands) + "\n", shown


def matches(shown, printed):
    """Whether the printed lines are the shown ones, where a shown `...` stands for any lines."""
    if not shown:
        return not printed
    if shown[0] == "...":
        return any(matches(shown[1:], printed[k:]) for k in range(len(printed) + 1))
    return bool(printed) and printed[0] == shown[0] and matches(shown[1:], printed[1:])


def main():
    arguments = argparse.ArgumentParser()
    arguments.add_argument("--cli-dir", required=True)
    arguments.add_argument("--module-dir", required=True)
    arguments.add_argument("--python-preload", default="")
    arguments.add_argument("source")
    arguments.add_argument("documents", nargs="*")
    options = arguments.parse_args()
    documents = options.documents or [os.path.join(options.source, "README.md")] + sorted(
        glob.glob(os.path.join(options.source, "docs", "**", "*.md"), recursive=True))

    shell_environment = dict(os.environ, PATH=os.path.abspath(options.cli_dir) + os.pathsep + os.environ["PATH"],
                             MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")
    shell_environment.pop("LD_PRELOAD", None)
    python_environment = dict(shell_environment, PYTHONPATH=os.path.abspath(options.module_dir))
    if options.python_preload:
        # An interpreter that is not instrumented loads the sanitizers' runtimes before the module.
        python_environment["LD_PRELOAD"] = options.python_preload
        # The interpreter keeps its own objects to the end by design; the leak checker would report them all.
        python_environment["ASAN_OPTIONS"] = "halt_on_error=1:detect_leaks=0"

    failures = ran = 0
    for path in documents:
        name = os.path.relpath(path, options.source)
        with tempfile.TemporaryDirectory(prefix="docs-examples-") as folder:
            for line, language, text in examples(path):
                ran += 1
                began = time.monotonic()
                if language == "python":
                    command, shown = [sys.executable, "-"], None
                    environment = python_environment
                else:
                    script, shown = session(text)
                    command, text = ["bash", "-e", "-o", "pipefail", "-s"], script
                    environment = shell_environment
                try:
                    done = subprocess.run(command, input=text, cwd=folder, env=environment, capture_output=True,
                                          text=True, timeout=120)
                except subprocess.TimeoutExpired:
                    failures += 1
                    print(f"FAIL {name}:{line}: still running after 120 s")
                    continue
                printed = done.stdout.splitlines()
                took = time.monotonic() - began
                if done.returncode != 0:
                    failures += 1
                    print(f"FAIL {name}:{line}: status {done.returncode}\n{text}--- stdout\n{done.stdout}"
                          f"--- stderr\n{done.stderr}")
                elif shown and not matches(shown, printed):
                    failures += 1
                    print(f"FAIL {name}:{line}: printed otherwise than shown\n--- shown\n" + "\n".join(shown) +
                          "\n--- printed\n" + done.stdout)
                else:
                    print(f"ok   {name}:{line} ({language}, {took:.1f} s)")
    print(f"{ran} examples, {failures} failed")
    if ran == 0:
        print("no runnable example found")
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
