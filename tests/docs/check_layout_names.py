#!/usr/bin/python3
"""Every name docs/LAYOUT.md gives in backticks exists.

    check_layout_names.py SOURCE_DIR [DOCUMENT]
    check_layout_names.py --self-test

A name that looks like a path (it holds a "/" or ends in one of the
sources' extensions) must be a file or folder of the source tree: from the
top, or, as the rows name files inside their folder, the tail of one
(`kestrane/pillow.py` is python/kestrane/pillow.py; a bare `twiddle.cpp` any
file of that name). Shell patterns (`x11_*.cpp`, `kestrane-{16,32,48}.png`)
must match at least one file each; a component in capitals (`fuzz/NAME.cpp`)
stands for any name; a file made from a template is found as its template
(`kestrane.pc` as lib/kestrane.pc.in). The few names that are built or
installed rather than kept in the tree are NOT_IN_TREE, each with its
reason; an entry there that the document no longer names fails too.

A name that looks like code (CamelCase, camelCase or capitalised, or a word
with an underscore: `LocateTexture`, `strictDecoding`, `Converted`,
`kestrane_probe_within`, `KESTRANE_RGBA_REFUSE_UNDECODED`, `O_TMPFILE`),
alone or inside a longer span (`enum DataFormat`,
`kestrane_fuzzer(NAME LIBRARIES...)`), must be a whole word of some source
file outside its comments (a name only a comment keeps is gone from the
code); `kestrane_*` must begin one. Words in small letters (`library`, a
component) or in capitals (`NAME`, a placeholder) are not checked. The documents
themselves (*.md, the manual pages) and this file are not sources, so a
name is never found only because a document says it.

A span of words joined by dashes (`kestrane-convert`, `file-kestrane`) must
occur as it is in some source file.

Only the source tree is read, so it is a CTest test (docs_layout_names) in
every build rather than part of the documents' stage, which needs Xvfb and
GIMP. DOCUMENT (default docs/LAYOUT.md) checks another document;
--self-test (the CTest test docs_layout_names_self_test) runs the check on
a small tree and document of its own, made-up names among them, and fails
unless it refuses exactly those.
"""

import fnmatch
import os
import re
import sys
import tempfile

EXTENSIONS = (".c", ".cpp", ".h", ".py", ".sh", ".md", ".txt", ".cmake", ".in", ".json", ".map",
              ".png", ".so", ".pc", ".env", ".desktop", ".xml", ".bash", ".thumbnailer")

# Names of files that the build makes or the install places, not the tree.
NOT_IN_TREE = {
    "libpixbufloader-kestrane.so": "the gdk-pixbuf loader as the build links it",
    "libkestrane.so.1": "the shared library as the build links it",
    "build/": "the release preset's build tree",
    "build-fuzz/kestrane-project.env": "written into the fuzzing preset's build tree at configure",
    "lib/python3/dist-packages": "where the module installs, under the prefix",
}

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:\.[0-9]+)*\*?")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
DOTTED = re.compile(r"[A-Za-z_][A-Za-z0-9_]*(?:\.[0-9]+)+")
DASHED = re.compile(r"(?<![A-Za-z0-9_-])[A-Za-z][A-Za-z0-9_]*(?:-[A-Za-z0-9_]+)+")


def is_build_tree(path):
    return os.path.exists(os.path.join(path, "CMakeCache.txt"))


def tree(source):
    """The source tree's files and folders, relative to the top, without
    .git and build trees."""
    files, folders = [], []
    for root, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if d != ".git" and not is_build_tree(os.path.join(root, d))]
        rel = os.path.relpath(root, source)
        base = "" if rel == "." else rel.replace(os.sep, "/") + "/"
        folders.extend(base + d for d in dirs)
        files.extend(base + n for n in names)
    return files, folders


def is_document(path):
    return path.endswith(".md") or path.startswith("docs/man/") or path == "tests/docs/check_layout_names.py"


