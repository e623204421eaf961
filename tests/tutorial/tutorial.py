"""Runs the tutorial (docs/tutorial/) as its reader would: the commands of
its pages, in order, in a scratch folder, and fails when a command fails,
when a line of output the text quotes is not among the lines the command
printed, when a picture the text shows was not made, or when a block of
the pages is not of a form this script knows.

    python3 tutorial.py --source DIR --programs DIR [--programs DIR ...]
        [--python-package DIR] [--work DIR] [--pictures-to DIR]

The pages are docs/tutorial/index.md and the pages its toctree lists, in
that order. Their fenced blocks (read by markdown-it, the parser of MyST)
are of three kinds and no other:

  ```console      commands, each line "$ COMMAND" (a line ending in " \\"
                  goes on on the next), followed by lines of its output; a
                  line "..." or "…" stands for lines left out
  ```{code-block} LANG
  :caption: FILE  a file of the study, written to FILE before the commands
                  that follow it
  ```text         shown only

Every other fence, a console block that does not start with a command, a
line beginning with "$" not followed by a space, and a code-block without
a caption are errors, so that a typo never skips a step silently.

A quoted output line must equal, trailing blanks aside, a whole line of
what the command printed on stdout or stderr: the figures it shows, to the
digits shown. "cd DIR" moves the following commands into DIR (relative to
the scratch folder). The tutorial's data script (examples/tutorial/
make_data.py) is copied into the scratch folder first.

A picture ![…](NAME.png) of a page must have been made by the commands: a
file NAME.png, exactly one anywhere in the scratch folder, a PNG of at least
64 x 64 pixels. Pictures are never compared pixel by pixel (fonts differ
between machines); --pictures-to DIR copies them to DIR, to update the
pictures of the pages.
"""

import argparse
import dataclasses
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

from markdown_it import MarkdownIt

ELISION = {"...", "…"}


class TutorialError(Exception):
    """A block that cannot be read, a command that failed, an output line
    not printed, or a picture not made; the message names the page and
    line."""


@dataclasses.dataclass
class Command:
    page: str
    line: int  # of the "$" line, counted from 1
    text: str
    expected: list  # the quoted output lines, elisions and blank lines left out


@dataclasses.dataclass
class File:
    page: str
    line: int
    name: str
    content: str


@dataclasses.dataclass
class Picture:
    page: str
    line: int
    name: str


def parse_console(page, first_line, content):
    """The commands of one console block and the output each quotes."""
    commands = []
    lines = content.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    index = 0
    while index < len(lines):
        line = lines[index]
        number = first_line + index
        if line.startswith("$"):
            if not line.startswith("$ ") or not line[2:].strip():
                raise TutorialError(f"{page}:{number}: a command line is \"$ \" and the command: {line!r}")
            text = line[2:]
            while text.endswith("\\"):
                index += 1
                if index >= len(lines):
                    raise TutorialError(f"{page}:{number}: the command goes on past the end of its block")
                text = text + "\n" + lines[index]  # the shell joins the lines
            commands.append(Command(page, number, text, []))
        elif not commands:
            raise TutorialError(f"{page}:{number}: a console block starts with a command (\"$ \"), not {line!r}")
        elif line.strip() and line.strip() not in ELISION:
            commands[-1].expected.append(line.rstrip())
        index += 1
    if not commands:
        raise TutorialError(f"{page}:{first_line}: a console block without a command")
    return commands


def parse_code_block(page, first_line, info, content):
    """A file given as {code-block} LANG with :caption: FILE."""
    words = info.split()
    if len(words) != 2:
        raise TutorialError(f"{page}:{first_line}: a code-block names its language: {info!r}")
    lines = content.split("\n")
    name = None
    body = 0
    while body < len(lines) and lines[body].startswith(":"):
        option, _, value = lines[body][1:].partition(":")
        if option == "caption":
            name = value.strip()
        elif option not in ("linenos", "emphasize-lines", "lineno-start"):
            raise TutorialError(f"{page}:{first_line + body + 1}: an option code-block does not take: {lines[body]!r}")
        body += 1
    if not name:
        raise TutorialError(f"{page}:{first_line}: a code-block without \":caption: FILE\" names no file")
    if pathlib.PurePosixPath(name).is_absolute() or ".." in pathlib.PurePosixPath(name).parts:
        raise TutorialError(f"{page}:{first_line}: a file inside the scratch folder, not {name!r}")
    if body < len(lines) and lines[body] == "":
        body += 1  # the blank line between the options and the content
    return File(page, first_line, name, "\n".join(lines[body:]))


