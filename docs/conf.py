# The Orvane manual, built by Sphinx (Debian: python3-sphinx) from the
# Markdown pages of docs/ (MyST, Debian: python3-myst-parser) and the pages
# of reference/, which the commands write themselves (--manual-page md): the
# target orvane-docs copies docs/ into the build tree, writes those pages
# beside the others and runs sphinx-build -W on the copy, for HTML and for
# the man pages.
#
# The Python package orvane is documented from its docstrings (autodoc): it
# is imported from the build's python/ folder, which ORVANE_PYTHON_DIR
# names.

import os
import re
import sys
from pathlib import Path

project = "Orvane"
author = "the Orvane authors"
release = os.environ.get("ORVANE_VERSION", "")
version = release

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
root_doc = "index"
exclude_patterns = ["_build", "**/README.md"]

# Links to a heading (files.md's contents: "#3-main1-the-main-parameters")
# as GitHub writes their anchors.
myst_heading_anchors = 3

python_dir = os.environ.get("ORVANE_PYTHON_DIR")
if python_dir:
    sys.path.insert(0, python_dir)
autodoc_member_order = "bysource"

# Text as written: "--output" stays two hyphens, quotes stay straight, as
# the commands take them.
smartquotes = False

html_theme = "alabaster"
html_title = "Orvane manual"
html_show_sourcelink = False
html_theme_options = {"nosidebar": False, "show_powered_by": False}


# A man page for each command, from its page in reference/: the first
# heading is the command's name, the first line of text under it (in the
# HTML alone: the man page has it as its NAME line) its summary.
def command_pages(folder):
    pages = []
    for page in sorted(Path(folder, "reference").glob("orvane*.md")):
        lines = [line.strip() for line in page.read_text(encoding="utf-8").splitlines()]
        if not lines or not lines[0].startswith("# "):
            continue
        name = lines[0][2:]
        summary = next((line for line in lines[1:] if line and not line.startswith("`")), "")
        summary = re.sub(r"\\(.)", r"\1", summary)
        pages.append((f"reference/{page.stem}", name, summary, [], 1))
    return pages


man_pages = command_pages(Path(__file__).parent)
man_show_urls = False
man_make_section_directory = False