def without_comments(path, text):
    """The text without its comments, where the language is known: a name
    that only a comment still gives is as stale as one the document gives."""
    name = os.path.basename(path)
    if name.endswith((".c", ".cpp", ".h", ".map")) or name.endswith((".h.in", ".cpp.in")):
        return re.sub(r"//[^\n]*", " ", re.sub(r"/\*.*?\*/", " ", text, flags=re.S))
    if name.endswith((".py", ".sh", ".cmake", ".bash", ".cmake.in")) or name == "CMakeLists.txt":
        return re.sub(r"(?m)(^|\s)#[^\n]*", " ", text)
    return text


def source_words(source, files):
    words = set()
    for path in files:
        if is_document(path):
            continue
        try:
            with open(os.path.join(source, path), encoding="utf-8", errors="strict") as f:
                text = without_comments(path, f.read())
        except (UnicodeDecodeError, OSError):
            continue  # pictures and other binary files
        words.update(WORD.findall(text))
        words.update(DOTTED.findall(text))
        words.update(DASHED.findall(text))
    return words


def spans(document):
    """(line number, text) of each backticked span outside fenced blocks."""
    fenced = False
    for number, line in enumerate(open(document, encoding="utf-8"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            for match in re.finditer(r"`([^`]+)`", line):
                yield number, match.group(1)


def looks_like_path(text):
    return " " not in text and ("/" in text or text.endswith(EXTENSIONS) or re.search(r"\.so\.[0-9]+$", text))


def expand_braces(pattern):
    match = re.search(r"\{([^{}]*)\}", pattern)
    if not match:
        return [pattern]
    return [out for choice in match.group(1).split(",")
            for out in expand_braces(pattern[:match.start()] + choice + pattern[match.end():])]


def matches(pattern, names):
    """Whether a name of the tree is the pattern, or ends in it at a "/"."""
    pattern = pattern.rstrip("/")
    # A component, or its stem, in capitals is a placeholder the reader fills in.
    pattern = "/".join(re.sub(r"^[A-Z]+(?=\.|$)", "*", part) for part in pattern.split("/"))
    for name in names:
        if fnmatch.fnmatchcase(name, pattern) or fnmatch.fnmatchcase(name, "*/" + pattern):
            return True
    return False


def path_exists(text, files, folders):
    for pattern in expand_braces(text):
        names = folders if pattern.endswith("/") else files + folders
        if not (matches(pattern, names) or matches(pattern + ".in", files)):
            return False
    return True


def is_code_name(word):
    core = word.rstrip("*")
    if word.endswith("_*"):
        return True
    if "_" in core.strip("_") or core.startswith("_"):
        return re.search(r"[A-Za-z]", core) is not None
    # CamelCase, camelCase or Capitalised (`Converted`); not a word in small
    # letters (`library`, a component) nor in capitals (`NAME`, a placeholder).
    return re.search(r"[A-Z]", core) is not None and re.search(r"[a-z]", core) is not None


def code_exists(word, words):
    if word.endswith("*"):
        return any(w.startswith(word[:-1]) for w in words)
    return word in words


def faults_of(source, document, not_in_tree):
    files, folders = tree(source)
    words = source_words(source, files)
    faults, used = [], set()
    where = os.path.relpath(document, source)
    for number, text in spans(document):
        if looks_like_path(text):
            if text in not_in_tree:
                used.add(text)
            elif not path_exists(text, files, folders):
                faults.append("%s:%d: `%s` is no file or folder of the tree" % (where, number, text))
            continue
        if DASHED.fullmatch(text):
            if text not in words:
                faults.append("%s:%d: `%s` is named in no source file" % (where, number, text))
            continue
        for word in IDENTIFIER.findall(text):
            if is_code_name(word) and not code_exists(word, words):
                faults.append("%s:%d: `%s` is named in no source file" % (where, number, word))
    for name in sorted(set(not_in_tree) - used):
        faults.append("%s: NOT_IN_TREE names `%s`, which the document no longer does" % (where, name))
    return faults


# The check itself, on a small tree of its own: each span of the document
# and whether the check must take it (True) or name it as a fault (False).
SELF_TREE = {
    "convert/pipeline.h": "enum ImageFormat { ImageBmp };  // GoneFormat, gone_helper\n"
                          "/* RenamedAway */ int RunConversion(); const char* k = \"kestrane-convert\";\n",
    "lib/kestrane.pc.in": "Name: kestrane\n",
    "lib/exports.map": "KESTRANE_1.1 { kestrane_probe_within; };\n",
    "platform/x11_window.cpp": "int x;\n",
    "desktop/icons/kestrane-16.png": "",
    "desktop/icons/kestrane-32.png": "",
    "fuzz/lib.cpp": "",
    "CMakeLists.txt": "add_library(kestrane_files STATIC) # old_target\n",
    "tests/hostile/run.sh": "O_TMPFILE=1  # LeftInComment\n",
}
SELF_CASES = [
    ("`convert/pipeline.h`", True), ("`pipeline.h`", True), ("`platform/pipeline.h`", False),
    ("`tests/hostile/`", True), ("`tests/gentle/`", False), ("`x11_*.cpp`", True), ("`platform/x11_*.cc`", False),
    ("`desktop/icons/kestrane-{16,32}.png`", True), ("`desktop/icons/kestrane-{16,48}.png`", False),
    ("`fuzz/NAME.cpp`", True), ("`app/NAME.cpp`", False), ("`kestrane.pc`", True), ("`kestrane.h`", False),
    ("`ImageFormat`", True), ("`enum ImageFormat`", True), ("`enum ImagePng`", False),
    ("`RunConversion`", True), ("`RunConversions`", False), ("`GoneFormat`", False),
    ("`RenamedAway`", False), ("`kestrane_files`", True), ("`old_target`", False),
    ("`gone_helper`", False), ("`KESTRANE_1.1`", True), ("`KESTRANE_1.2`", False),
    ("`kestrane_probe_within`", True), ("`kestrane_probe_without`", False), ("`kestrane_*`", True),
    ("`kestrane_zz_*`", False), ("`O_TMPFILE`", True), ("`LeftInComment`", False),
    ("`kestrane-convert`", True), ("`kestrane-inspect`", False), ("`library`", True), ("`NAME`", True),
    ("`built.so`", True), ("`unbuilt.so`", False),
]


def self_test():
    """Whether the check takes each name it must and refuses each other."""
    wrong = []
    with tempfile.TemporaryDirectory() as top:
        for path, text in SELF_TREE.items():
            os.makedirs(os.path.dirname(os.path.join(top, path)), exist_ok=True)
            with open(os.path.join(top, path), "w") as f:
                f.write(text)
        document = os.path.join(top, "LAYOUT.md")
        with open(document, "w") as f:
            f.write("".join("%s\n" % span for span, _ in SELF_CASES))
            f.write("```\n`InsideAFence`\n```\n")
        faults = faults_of(top, document, {"built.so": "made by the build", "gone.so": "named no more"})
    for number, (span, taken) in enumerate(SELF_CASES, 1):
        named = any(fault.startswith("LAYOUT.md:%d:" % number) for fault in faults)
        if named == taken:
            wrong.append("%s was %s" % (span, "refused" if taken else "taken"))
    if not any("`gone.so`" in fault for fault in faults):
        wrong.append("an entry of NOT_IN_TREE the document no longer names was not reported")
    if any("InsideAFence" in fault for fault in faults):
        wrong.append("a name inside a fenced block was checked")
    return wrong


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if sys.argv[1] == "--self-test":
        wrong = self_test()
        for line in wrong:
            print("check_layout_names self-test: " + line, file=sys.stderr)
        return 1 if wrong else 0
    source = os.path.abspath(sys.argv[1])
    document = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(source, "docs", "LAYOUT.md")
    faults = faults_of(source, document, NOT_IN_TREE)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