def parse_page(page, text):
    """The steps of one page (commands and files, in order), its pictures and
    the pages its toctree lists."""
    steps, pictures, toctree = [], [], []
    lines = text.split("\n")
    for token in MarkdownIt("commonmark").parse(text):
        if token.type == "fence":
            # A fence left open runs to the end of the page, swallowing the
            # blocks after it.
            last = lines[token.map[1] - 1].strip() if token.map[1] - 1 > token.map[0] else ""
            if not (last.startswith(token.markup) and last.strip(token.markup[0]) == ""):
                raise TutorialError(f"{page}:{token.map[0] + 1}: a block not closed by {token.markup}")
        if token.type == "code_block":
            raise TutorialError(f"{page}:{token.map[0] + 1}: an indented code block; commands go in ```console blocks")
        if token.type == "inline":
            for child in token.children or []:
                if child.type == "image":
                    source = child.attrGet("src")
                    if pathlib.PurePosixPath(source).suffix != ".png" or "/" in source:
                        raise TutorialError(f"{page}:{token.map[0] + 1}: a picture is a PNG beside its page: {source!r}")
                    pictures.append(Picture(page, token.map[0] + 1, source))
            continue
        if token.type != "fence":
            continue
        info = token.info.strip()
        # The content starts on the line after the fence.
        first = token.map[0] + 2
        if info == "console":
            steps.extend(parse_console(page, first, token.content))
        elif info.startswith("{code-block}"):
            steps.append(parse_code_block(page, token.map[0] + 1, info, token.content))
        elif info == "{toctree}":
            toctree.extend(line.strip() for line in token.content.split("\n")
                           if line.strip() and not line.strip().startswith(":"))
        elif info == "text":
            pass
        else:
            raise TutorialError(f"{page}:{token.map[0] + 1}: a block of unknown form {info!r}: "
                                "console, {code-block} LANG with :caption:, text or {toctree}")
    return steps, pictures, toctree


def read_tutorial(folder):
    """The steps and pictures of index.md and the pages of its toctree."""
    folder = pathlib.Path(folder)
    steps, pictures, toctree = parse_page("index.md", (folder / "index.md").read_text(encoding="utf-8"))
    for entry in toctree:
        name = entry if entry.endswith(".md") else entry + ".md"
        if not (folder / name).is_file():
            raise TutorialError(f"index.md: the toctree lists {entry!r}, which is no page")
        page_steps, page_pictures, page_toctree = parse_page(name, (folder / name).read_text(encoding="utf-8"))
        if page_toctree:
            raise TutorialError(f"{name}: a toctree below the index")
        steps.extend(page_steps)
        pictures.extend(page_pictures)
    if not steps:
        raise TutorialError("the tutorial has no step")
    return steps, pictures


def check_output(command, output):
    """Raises when a quoted line is not a line of the output."""
    printed = {line.rstrip() for line in output.split("\n")}
    missing = [line for line in command.expected if line not in printed]
    if missing:
        raise TutorialError(f"{command.page}:{command.line}: \"{command.text}\" printed no line\n"
                            + "\n".join(f"    {line}" for line in missing)
                            + "\nbut printed\n" + output)


