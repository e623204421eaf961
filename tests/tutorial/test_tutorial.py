"""The reader and the checks of tests/tutorial/tutorial.py: a block that is
not of a known form is an error, never a step skipped; a quoted figure off
by one digit, a command that fails and a picture not made are caught; and
the pages of docs/tutorial/ read, with every picture they show committed
beside them."""

import os
import pathlib
import struct
import sys
import zlib

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import tutorial  # noqa: E402

SOURCE = pathlib.Path(os.environ.get("ORVANE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
FENCE = "```"


def page(*blocks):
    return "# A page\n\nSome text.\n\n" + "\n\n".join(blocks) + "\n"


BAD_PAGES = [
    ("misspelt console", page(f"{FENCE}consle\n$ echo 1\n1\n{FENCE}"), "unknown form"),
    ("python without a file name", page(f"{FENCE}python\nprint(1)\n{FENCE}"), "unknown form"),
    ("misspelt code-block", page(f"{FENCE}{{code-blok}} toml\n:caption: a.toml\n\nx = 1\n{FENCE}"), "unknown form"),
    ("no space after $", page(f"{FENCE}console\n$echo 1\n{FENCE}"), "a command line"),
    ("$ and nothing", page(f"{FENCE}console\n$ \n{FENCE}"), "a command line"),
    ("output before any command", page(f"{FENCE}console\n1\n$ echo 1\n{FENCE}"), "starts with a command"),
    ("console without a command", page(f"{FENCE}console\n{FENCE}"), "without a command"),
    ("continued past the block", page(f"{FENCE}console\n$ echo 1 \\\n{FENCE}"), "past the end"),
    ("code-block without caption", page(f"{FENCE}{{code-block}} toml\nx = 1\n{FENCE}"), "names no file"),
    ("code-block without language", page(f"{FENCE}{{code-block}}\n:caption: a.toml\n\nx = 1\n{FENCE}"),
     "names its language"),
    ("code-block with an unknown option", page(f"{FENCE}{{code-block}} toml\n:captoin: a.toml\n\nx = 1\n{FENCE}"),
     "does not take"),
    ("file outside the scratch folder", page(f"{FENCE}{{code-block}} toml\n:caption: ../a.toml\n\nx = 1\n{FENCE}"),
     "inside the scratch folder"),
    ("indented block", page("    $ echo 1\n    1"), "indented code block"),
    ("fence left open", page(f"{FENCE}console\n$ echo 1\n1\n``\n\nMore text.\n\n{FENCE}console\n$ echo 2"),
     "not closed"),
    ("picture in a folder", page("![a map](pictures/map.png)"), "beside its page"),
    ("picture not a PNG", page("![a map](map.jpg)"), "beside its page"),
]


@pytest.mark.parametrize("name,text,message", BAD_PAGES, ids=[case[0] for case in BAD_PAGES])
def test_a_block_of_unknown_form_is_an_error(name, text, message):
    with pytest.raises(tutorial.TutorialError, match=message):
        tutorial.parse_page("page.md", text)


def test_the_blocks_are_read_in_order():
    text = page(f"{FENCE}{{code-block}} toml\n:caption: plan/a.toml\n\nx = 1\ny = 2\n{FENCE}",
                f"{FENCE}console\n$ cat plan/a.toml\nx = 1\n…\n\n$ printf 'a\\\\n' \\\n    && echo b\na\nb\n{FENCE}",
                f"{FENCE}text\n$ not a command\n{FENCE}",
                "![a map](map.png)")
    steps, pictures, toctree = tutorial.parse_page("page.md", text)
    assert [type(step).__name__ for step in steps] == ["File", "Command", "Command"]
    assert (steps[0].name, steps[0].content) == ("plan/a.toml", "x = 1\ny = 2\n")
    assert (steps[1].text, steps[1].expected, steps[1].line) == ("cat plan/a.toml", ["x = 1"], 13)
    assert steps[2].text == "printf 'a\\\\n' \\\n    && echo b"
    assert steps[2].expected == ["a", "b"]
    assert [(p.name, p.line) for p in pictures] == [("map.png", 27)]
    assert toctree == []


RUNS = [
    # name, console block, the message of the failure (None: passes)
    ("figures as printed", "$ echo 'figure of merit 0.0716'; echo 'kappa 0.8818' >&2\nfigure of merit 0.0716\n"
     "kappa 0.8818", None),
    ("trailing blanks aside", "$ echo 'a   '\na", None),
    ("a figure off by one digit", "$ echo 'figure of merit 0.0716'\nfigure of merit 0.0717", "printed no line"),
    ("a figure with a digit more", "$ echo 'figure of merit 0.0716'\nfigure of merit 0.07160", "printed no line"),
    ("a part of a line", "$ echo 'figure of merit 0.0716'\nfigure of merit", "printed no line"),
    ("a command that fails", "$ echo 1; exit 3\n1", "status 3"),
    ("a command that does not exist", "$ orvane-no-such-command", "status 127"),
    ("cd out of the scratch folder", "$ cd ..", "no folder"),
    ("cd and a file there", "$ mkdir sub\n$ cd sub\n$ touch here\n$ cd ..\n$ ls sub\nhere", None),
]


@pytest.mark.parametrize("name,block,message", RUNS, ids=[case[0] for case in RUNS])
def test_a_step_is_checked(tmp_path, name, block, message):
    steps, _, _ = tutorial.parse_page("page.md", page(f"{FENCE}console\n{block}\n{FENCE}"))
    work = tmp_path / "work"
    work.mkdir()
    environment = tutorial.environment_for([], None, work)
    log = open(os.devnull, "w")
    if message is None:
        tutorial.run_steps(steps, work, environment, log)
    else:
        with pytest.raises(tutorial.TutorialError, match=message):
            tutorial.run_steps(steps, work, environment, log)


def png(width, height):
    """A grey PNG of width x height pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\x80" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


PICTURES = [
    # name, files made (path: bytes), the message of the failure (None: passes)
    ("a picture made", {"sub/map.png": png(120, 80)}, None),
    ("no picture", {}, "made 0 files"),
    ("two pictures of one name", {"a/map.png": png(120, 80), "b/map.png": png(120, 80)}, "made 2 files"),
    ("not a PNG", {"map.png": b"GIF89a" + bytes(40)}, "no PNG"),
    ("an empty file", {"map.png": b""}, "no PNG"),
    ("too small", {"map.png": png(120, 20)}, "no PNG"),
]


@pytest.mark.parametrize("name,files,message", PICTURES, ids=[case[0] for case in PICTURES])
def test_a_picture_is_made(tmp_path, name, files, message):
    for path, data in files.items():
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_bytes(data)
    pictures = [tutorial.Picture("page.md", 3, "map.png")]
    if message is None:
        tutorial.check_pictures(pictures, tmp_path)
    else:
        with pytest.raises(tutorial.TutorialError, match=message):
            tutorial.check_pictures(pictures, tmp_path)


def test_the_toctree_names_pages(tmp_path):
    (tmp_path / "index.md").write_text(page(f"{FENCE}{{toctree}}\n:maxdepth: 1\n\nfirst\nsecond\n{FENCE}",
                                            f"{FENCE}console\n$ echo 0\n{FENCE}"))
    (tmp_path / "first.md").write_text(page(f"{FENCE}console\n$ echo 1\n{FENCE}"))
    with pytest.raises(tutorial.TutorialError, match="'second', which is no page"):
        tutorial.read_tutorial(tmp_path)
    (tmp_path / "second.md").write_text(page(f"{FENCE}console\n$ echo 2\n{FENCE}"))
    steps, _ = tutorial.read_tutorial(tmp_path)
    assert [step.text for step in steps] == ["echo 0", "echo 1", "echo 2"]


def test_the_pages_of_the_tutorial_read_and_show_committed_pictures():
    folder = SOURCE / "docs" / "tutorial"
    steps, pictures = tutorial.read_tutorial(folder)
    commands = [step.text.split()[0] for step in steps if isinstance(step, tutorial.Command)]
    for program in ("orvane-init", "orvane-run", "orvane-fit", "orvane-compare", "orvane-ensemble",
                    "orvane-calibrate", "orvane", "python3"):
        assert program in commands, program
    assert pictures
    for picture in pictures:
        size = tutorial.png_size(folder / picture.name)
        assert size is not None and min(size) >= 64, picture.name
