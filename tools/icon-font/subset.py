"""Writes a copy of the Material Icons font that holds only the icons named in the sources.

The full font carries some two thousand ligatures; reading their tables is most of
what the icon font costs at start-up. A name counts as used when it stands in double
quotes in a QML or C++ file and the font has an icon of that name.
"""
import pathlib
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

QUOTED = re.compile(r'"([a-z0-9_]+)"')


def quoted_names(folders):
    names = set()
    for folder in folders:
        for path in pathlib.Path(folder).rglob("*"):
            if path.suffix in (".qml", ".cpp", ".h"):
                names.update(QUOTED.findall(path.read_text(encoding="utf-8")))
    return names


def ligature_tables(font):
    gsub = font["GSUB"].table
    for lookup in gsub.LookupList.Lookup:
        for table in lookup.SubTable:
            if lookup.LookupType == 7:  # extension
                table = table.ExtSubTable
            if hasattr(table, "ligatures"):
                yield table


def main(full_path, out_path, *folders):
    font = TTFont(full_path)
    letter_of = {glyph: chr(code) for code, glyph in font.getBestCmap().items() if code < 0x80}
    wanted = quoted_names(folders)
    kept = {}
    for table in ligature_tables(font):
        for first, ligatures in table.ligatures.items():
            keep = []
            for ligature in ligatures:
                try:
                    name = letter_of[first] + "".join(letter_of[g] for g in ligature.Component)
                except KeyError:
                    continue
                if name in wanted:
                    keep.append(ligature)
                    kept[name] = ligature.LigGlyph
            table.ligatures[first] = keep
    letters = sorted({c for name in kept for c in name})

    options = subset.Options()
    options.layout_features = ["rlig", "liga"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(set(kept.values())), unicodes=[ord(c) for c in letters])
    subsetter.subset(font)
    font.save(out_path)
    print(f"{len(kept)} icons: {' '.join(sorted(kept))}")
    print(f"wrote {out_path} ({pathlib.Path(out_path).stat().st_size} bytes)")


if __name__ == "__main__":
    main(*sys.argv[1:])