def run_steps(steps, work, environment, log=sys.stdout):
    """Runs the steps in the scratch folder work."""
    folder = work
    for step in steps:
        if isinstance(step, File):
            target = folder / step.name
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(step.content, encoding="utf-8")
            print(f"{step.page}:{step.line}: wrote {step.name}", file=log, flush=True)
            continue
        words = step.text.split()
        if words[0] == "cd":
            if len(words) != 2:
                raise TutorialError(f"{step.page}:{step.line}: cd takes one folder")
            folder = (folder / words[1]).resolve()
            if not folder.is_dir() or work not in [folder, *folder.parents]:
                raise TutorialError(f"{step.page}:{step.line}: no folder {words[1]} in the scratch folder")
            print(f"{step.page}:{step.line}: $ {step.text}", file=log, flush=True)
            continue
        print(f"{step.page}:{step.line}: $ {step.text}", file=log, flush=True)
        completed = subprocess.run(["/bin/sh", "-c", step.text], cwd=folder, env=environment,
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True)
        output = completed.stdout + "\n" + completed.stderr
        if completed.returncode != 0:
            raise TutorialError(f"{step.page}:{step.line}: \"{step.text}\" ended with status "
                                f"{completed.returncode}\n{output}")
        check_output(step, output)


def png_size(path):
    """The width and height of a PNG, or None when the file is none."""
    data = path.read_bytes()[:24]
    if len(data) < 24 or data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def check_pictures(pictures, work, copy_to=None):
    for picture in pictures:
        found = [path for path in work.rglob(picture.name) if path.is_file()]
        if len(found) != 1:
            raise TutorialError(f"{picture.page}:{picture.line}: the commands made {len(found)} files "
                                f"{picture.name}, not one")
        size = png_size(found[0])
        if size is None or min(size) < 64:
            raise TutorialError(f"{picture.page}:{picture.line}: {found[0].relative_to(work)} is no PNG of "
                                "at least 64 x 64 pixels")
        if copy_to:
            shutil.copyfile(found[0], pathlib.Path(copy_to) / picture.name)


def environment_for(programs, python_package, work):
    """The commands' environment: the programs first on PATH, python3 the
    interpreter running this script, a fixed locale, no display."""
    tools = work / ".tutorial-bin"
    tools.mkdir()
    (tools / "python3").symlink_to(sys.executable)
    environment = dict(os.environ)
    environment["PATH"] = os.pathsep.join([str(tools), *map(str, programs), environment.get("PATH", "/usr/bin:/bin")])
    if python_package:
        environment["PYTHONPATH"] = str(python_package)
    environment.update(LC_ALL="C.UTF-8", LANG="C.UTF-8", QT_QPA_PLATFORM="offscreen",
                       PYTHONDONTWRITEBYTECODE="1", MPLBACKEND="Agg")
    environment.pop("ORVANE_THREADS", None)
    return environment


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, type=pathlib.Path, help="the source tree")
    parser.add_argument("--programs", action="append", default=[], type=pathlib.Path,
                        help="a folder of the programs (orvane-run, ..., orvane); may be repeated")
    parser.add_argument("--python-package", type=pathlib.Path, help="the folder holding the package orvane")
    parser.add_argument("--work", type=pathlib.Path, help="the scratch folder (default: a temporary one)")
    parser.add_argument("--pictures-to", type=pathlib.Path, help="copy the pictures made there")
    arguments = parser.parse_args()
    pages = arguments.source / "docs" / "tutorial"
    try:
        steps, pictures = read_tutorial(pages)
        with tempfile.TemporaryDirectory(prefix="orvane-tutorial-") as temporary:
            work = pathlib.Path(arguments.work or temporary).resolve()
            if arguments.work:
                if work.exists() and any(work.iterdir()):
                    raise TutorialError(f"the scratch folder {work} is not empty")
                work.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(arguments.source / "examples" / "tutorial" / "make_data.py", work / "make_data.py")
            environment = environment_for(arguments.programs, arguments.python_package, work)
            run_steps(steps, work, environment)
            check_pictures(pictures, work, arguments.pictures_to)
    except TutorialError as error:
        print(f"tutorial: {error}", file=sys.stderr)
        return 1
    print(f"tutorial: {sum(isinstance(s, Command) for s in steps)} commands, {len(pictures)} pictures")
    return 0


if __name__ == "__main__":
    sys.exit(main())
