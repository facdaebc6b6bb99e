#!/usr/bin/env python3
"""Writes entities.cpp, the table of HTML5 named character references, from
entities.json (the HTML5 entity list in the WHATWG format: "&name;" to its
code points and characters).

    make_entities.py [--check] [JSON] [CPP]

JSON and CPP default to entities.json and entities.cpp beside this script.
With --check nothing is written: the exit status is 1 when CPP differs from
what the list gives.
"""

import json
import pathlib
import sys

HEAD = '''// The HTML5 named character references (names without "&" and ";"),
// sorted by name for binary search. Generated from the HTML5 entity list.
#include "markdown/entities.h"

#include <algorithm>
#include <iterator>

namespace quillet::markdown {
namespace {

struct Entity {
    std::string_view name;
    std::string_view value;
};

// clang-format off
constexpr Entity kEntities[] = {
'''

TAIL = '''};
// clang-format on

} // namespace

std::string_view lookup_entity(std::string_view name) {
    auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                               [](const Entity& e, std::string_view n) { return e.name < n; });
    if (it == std::end(kEntities) || it->name != name) {
        return {};
    }
    return it->value;
}

} // namespace quillet::markdown
'''


def table(entities):
    """The C++ source for the entities whose names end with ";" (the list
    also holds the legacy names without it, which Markdown does not know)."""
    rows = []
    for key, entity in entities.items():
        if not (key.startswith("&") and key.endswith(";")):
            continue
        name = key[1:-1]
        value = "".join(chr(c) for c in entity["codepoints"]).encode("utf-8")
        rows.append((name.encode("ascii"), value))
    rows.sort()
    lines = ['    {"%s", "%s"},\n' % (name.decode("ascii"), "".join("\\x%02x" % b for b in value))
             for name, value in rows]
    return HEAD + "".join(lines) + TAIL


def main(argv):
    check = "--check" in argv
    paths = [a for a in argv if a != "--check"]
    here = pathlib.Path(__file__).resolve().parent
    json_path = pathlib.Path(paths[0]) if len(paths) > 0 else here / "entities.json"
    cpp_path = pathlib.Path(paths[1]) if len(paths) > 1 else here / "entities.cpp"
    with open(json_path, encoding="utf-8") as f:
        source = table(json.load(f)).encode("utf-8")
    if check:
        if cpp_path.read_bytes() != source:
            print(f"{cpp_path} differs from what {json_path} gives; run {__file__}", file=sys.stderr)
            return 1
        return 0
    cpp_path.write_bytes(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
