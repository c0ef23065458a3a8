#!/usr/bin/python3
"""Every Japanese text of the program has its English translation.

translations_test.py SOURCE_DIR [--list]: reads every string literal with Japanese in it from
src/ and resources/ (adjacent literals joined, as the compiler does), the Japanese texts of the
desktop entry and the metainfo, and resources/translations/sorvane_en.ts. Fails on a text
without a finished translation, on a translation whose printf conversions differ from its
source's, on a translation that still holds Japanese, and on a desktop or metainfo English text
that is not the translation of its Japanese one. --list prints the texts found instead.
"""
import re
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

# Literals that are not shown as they stand: the fonts the templates were designed with (the
# layer maps them to installed fonts), and the help's English, which quotes the Japanese names
# of two buttons.
NOT_SHOWN = {
    "ＭＳ Ｐゴシック",
    "ＭＳ ゴシック",
}
NOT_SHOWN_PATTERNS = [re.compile(r"^A layout file \(\.plt\)")]

JAPANESE = re.compile(r"[\u3000-\u30ff\u4e00-\u9fff\uff00-\uffef]")
CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?[a-zA-Z%]")
ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def literals(text):
    """The string literals of C++ text, adjacent ones joined, comments skipped."""
    out = []
    i, n = 0, len(text)
    pending = None  # the literal being joined
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        if text.startswith("/*", i):
            i = text.find("*/", i + 2)
            i = n if i < 0 else i + 2
            continue
        if c == "'":
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == '"':
            j = i + 1
            value = []
            while j < n and text[j] != '"':
                if text[j] == "\\" and j + 1 < n:
                    value.append(ESCAPES.get(text[j + 1], "\\" + text[j + 1]))
                    j += 2
                else:
                    value.append(text[j])
                    j += 1
            piece = "".join(value)
            pending = piece if pending is None else pending + piece
            i = j + 1
            continue
        if c.isspace() or c == "\\":  # a macro's line continuation joins too
            i += 1
            continue
        if pending is not None:
            out.append(pending)
            pending = None
        i += 1
    if pending is not None:
        out.append(pending)
    return out


def program_texts(root):
    texts = {}
    files = sorted(list((root / "src").rglob("*.cpp")) + list((root / "src").rglob("*.h")) +
                   list((root / "resources").glob("*.inc")))
    for f in files:
        for text in literals(f.read_text(encoding="utf-8")):
            if not JAPANESE.search(text) or text in NOT_SHOWN:
                continue
            if any(p.search(text) for p in NOT_SHOWN_PATTERNS):
                continue
            texts.setdefault(text, str(f.relative_to(root)))
    return texts


def desktop_pairs(root):
    """(Japanese, English) pairs of the desktop entry's localised keys and the metainfo."""
    pairs = []
    entry = {}
    for line in (root / "packaging" / "sorvane.desktop").read_text(encoding="utf-8").splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            entry[key] = value
    for key in ("GenericName", "Comment"):
        if key + "[ja]" in entry:
            pairs.append((entry[key + "[ja]"], entry.get(key, ""), "sorvane.desktop " + key))
    meta = ET.parse(root / "packaging" / "io.github.sorvane.Sorvane.metainfo.xml").getroot()
    lang = "{http://www.w3.org/XML/1998/namespace}lang"
    summaries = {s.get(lang): " ".join(s.text.split()) for s in meta.findall("summary")}
    if "ja" in summaries:
        pairs.append((summaries["ja"], summaries.get(None, ""), "metainfo summary"))
    description = meta.find("description")
    english = [" ".join(p.text.split()) for p in description.findall("p") if p.get(lang) is None]
    japanese = [" ".join(p.text.split()) for p in description.findall("p") if p.get(lang) == "ja"]
    if len(japanese) != len(english):
        pairs.append(("(%d Japanese paragraphs)" % len(japanese),
                      "(%d English paragraphs)" % len(english), "metainfo description"))
    for k, (ja, en) in enumerate(zip(japanese, english)):
        pairs.append((ja, en, "metainfo description paragraph %d" % (k + 1)))
    return pairs


def translations(root):
    table = {}
    tree = ET.parse(root / "resources" / "translations" / "sorvane_en.ts")
    for message in tree.getroot().iter("message"):
        source = message.findtext("source") or ""
        t = message.find("translation")
        finished = t is not None and t.get("type") not in ("unfinished", "obsolete", "vanished")
        table[source] = (t.text or "") if finished else None
    return table


def main():
    root = Path(sys.argv[1])
    texts = program_texts(root)
    pairs = desktop_pairs(root)
    if "--list" in sys.argv:
        for text in texts:
            print(text)
        for ja, _, _ in pairs:
            print(ja)
        return 0
    table = translations(root)
    failures = []
    for text, where in texts.items():
        english = table.get(text)
        if english is None or english == "":
            failures.append("%s: no English for %r" % (where, text))
            continue
        if CONVERSION.findall(text) != CONVERSION.findall(english):
            failures.append("%s: %r has conversions %s, its English %r has %s" %
                            (where, text, CONVERSION.findall(text), english,
                             CONVERSION.findall(english)))
        if JAPANESE.search(english):
            failures.append("%s: the English of %r is %r" % (where, text, english))
    for ja, en, where in pairs:
        if table.get(ja) != en:
            failures.append("%s: the English is %r, the translation of %r is %r" %
                            (where, en, ja, table.get(ja)))
    for f in failures:
        print("FAIL:", f)
    print("%d texts, %d desktop texts, %d failures" % (len(texts), len(pairs), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
