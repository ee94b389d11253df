#!/usr/bin/env python3
# Keeps the source tree's layers: every quoted include of a source file outside tests/ must name a
# file of its own layer or of one it sits on, and no source folder may hold more than the table's
# limit of files. The layers and the limit are the table in docs/layout.md, read as it stands.
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.inl')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A table row: | layer | `path` `path` ... | layer, layer |
ROW = re.compile(r'^\|\s*([A-Za-z0-9 _-]+?)\s*\|([^|]*)\|([^|]*)\|\s*$')
LIMIT = re.compile(r'at most (\d+) source files')


def fail(message):
    print(f'check_layers: {message}', file=sys.stderr)
    sys.exit(2)


def read_table(path):
    """The layers (name -> paths, sits on) between the table markers of the layout page, with the
    folder size limit stated above the table."""
    try:
        lines = open(path, encoding='utf-8').read().splitlines()
    except OSError as e:
        fail(f'cannot read the layer table in {path}: {e.strerror}')
    try:
        start = lines.index('<!-- layers: begin -->')
        end = lines.index('<!-- layers: end -->')
    except ValueError:
        fail(f'{path} has no layer table (<!-- layers: begin --> ... <!-- layers: end -->)')
    layers = {}
    order = []
    limit = None
    for line in lines[start + 1:end]:
        m = LIMIT.search(line)
        if m:
            limit = int(m.group(1))
        m = ROW.match(line)
        if not m or set(m.group(2).strip()) <= set('-: '):
            continue
        name = m.group(1)
        if name == 'Layer':
            continue
        paths = re.findall(r'`([^`]+)`', m.group(2))
        below = [b.strip() for b in m.group(3).split(',') if b.strip()]
        if not paths:
            fail(f'layer {name} names no path')
        if name in layers:
            fail(f'layer {name} appears twice')
        for b in below:
            if b not in layers:
                fail(f'layer {name} sits on {b}, which is not a layer listed above it')
        layers[name] = (paths, below)
        order.append(name)
    if not layers:
        fail(f'the layer table in {path} is empty')
    if limit is None:
        fail(f'the layer table in {path} states no folder limit ("at most N source files")')
    # What each layer may include: itself and everything below what it sits on.
    allowed = {}
    for name in order:
        reach = {name}
        for b in layers[name][1]:
            reach |= allowed[b]
        allowed[name] = reach
    owners = []
    for name in order:
        for p in layers[name][0]:
            owners.append((p, name))
    # The longest path that starts a file's path names its layer.
    owners.sort(key=lambda o: len(o[0]), reverse=True)
    return owners, allowed, limit


def layer_of(path, owners):
    for prefix, name in owners:
        if prefix.endswith('/') and path.startswith(prefix) or path == prefix:
            return name
    return None


def sources(root):
    for top in sorted(os.listdir(root)):
        full = os.path.join(root, top)
        if not os.path.isdir(full) or top.startswith(('.', 'build')) or top == 'tests':
            continue
        for folder, dirs, files in os.walk(full):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, f), root).replace(os.sep, '/')


def main():
    parser = argparse.ArgumentParser(description='Fails on an include that runs up the layer table, or a folder past its limit.')
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'),
                        help='the source tree (default: this script\'s tree)')
    parser.add_argument('--table', help='the page holding the table (default: <root>/docs/layout.md)')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    owners, allowed, limit = read_table(args.table or os.path.join(root, 'docs', 'layout.md'))

    problems = []
    per_folder = {}
    for path in sources(root):
        folder = path.rsplit('/', 1)[0] if '/' in path else '.'
        per_folder[folder] = per_folder.get(folder, 0) + 1
        layer = layer_of(path, owners)
        if layer is None:
            problems.append(f'{path}: in no layer of the table')
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = layer_of(m.group(1), owners)
                # Third-party and generated headers belong to no layer.
                if target is not None and target not in allowed[layer]:
                    problems.append(f'{path}:{number}: {layer} includes "{m.group(1)}" of {target}, above it')
    for folder, count in sorted(per_folder.items()):
        if count > limit and folder != '.':
            problems.append(f'{folder}/: {count} source files, more than {limit}; group them by concern')
    for p in problems:
        print(p)
    if problems:
        print(f'check_layers: {len(problems)} problem(s)', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
