#!/usr/bin/env python3
"""Checks the viewer's texts: every translatable text has a finished English
translation (the kept .ts brought up to date by lupdate has no unfinished,
missing or vanished entry), and no Japanese text is written outside tr(), the
translate calls and the core's catalogue.

usage: check_texts.py LUPDATE TS_FILE UI_DIR SOURCE_DIR... [--allow FILE...]
Exit status 0 when all is well, 1 with the findings on stderr."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

JAPANESE = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# What may stand before a text (after the literals it continues).
WRAPPED = re.compile(
    r'(?:\btr|\bQT_TR_NOOP|\bQT_TRANSLATE_NOOP\s*\(\s*"[^"]*"\s*,|'
    r'\btranslate\s*\(\s*"[^"]*"\s*,)\s*\(?\s*$')


def strip_comments(text):
    # Keeps string literals; blanks // and /* */ comments.
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text[i] in "\"'":
            m = re.compile(r'%s(?:[^%s\\\n]|\\.)*%s' % ((re.escape(text[i]),) * 3)).match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def untranslated_literals(path):
    text = strip_comments(open(path, encoding="utf-8").read())
    findings = []
    for m in LITERAL.finditer(text):
        if not JAPANESE.search(m.group(0)):
            continue
        before = text[:m.start()]
        # Literals written next to each other are one text.
        while True:
            stripped = before.rstrip()
            if stripped.endswith('"'):
                prev = list(LITERAL.finditer(stripped[max(0, len(stripped) - 2000):]))
                if prev and prev[-1].end() == len(stripped[max(0, len(stripped) - 2000):]):
                    before = stripped[:len(stripped) - len(prev[-1].group(0))]
                    continue
            break
        if not WRAPPED.search(before[-200:]):
            line = text.count("\n", 0, m.start()) + 1
            findings.append("%s:%d: text outside tr() or the catalogue: %s" % (path, line, m.group(0)))
    return findings


def translation_findings(lupdate, ts_file, folders):
    findings = []
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(ts_file))
        shutil.copy(ts_file, copy)
        run = subprocess.run([lupdate, "-silent", "-locations", "none"] + folders + ["-ts", copy],
                             capture_output=True, text=True)
        if run.returncode != 0:
            return ["lupdate failed: " + run.stderr]
        for context in ET.parse(copy).getroot().iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                source = message.findtext("source")
                translation = message.find("translation")
                kind = translation.get("type") if translation is not None else "missing"
                if kind in ("unfinished", "missing") or not (translation.text or "").strip():
                    findings.append("%s: no English translation: %r" % (name, source))
                elif kind in ("vanished", "obsolete"):
                    findings.append("%s: translation of a text no longer used: %r" % (name, source))
    return findings


def main(argv):
    allow = []
    if "--allow" in argv:
        allow = [os.path.realpath(p) for p in argv[argv.index("--allow") + 1:]]
        argv = argv[:argv.index("--allow")]
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    lupdate, ts_file, ui_dir, source_dirs = argv[1], argv[2], argv[3], argv[4:]
    findings = translation_findings(lupdate, ts_file, [ui_dir] + source_dirs)
    checked = 0
    for folder in [ui_dir] + source_dirs:
        for root, _, files in os.walk(folder):
            for f in sorted(files):
                path = os.path.join(root, f)
                if not f.endswith((".cpp", ".h", ".inc")) or os.path.realpath(path) in allow:
                    continue
                checked += 1
                findings += untranslated_literals(path)
    if checked == 0:
        findings.append("no sources found to check")
    for f in findings:
        print(f, file=sys.stderr)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
