#!/usr/bin/env python3
"""Writes files generated from the interface definition.

    generate.py --definition api/quillet.api --out-dir DIR FILE...

Each FILE names one output (a path relative to DIR, as listed in OUTPUTS);
CMake asks for the files each target needs. Standard library only.
"""

from __future__ import annotations

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import cpp_checksums  # noqa: E402
import cpp_types  # noqa: E402
import idl  # noqa: E402

# Output path -> function rendering it from the model. To add an output, write
# a module with PATH and render(api) -> str and list it here.
OUTPUTS = {module.PATH: module.render for module in (cpp_types, cpp_checksums)}


def write_if_changed(path: str, text: str) -> None:
    """Leaves an unchanged file untouched, so its dependants do not rebuild."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--definition", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("files", nargs="+", choices=sorted(OUTPUTS))
    args = parser.parse_args(argv)
    try:
        api = idl.load(args.definition)
    except idl.DefinitionError as e:
        print(f"{args.definition}: {e}", file=sys.stderr)
        return 1
    for name in args.files:
        write_if_changed(os.path.join(args.out_dir, name), OUTPUTS[name](api))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
