#!/usr/bin/env python3
"""CHANGELOG.md as the Debian changelog of the package (/usr/share/doc/zirpa/changelog.gz).

Each "## VERSION - DATE" section becomes a stanza, its "### group" headings "[ group ]" lines and
its "- " items "*" entries wrapped at 78 columns. The section of the project's version is given
the package's version (which adds what git describe says) and, without a date of its own, the
date of the build's commit.

    changelog.py CHANGELOG.md PROJECT_VERSION PACKAGE_VERSION MAINTAINER RFC2822_DATE
"""
import email.utils
import re
import sys
import textwrap
from datetime import datetime, timezone


def sections(text):
    version, date, lines = None, None, []
    for line in text.splitlines():
        m = re.match(r"^## +(\d+\.\d+\.\d+)\b(.*)$", line)
        if m:
            if version:
                yield version, date, lines
            found = re.search(r"\d{4}-\d{2}-\d{2}", m.group(2))
            version, date, lines = m.group(1), found.group(0) if found else None, []
        elif version:
            lines.append(line)
    if version:
        yield version, date, lines


def entries(lines):
    """The section's lines as ("group", text) and ("item", text), continuations joined."""
    out = []
    for line in lines:
        if line.startswith("### "):
            out.append(["group", line[4:].strip()])
        elif line.startswith("- "):
            out.append(["item", line[2:].strip()])
        elif line.startswith("  ") and line.strip() and out and out[-1][0] == "item":
            out[-1][1] += " " + line.strip()
    return out


def plain(text):
    return re.sub(r"`([^`]*)`", r"\1", re.sub(r"\*\*([^*]*)\*\*", r"\1", text))


def main():
    source, project_version, package_version, maintainer, build_date = sys.argv[1:6]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    out = []
    for version, date, lines in sections(text):
        if version == project_version:
            version = package_version
        if date:
            day = datetime.strptime(date, "%Y-%m-%d").replace(hour=12, tzinfo=timezone.utc)
            stamp = email.utils.format_datetime(day)
        else:
            stamp = build_date
        stanza = [f"zirpa ({version}) unstable; urgency=medium", ""]
        for kind, body in entries(lines):
            if kind == "group":
                stanza += ([""] if len(stanza) > 2 else []) + [f"  [ {plain(body)} ]"]
            else:
                stanza.append(textwrap.fill(plain(body), 78, initial_indent="  * ",
                                            subsequent_indent="    ", break_on_hyphens=False))
        stanza += ["", f" -- {maintainer}  {stamp}", ""]
        out.append("\n".join(stanza))
    if not out:
        sys.exit(f"{source}: no section '## X.Y.Z'")
    sys.stdout.write("\n".join(out))


main()
