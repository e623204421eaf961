"""The text of a command's page of the manual, read back by a CommonMark
parser (markdown-it, the parser under MyST), is the text of its --help: the
description's paragraphs and the exit statuses, whatever characters they
hold. An escape missing (a "*" read as emphasis, "_" or "[" as markup) or
one too many (a backslash shown) makes them differ.

    python3 CheckManualMarkup.py PROGRAM...
"""

import os
import subprocess
import sys

from markdown_it import MarkdownIt


def said(program, *arguments):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program, *arguments], capture_output=True, text=True, env=environment, check=True)
    return done.stdout


def help_sections(help_text):
    """The description's paragraphs and the exit statuses of --help, each
    with its lines joined by spaces."""
    blocks = [block for block in help_text.split("\n\n")]
    description = []
    for block in blocks[1:]:
        if block.startswith(("arguments:", "options:")):
            break
        description.append(" ".join(line.strip() for line in block.splitlines()))
    statuses = " ".join(line.strip() for line in blocks[-1].splitlines())
    return description, statuses


def page_sections(page):
    """The paragraphs of each section (## heading) of the page, as the
    parser reads their text."""
    sections = {}
    current = None
    tokens = MarkdownIt("commonmark").parse(page)
    for index, token in enumerate(tokens):
        if token.type == "heading_open" and token.tag == "h2":
            current = tokens[index + 1].content
            sections[current] = []
        elif token.type == "inline" and current and tokens[index - 1].type == "paragraph_open":
            sections[current].append(text_of(token))
    return sections


def text_of(inline):
    parts = []
    for child in inline.children:
        if child.type in ("text", "code_inline"):
            parts.append(child.content)
        elif child.type in ("softbreak", "hardbreak"):
            parts.append(" ")
        elif child.type.endswith("_open") or child.type.endswith("_close"):
            parts.append("<" + child.type + ">")  # markup where there was none
    return "".join(parts)


def main(programs):
    faults = []
    for program in programs:
        name = os.path.basename(program)
        description, statuses = help_sections(said(program, "--help"))
        sections = page_sections(said(program, "--manual-page", "md"))
        if sections.get("Description") != description:
            faults.append(f"{name}: the description reads\n  {sections.get('Description')}\nnot\n  {description}")
        expected = statuses.removeprefix("exit status:").strip()
        expected = expected[:1].upper() + expected[1:]
        if sections.get("Exit status") != [expected]:
            faults.append(f"{name}: the exit statuses read\n  {sections.get('Exit status')}\nnot\n  {[expected]}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if not programs:
        print("no program to check", file=sys.stderr)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
