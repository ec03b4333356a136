#!/usr/bin/env python3
"""Every text key the sources name ("NAS_..." or "MNU_...") has an English
entry in the string tables; a missing one would show the raw key to users."""
import pathlib
import re
import sys

source_root, strings_root = map(pathlib.Path, sys.argv[1:3])
key = re.compile(r'"((?:NAS|MNU)_[A-Za-z0-9_]+)"')
entry = re.compile(r'^"([A-Za-z0-9_]+)"\s*=', re.M)

known = set()
for table in strings_root.glob("en*.strings"):
    known.update(entry.findall(table.read_text(encoding="utf-8")))

missing = {}
for path in sorted(source_root.rglob("*")):
    if path.suffix not in (".cpp", ".h"):
        continue
    for name in key.findall(path.read_text(encoding="utf-8", errors="replace")):
        if name not in known:
            missing.setdefault(name, path.relative_to(source_root))

for name, path in sorted(missing.items()):
    print(f"no English text for {name} (named in {path})")
sys.exit(1 if missing else 0)
