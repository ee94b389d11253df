#!/usr/bin/env python3
"""The table of failing movies in docs/conformance.md against the committed verdicts.

Every test of docs/conformance-verdicts.tsv (suite, name, verdict; written by tools/conformance.sh
on a full run) that does not pass needs exactly one row in the table, and a row may name only such
a test. With --results RESULTS.TSV (a run's build/conformance/results.tsv: suite, name, hard,
verdict, detail) it reports instead the played tests whose verdict differs from the committed one
or disagrees with the table; that report never fails (a run measures).

Exit code: 0 when the table and the verdicts agree (or with --results), 1 when they do not, 2 for
a file that cannot be read.
"""
import argparse
import os
import re
import sys

TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
SUITES = ('avm2', 'lang', 'extra', 'image')
# A table row whose first cell is "suite/name" (the name may hold slashes of its own).
ROW = re.compile(r'^\|\s*((?:' + '|'.join(SUITES) + r')/[^|\s]+)\s*\|')


def read_rows(doc_path):
    """The "suite/name" of every table row, in order, with the line each is on."""
    rows = []
    with open(doc_path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            m = ROW.match(line)
            if m:
                rows.append((m.group(1), number))
    return rows


def read_verdicts(path, verdict_column):
    """{"suite/name": verdict} from a tab-separated file; lines starting with '#' are comments."""
    verdicts = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            cells = line.split('\t')
            if len(cells) <= verdict_column:
                raise ValueError(f'{path}:{number}: expected at least {verdict_column + 1} columns')
            verdicts[cells[0] + '/' + cells[1]] = cells[verdict_column]
    return verdicts


def table_faults(rows, verdicts):
    """The lines that say where the table and the verdicts disagree."""
    faults = []
    seen = {}
    for movie, line in rows:
        if movie in seen:
            faults.append(f'line {line}: {movie} has a second row (first on line {seen[movie]})')
            continue
        seen[movie] = line
        verdict = verdicts.get(movie)
        if verdict is None:
            faults.append(f'line {line}: {movie} is no test of the verdicts')
        elif verdict == 'passed':
            faults.append(f'line {line}: {movie} passes and still has a row')
    for movie, verdict in verdicts.items():
        if verdict != 'passed' and movie not in seen:
            faults.append(f'{movie} ({verdict}) has no row')
    return faults


def run_report(rows, committed, results):
    """The played tests whose verdict moved from the committed one, or that the table now gets wrong."""
    in_table = {movie for movie, _ in rows}
    lines = []
    for movie, verdict in results.items():
        before = committed.get(movie)
        if before is None:
            lines.append(f'  {movie}: {verdict}, not in the committed verdicts')
        elif before != verdict:
            lines.append(f'  {movie}: {verdict}, committed {before}')
        elif verdict != 'passed' and movie not in in_table:
            lines.append(f'  {movie}: {verdict}, no row in the table')
        elif verdict == 'passed' and movie in in_table:
            lines.append(f'  {movie}: passed, still a row in the table')
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--doc', default=os.path.join(TOP, 'docs', 'conformance.md'))
    parser.add_argument('--verdicts', default=os.path.join(TOP, 'docs', 'conformance-verdicts.tsv'))
    parser.add_argument('--results', help="a run's results.tsv: report its differences, never fail")
    args = parser.parse_args()
    try:
        rows = read_rows(args.doc)
        committed = read_verdicts(args.verdicts, 2)
        results = read_verdicts(args.results, 3) if args.results else None
    except (OSError, ValueError) as e:
        print(f'check_conformance_doc: {e}', file=sys.stderr)
        return 2
    if results is not None:
        lines = run_report(rows, committed, results)
        if lines:
            print(f'conformance: {len(lines)} played tests disagree with {os.path.relpath(args.verdicts)} '
                  f'or the table of {os.path.relpath(args.doc)}:')
            print('\n'.join(lines))
        else:
            print('conformance: every played test agrees with the committed verdicts and the table')
        return 0
    faults = table_faults(rows, committed)
    for fault in faults:
        print(f'{args.doc}: {fault}')
    if not committed:
        print(f'{args.verdicts}: no verdicts')
        return 1
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
