#!/usr/bin/env python3
# Keeps the source tree's layers: every include of a source file outside tests/, found as the
# compiler finds it (a quoted one beside the including file first, then from the tree's top; an
# angle one from the top), must name a file of its own layer or of one it sits on; a forward
# declaration may only name a type of such a layer; and no source folder may hold more than the
# table's limit of files. The layers and the limit are the table in docs/layout.md, read as it stands.
import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp', '.inl')
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
# What opens a brace worth naming: a namespace, or a class, struct or union being defined.
SCOPE = re.compile(r'\b(namespace)\s+([A-Za-z_][\w:]*)?\s*\{$|'
                   r'\b(class|struct|union)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{}]*)?\{$')
FORWARD = re.compile(r'(?<![\w<,])(?:class|struct|union)\s+([A-Za-z_]\w*)\s*;')
FRIEND = re.compile(r'\bfriend\s+(?:class|struct|union)\s+$')
CODE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^\s*#[^\n]*', re.S | re.M)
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


def resolve(root, path, quoted, name):
    """The tree path an include names, found as the compiler finds it: a quoted name beside the
    including file when that file exists, else from the tree's top. None when it leaves the tree."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, '/')
        if not beside.startswith('../') and os.path.isfile(os.path.join(root, beside)):
            return beside
    found = os.path.normpath(name).replace(os.sep, '/')
    return None if found.startswith('../') or os.path.isabs(found) else found


def code_only(text):
    """The text with comments, literals and preprocessor lines blanked, lines kept where they were."""
    return CODE.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


DECLARED = re.compile(r'^\s*(?:template\s*<[^;{}]*>\s*)?(?:class|struct|union)\s+([A-Za-z_]\w*)\s*$')


def scan_types(text):
    """The qualified names of the types a file defines, and of those it declares ahead, with the
    lines of the latter. Types inside function bodies and template specialisations are skipped."""
    code = code_only(text)
    defined, declared = [], []
    scopes = []  # names of the enclosing namespaces and classes; None for any other brace
    start = 0
    for i, ch in enumerate(code):
        if ch not in '{};':
            continue
        statement = code[start:i]
        start = i + 1
        if ch == '{':
            m = SCOPE.search(' '.join(statement.split()) + '{')
            if m and m.group(1):
                scopes.append(m.group(2) or '')
            elif m and None not in scopes:
                scopes.append(m.group(4))
                defined.append('::'.join(n for n in scopes if n))
            else:
                scopes.append(None)
        elif ch == '}':
            if scopes:
                scopes.pop()
        else:
            m = DECLARED.match(statement)
            if m and None not in scopes:
                line = code.count('\n', 0, i - len(statement) + len(statement) - len(statement.lstrip())) + 1
                declared.append(('::'.join([n for n in scopes if n] + [m.group(1)]), line))
    return defined, declared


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
    texts = {}
    for path in sources(root):
        folder = path.rsplit('/', 1)[0] if '/' in path else '.'
        per_folder[folder] = per_folder.get(folder, 0) + 1
        layer = layer_of(path, owners)
        if layer is None:
            problems.append(f'{path}: in no layer of the table')
            continue
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            texts[path] = (layer, f.read())
    # Where each type is defined, by qualified name.
    homes = {}
    scans = {}
    for path, (layer, text) in texts.items():
        defined, declared = scan_types(text)
        scans[path] = declared
        for name in defined:
            homes.setdefault(name, set()).add(layer)
    for path, (layer, text) in texts.items():
        for number, line in enumerate(text.splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            name = m.group(1) or m.group(2)
            found = resolve(root, path, m.group(1) is not None, name)
            target = layer_of(found, owners) if found else None
            # Third-party and generated headers belong to no layer.
            if target is not None and target not in allowed[layer]:
                problems.append(f'{path}:{number}: {layer} includes "{name}" of {target}, above it')
        for name, number in scans[path]:
            where = homes.get(name)
            if where and not where & allowed[layer]:
                problems.append(f'{path}:{number}: {layer} declares {name} of {", ".join(sorted(where))}, above it')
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
