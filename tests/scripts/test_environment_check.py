#!/usr/bin/env python3
# The environment CTest gives each discovered GoogleTest test of a build tree: every test runs
# with the offscreen video driver and the dummy sound driver (no window, no sound device), and
# the general-path twins of the script tests also with the fast paths off. Reads the tests as
# `ctest --show-only=json-v1` lists them. Usage: test_environment_check.py CTEST BUILD_DIR
import json
import subprocess
import sys

EVERY_TEST = {'SDL_VIDEODRIVER': 'offscreen', 'SDL_AUDIODRIVER': 'dummy'}
GENERAL_PATHS = {'RD_SCRIPT_FAST_PATHS': 'off'}


def environment(test):
    for prop in test.get('properties', []):
        if prop['name'] == 'ENVIRONMENT':
            return dict(entry.split('=', 1) for entry in prop['value'])
    return {}


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listed = subprocess.run([ctest, '--test-dir', build, '--show-only=json-v1'], capture_output=True, text=True,
                            check=True)
    tests = json.loads(listed.stdout)['tests']
    # Discovered tests run their program with one filter each.
    discovered = [t for t in tests if any(arg.startswith('--gtest_filter=') for arg in t.get('command', []))]
    twins = [t for t in discovered if t['name'].startswith('general_paths:')]
    failures = []
    for test in discovered:
        wanted = dict(EVERY_TEST)
        if test in twins:
            wanted.update(GENERAL_PATHS)
        env = environment(test)
        missing = {k: v for k, v in wanted.items() if env.get(k) != v}
        if missing:
            failures.append('%s: wants %s, has %s' % (test['name'], missing, env))
    for line in failures[:20]:
        print(line)
    print('%d discovered tests (%d general-path twins), %d without their environment' %
          (len(discovered), len(twins), len(failures)))
    # A tree whose tests were not found proves nothing.
    if not discovered or not twins:
        print('no discovered tests or no general-path twins listed')
        return 1
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
