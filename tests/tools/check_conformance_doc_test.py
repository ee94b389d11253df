#!/usr/bin/env python3
# The failing-movie table check against small documents and verdict files with planted faults: a
# failing movie without a row, a passing movie that keeps one, a row twice and a row for no test
# each fail with the movie named; a table that matches passes. The run report names the played
# tests whose verdict moved, and never fails.
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, '..', '..'))
CHECK = os.path.join(TOP, 'tools', 'check_conformance_doc.py')

VERDICTS = [
    ('avm2', 'add', 'failed'),
    ('avm2', 'array_filter', 'passed'),
    ('avm2', 'verification', 'timeout'),
    ('lang', 'ecma3/Date/e15_9_5_10', 'failed'),
    ('extra', 'as3-loader/LoaderTest', 'passed'),
]
ROWS = {
    'avm2/add': 'the sum of an object and null | line 124 of 1058: expected `[object Object]null`, got `[object Object]0`',
    'avm2/verification': 'no script time limit | no verdict within 10 s',
    'lang/ecma3/Date/e15_9_5_10': 'local time zone | line 3 of 9: expected \\| got',
}


def document(rows):
    lines = ['# Conformance', '', 'Some text naming avm2/array_filter in passing.', '',
             '| movie | rule | first differing line |', '|---|---|---|']
    lines += [f'| {movie} | {text} |' for movie, text in rows]
    return '\n'.join(lines) + '\n'


class Fixture(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.doc = os.path.join(self.dir.name, 'conformance.md')
        self.verdicts = os.path.join(self.dir.name, 'verdicts.tsv')
        with open(self.verdicts, 'w') as f:
            f.write('# suite\tname\tverdict\n')
            f.writelines(f'{s}\t{n}\t{v}\n' for s, n, v in VERDICTS)

    def tearDown(self):
        self.dir.cleanup()

    def check(self, rows, *extra):
        with open(self.doc, 'w') as f:
            f.write(document(rows))
        done = subprocess.run([sys.executable, CHECK, '--doc', self.doc, '--verdicts', self.verdicts, *extra],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class TableCheck(Fixture):
    def test_a_row_for_each_failing_movie_passes(self):
        code, out = self.check(list(ROWS.items()))
        self.assertEqual((code, out), (0, ''))

    def test_planted_faults_fail_with_the_movie_named(self):
        cases = [
            # (what, rows, words the report must hold)
            ('a failing movie without a row',
             [(m, t) for m, t in ROWS.items() if m != 'avm2/verification'],
             'avm2/verification (timeout) has no row'),
            ('a passing movie with a row',
             list(ROWS.items()) + [('avm2/array_filter', 'old cause | line 1')],
             'avm2/array_filter passes and still has a row'),
            ('a row twice',
             list(ROWS.items()) + [('avm2/add', 'again | line 124')],
             'avm2/add has a second row'),
            ('a row for no test',
             list(ROWS.items()) + [('lang/no_such_movie', 'gone | line 1')],
             'lang/no_such_movie is no test of the verdicts'),
        ]
        for what, rows, words in cases:
            with self.subTest(what):
                code, out = self.check(rows)
                self.assertEqual(code, 1, out)
                self.assertIn(words, out)
                self.assertEqual(len(out.splitlines()), 1, out)

    def test_an_unreadable_verdicts_file_is_an_error(self):
        os.remove(self.verdicts)
        code, _ = self.check(list(ROWS.items()))
        self.assertEqual(code, 2)


class RunReport(Fixture):
    def results(self, *lines):
        path = os.path.join(self.dir.name, 'results.tsv')
        with open(path, 'w') as f:
            f.writelines(f'{s}\t{n}\t0\t{v}\tdetail\n' for s, n, v in lines)
        return path

    def test_moved_verdicts_are_named_and_the_run_does_not_fail(self):
        path = self.results(('avm2', 'add', 'passed'), ('avm2', 'array_filter', 'failed'),
                            ('avm2', 'verification', 'timeout'), ('avm2', 'new_movie', 'failed'))
        code, out = self.check(list(ROWS.items()), '--results', path)
        self.assertEqual(code, 0)
        self.assertIn('avm2/add: passed, committed failed', out)
        self.assertIn('avm2/array_filter: failed, committed passed', out)
        self.assertIn('avm2/new_movie: failed, not in the committed verdicts', out)
        self.assertNotIn('avm2/verification', out)

    def test_a_verdict_the_table_gets_wrong_is_named(self):
        rows = [(m, t) for m, t in ROWS.items() if m != 'avm2/add'] + [('avm2/array_filter', 'x | y')]
        path = self.results(('avm2', 'add', 'failed'), ('avm2', 'array_filter', 'passed'))
        code, out = self.check(rows, '--results', path)
        self.assertEqual(code, 0)
        self.assertIn('avm2/add: failed, no row in the table', out)
        self.assertIn('avm2/array_filter: passed, still a row in the table', out)

    def test_agreement_is_said(self):
        path = self.results(('avm2', 'add', 'failed'), ('extra', 'as3-loader/LoaderTest', 'passed'))
        code, out = self.check(list(ROWS.items()), '--results', path)
        self.assertEqual(code, 0)
        self.assertIn('every played test agrees', out)


if __name__ == '__main__':
    unittest.main()
