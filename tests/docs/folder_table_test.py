#!/usr/bin/python3
"""Holds the README's folder table to the tree, and its links to the files.

Every folder the table names exists; every file it names stands in one of its
row's folders (or at that path from the top); and every product file is named
in its own folder's row, a header going with the source file of its name.
Every relative link of the README and of docs/ leads to a file that exists,
and to a heading of it where it names one; every page of docs/ is linked
from the README.

    folder_table_test.py [TOP]   (TOP: the checkout, by default two up)
"""
import os
import re
import sys

# The folders whose every file is the product's: the tool, its card and its
# driver. Tests, benchmarks and the build's parts are named by folder.
PRODUCT = ("shell/", "card/", "account/", "des/", "tools/")
# What must be a file where a row names it: a name with an ending, or a path.
FILE = re.compile(r"^[A-Za-z0-9_./-]+\.(?:cpp|h|py|sh|cmake|in|md|txt)$|^[a-z][a-z-]*/[A-Za-z0-9_./-]*[^/]$")


def rows(readme):
    """The folder table's rows: (line number, folders, names) each."""
    lines = readme.split("\n")
    start = next((i for i, line in enumerate(lines) if line.startswith("| folder | what |")), None)
    if start is None:
        return None
    table = []
    for number, line in enumerate(lines[start + 2 :], start + 3):
        if not line.startswith("|"):
            break
        cells = line.strip().strip("|").split("|", 1)
        if len(cells) != 2:
            raise ValueError(f"README.md:{number}: a row of two cells was expected")
        folders = re.findall(r"`([^`]+/)`", cells[0])
        names = re.findall(r"`([^`]+)`", cells[1])
        table.append((number, folders, names))
    return table


def walk(top, folders):
    """The files below the folders, as paths from the top."""
    found = []
    for folder in folders:
        for where, _, names in os.walk(os.path.join(top, folder)):
            found += [os.path.relpath(os.path.join(where, n), top) for n in names]
    return sorted(found)


def check_table(top, readme, files):
    problems = []
    table = rows(readme)
    if not table:
        return ["README.md: no folder table (a row '| folder | what |')"]
    listed = set()
    for number, folders, names in table:
        if not folders:
            problems.append(f"README.md:{number}: the row names no folder")
        for folder in folders:
            if not os.path.isdir(os.path.join(top, folder)):
                problems.append(f"README.md:{number}: no folder {folder}")
        for name in names:
            places = [f + name for f in folders] + [name]
            found = [p for p in places if os.path.isfile(os.path.join(top, p))]
            # Other words in backticks (a command, a library) are not files.
            if not found and FILE.match(name):
                problems.append(f"README.md:{number}: {name} is in none of {', '.join(folders)}")
            listed.update(found)
    rows_of = {f for _, folders, _ in table for f in folders}
    for path in files:
        if not path.startswith(PRODUCT) or os.path.basename(path) == "CMakeLists.txt":
            continue
        folder = os.path.dirname(path) + "/"
        if folder not in rows_of:
            problems.append(f"{path}: its folder {folder} has no row in README.md's folder table")
            continue
        stem, ending = os.path.splitext(path)
        if path in listed or (ending == ".h" and stem + ".cpp" in listed):
            continue
        problems.append(f"{path}: not named in the row of {folder} in README.md's folder table")
    return problems


def anchors(text):
    """The anchors a page's headings get: lower case, spaces made hyphens,
    other punctuation dropped."""
    found = set()
    for heading in re.findall(r"^#+ (.+)$", text, re.MULTILINE):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        found.add(slug)
    return found


def check_links(top, files):
    problems = []
    pages = ["README.md"] + sorted(p for p in files if p.startswith("docs/") and p.endswith(".md"))
    linked = set()
    for page in pages:
        text = open(os.path.join(top, page), encoding="utf-8").read()
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            name, _, anchor = target.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
            if not os.path.exists(os.path.join(top, path)):
                problems.append(f"{page}: the link {target} leads to no file")
                continue
            if anchor and path.endswith(".md"):
                heads = anchors(open(os.path.join(top, path), encoding="utf-8").read())
                if anchor not in heads:
                    problems.append(f"{page}: the link {target} leads to no heading of {path}")
            if page == "README.md":
                linked.add(path)
    for page in pages[1:]:
        if page not in linked:
            problems.append(f"{page}: not linked from README.md")
    return problems


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    readme = open(os.path.join(top, "README.md"), encoding="utf-8").read()
    files = walk(top, PRODUCT + ("docs/",))
    problems = check_table(top, readme, files) + check_links(top, files)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
