#!/usr/bin/env python3
"""Checks that every translation is complete for the texts in the code as they are now: the
sources are brought up to date in a scratch copy (so that a text added to the code but never
translated counts), then each message must be finished, non-empty, with every plural form the
language has, and with the same placeholders as its source text. That holds for the
application's Qt translations in translations/ (and lrelease's own count of unfinished texts
must be 0) and for the command line's gettext translations in po/ (checked by msgfmt)."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

source_dir, lupdate, lrelease = sys.argv[1:4]
# The English file holds plural forms only; the other languages hold every text.
plural_only = {"hollowmere_en.ts"}
placeholder = re.compile(r"%L?(?:n|[1-9])")

failures = []
with tempfile.TemporaryDirectory() as scratch:
    for name in sorted(os.listdir(os.path.join(source_dir, "translations"))):
        if not name.endswith(".ts"):
            continue
        ts = os.path.join(scratch, name)
        shutil.copy(os.path.join(source_dir, "translations", name), ts)
        options = ["-pluralonly"] if name in plural_only else []
        subprocess.run([lupdate, "-silent", "-I", source_dir, "-locations", "none", *options,
                        os.path.join(source_dir, "app"), "-ts", ts],
                       check=True, cwd=source_dir, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        root = ET.parse(ts).getroot()
        messages = 0
        for context in root.iter("context"):
            where = context.findtext("name")
            for message in context.iter("message"):
                messages += 1
                source = message.findtext("source") or ""
                translation = message.find("translation")
                state = translation.get("type")
                if state in ("vanished", "obsolete"):
                    continue
                what = f"{name}: {where}: {source!r}"
                if state == "unfinished":
                    failures.append(f"{what}: not translated")
                    continue
                if message.get("numerus") == "yes":
                    forms = [form.text or "" for form in translation.iter("numerusform")]
                else:
                    forms = [translation.text or ""]
                if not forms or any(not form.strip() for form in forms):
                    failures.append(f"{what}: an empty translation or plural form")
                for form in forms:
                    if sorted(set(placeholder.findall(form))) != sorted(
                            set(placeholder.findall(source))):
                        failures.append(f"{what}: placeholders differ in {form!r}")
        if messages == 0:
            failures.append(f"{name}: no texts at all")
        released = subprocess.run([lrelease, ts, "-qm", os.path.join(scratch, "out.qm")],
                                  check=True, capture_output=True, text=True).stdout
        counts = re.search(r"\((\d+) finished and (\d+) unfinished\)", released)
        if not counts:
            failures.append(f"{name}: lrelease said {released!r}")
        elif int(counts.group(2)) != 0:
            failures.append(f"{name}: lrelease counts {counts.group(2)} unfinished texts")

# The command line's messages: extracted afresh, merged into each language, then counted.
with tempfile.TemporaryDirectory() as scratch:
    template = os.path.join(scratch, "hollowmere-cli.pot")
    cli_sources = sorted(os.path.join("cli", name)
                         for name in os.listdir(os.path.join(source_dir, "cli"))
                         if name.endswith(".cpp"))
    subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", "--keyword=",
                    "--keyword=tr", "--keyword=trn:1,2", "-o", template, *cli_sources],
                   check=True, cwd=source_dir)
    po_dir = os.path.join(source_dir, "po")
    languages = [name for name in sorted(os.listdir(po_dir)) if name.endswith(".po")]
    if not languages:
        failures.append("po: no translation of the command line")
    for name in languages:
        merged = os.path.join(scratch, name)
        subprocess.run(["msgmerge", "--quiet", "--no-fuzzy-matching", "-o", merged,
                        os.path.join(po_dir, name), template], check=True)
        checked = subprocess.run(["msgfmt", "--check", "--statistics", "-o", os.devnull, merged],
                                 capture_output=True, text=True)
        if checked.returncode != 0:
            failures.append(f"po/{name}: {checked.stderr.strip()}")
        elif re.search(r"untranslated|fuzzy", checked.stderr):
            failures.append(f"po/{name}: {checked.stderr.strip()}")
        # msgfmt checks C format strings only; the placeholders here are %1, %2, ...
        entries = re.findall(r'msgid ((?:"[^\n]*"\n)+)(?:msgid_plural ((?:"[^\n]*"\n)+))?'
                             r'((?:msgstr(?:\[\d\])? (?:"[^\n]*"\n)+)+)',
                             open(merged, encoding="utf-8").read())
        for msgid, plural, msgstrs in entries:
            source = "".join(re.findall(r'"(.*)"', msgid))
            if not source:
                continue
            wanted = sorted(set(placeholder.findall(source + "".join(
                re.findall(r'"(.*)"', plural)))))
            for form in re.split(r"msgstr(?:\[\d\])? ", msgstrs)[1:]:
                text = "".join(re.findall(r'"(.*)"', form))
                if text and sorted(set(placeholder.findall(text))) != wanted:
                    failures.append(f"po/{name}: {source!r}: placeholders differ in {text!r}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
