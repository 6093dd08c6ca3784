#!/usr/bin/env python3
"""Fails when a source includes a header of a folder that stands later in its order.

Two orders hold, each read from the CMake list that builds the folders:
  - the application's areas, LMX_AREAS in app/CMakeLists.txt: an area includes itself and the areas before it;
  - the engine's folders, VELLOX_AREAS in engine/CMakeLists.txt followed by the folders it adds with
    add_subdirectory (quick): a folder includes itself and the folders before it, and never app/.
The application may include any engine folder.

An include is found as the compiler finds it: beside the including file first, then below app/ and engine/
(the include folders every target adds). Includes that resolve to neither tree (Qt, the standard library,
generated headers) are not checked.

Wrong-way includes that the engine still has are listed, one "<file> -> <include>" a line, in the exceptions
file; the check fails on a wrong-way include not listed there and on a listed one that is gone, so that the
list only shrinks.

Usage: check-include-order.py [--root CHECKOUT] [--exceptions FILE]
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.mm')


def cmake_list(cmake_file, name):
    text = open(cmake_file, encoding='utf-8').read()
    match = re.search(r'set\(\s*' + re.escape(name) + r'\s+([^)]*)\)', text)
    if not match:
        raise SystemExit(f'{cmake_file}: no set({name} ...)')
    return re.sub(r'#[^\n]*', '', match.group(1)).split()


def engine_order(root):
    cmake_file = os.path.join(root, 'engine', 'CMakeLists.txt')
    order = cmake_list(cmake_file, 'VELLOX_AREAS')
    text = open(cmake_file, encoding='utf-8').read()
    order += [d for d in re.findall(r'^\s*add_subdirectory\((\w+)\)', text, re.MULTILINE) if d not in order]
    return order


def sources(tree):
    for folder, _, files in os.walk(tree):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def resolve(root, including_file, include):
    """The include's file below the checkout, as (tree, area), or None when it is not the checkout's."""
    candidates = [os.path.join(os.path.dirname(including_file), include),
                  os.path.join(root, 'app', include),
                  os.path.join(root, 'engine', include)]
    for candidate in candidates:
        if os.path.isfile(candidate):
            rel = os.path.relpath(os.path.normpath(candidate), root).split(os.sep)
            if len(rel) >= 3 and rel[0] in ('app', 'engine'):
                return rel[0], rel[1]
            return None
    return None


def wrong_way_includes(root):
    orders = {'app': cmake_list(os.path.join(root, 'app', 'CMakeLists.txt'), 'LMX_AREAS'),
              'engine': engine_order(root)}
    found = []
    for tree, order in orders.items():
        rank = {area: index for index, area in enumerate(order)}
        for path in sources(os.path.join(root, tree)):
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            parts = rel.split('/')
            if len(parts) < 3:
                continue
            own = parts[1]
            if own not in rank:
                found.append((rel, '', f'{tree}/{own} is not in the order'))
                continue
            text = open(path, encoding='utf-8', errors='replace').read()
            for include in INCLUDE.findall(text):
                target = resolve(root, path, include)
                if target is None:
                    continue
                target_tree, area = target
                if target_tree != tree:
                    if tree == 'engine':
                        found.append((rel, include, 'the engine includes the application'))
                    continue
                if area not in rank:
                    found.append((rel, include, f'{tree}/{area} is not in the order'))
                elif rank[area] > rank[own]:
                    found.append((rel, include, f'{own} stands before {area}'))
    return found


def read_exceptions(path):
    listed = set()
    if path and os.path.isfile(path):
        for line in open(path, encoding='utf-8'):
            line = line.split('#', 1)[0].strip()
            if line:
                source, _, include = line.partition('->')
                listed.add((source.strip(), include.strip()))
    return listed


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.dirname(here))
    parser.add_argument('--exceptions', default=os.path.join(here, 'include-order-exceptions.txt'))
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    listed = read_exceptions(args.exceptions)
    failures = []
    seen = set()
    for source, include, why in wrong_way_includes(root):
        seen.add((source, include))
        if (source, include) not in listed:
            failures.append(f'{source}: includes "{include}": {why}' if include else f'{source}: {why}')
    for source, include in sorted(listed - seen):
        failures.append(f'{args.exceptions}: "{source} -> {include}" is no longer a wrong-way include: '
                        'remove it from the list')
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
