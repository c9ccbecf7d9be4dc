#!/usr/bin/python3
"""Checks the package's copyright file against what it ships.

    check_copyright.py COPYRIGHT LICENSE BUILT-USING PROGRAM...

COPYRIGHT must be machine-readable (DEP-5, read strictly), give the
project's files the licence in LICENSE, word for word, and give every
licence it names a text. stb is compiled in where a program defines one of
stb's functions (stbi_load_*): the PROGRAMs are the build's own, before
the package strips them, since a stripped program may hold no text of
stb's own. Then, and only then, the file has a
paragraph for stb's headers and BUILT-USING (the control field's value)
names stb's source package.
"""

import re
import subprocess
import sys

from debian import copyright as dep5


def fail(message):
    print("copyright check: " + message, file=sys.stderr)
    sys.exit(1)


def words(text):
    return re.sub(r"\s+", " ", text).strip()


def licence_texts(parsed):
    """Each licence name with its text, from Files and License paragraphs."""
    texts = {}
    for paragraph in list(parsed.all_files_paragraphs()) + list(parsed.all_license_paragraphs()):
        licence = paragraph.license
        if licence is not None and licence.text:
            texts[licence.synopsis] = licence.text
    return texts


def check_licences(parsed, project_licence):
    texts = licence_texts(parsed)
    for paragraph in parsed.all_files_paragraphs():
        for name in re.split(r"\s+or\s+|\s+and\s+", paragraph.license.synopsis):
            if name not in texts:
                fail("licence %s of %s has no text" % (name, " ".join(paragraph.files)))
    everything = parsed.find_files_paragraph("kestrane.cpp")
    if everything is None or everything.files != ("*",):
        fail("no Files: * paragraph for the project's own files")
    ours = texts.get(everything.license.synopsis, "")
    start = project_licence.index("Permission is hereby granted")
    if words(re.sub(r"(?m)^\.$", "", ours)) != words(project_licence[start:]):
        fail("the project's files are not under the licence in LICENSE")


def stb_built_in(programs):
    for program in programs:
        symbols = subprocess.run(["nm", "--defined-only", program], capture_output=True,
                                 text=True, check=True).stdout
        if re.search(r"(?m) [TtWw] stbi_", symbols):
            return True
    return False


def main():
    copyright_path, licence_path, built_using = sys.argv[1:4]
    programs = sys.argv[4:]
    with open(copyright_path, encoding="utf-8") as f:
        try:
            parsed = dep5.Copyright(f, strict=True)
        except (dep5.Error, ValueError) as error:
            fail("not machine-readable: %s" % error)
    with open(licence_path, encoding="utf-8") as f:
        check_licences(parsed, f.read())
    source = subprocess.run(["dpkg-query", "-W", "-f=${source:Package}", "libstb-dev"],
                            capture_output=True, text=True, check=False).stdout.strip() or "libstb"
    stb_paragraph = parsed.find_files_paragraph("stb_image.h")
    has_stb_paragraph = stb_paragraph is not None and stb_paragraph.files != ("*",)
    names_stb = re.search(r"(^|,)\s*%s\s*\(=" % re.escape(source), built_using) is not None
    if stb_built_in(programs):
        if not has_stb_paragraph:
            fail("stb is compiled in, but the copyright file has no paragraph for it")
        if not names_stb:
            fail("stb is compiled in, but Built-Using is '%s'" % built_using)
    elif has_stb_paragraph or names_stb:
        fail("stb is not compiled in, but the package names it")
    print("copyright ok: %d paragraphs, stb %s" %
          (len(list(parsed.all_paragraphs())), "built in" if names_stb else "not built in"))


if __name__ == "__main__":
    main()
