#!/usr/bin/env python3
# The layer check against small trees with planted includes and declarations, judged by the layer
# table of docs/layout.md as it stands: every upward include (quoted, relative or angle) and every
# forward declaration of a type above is reported with its file, line and layers, downward and
# same-layer ones pass, and a folder past the limit fails.
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, '..', '..'))
CHECK = os.path.join(TOP, 'tools', 'check_layers.py')
TABLE = os.path.join(TOP, 'docs', 'layout.md')


def run_check(root, table=TABLE):
    done = subprocess.run([sys.executable, CHECK, '--root', root, '--table', table], capture_output=True,
                          text=True)
    return done.returncode, done.stdout.splitlines()


def plant(root, path, *lines):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w') as f:
        f.write('\n'.join(lines) + '\n')


class PlantedIncludes(unittest.TestCase):
    # (file, include, layer of the file, layer of the include): each is an upward include under the
    # table (render below text below the player, the machine below the class library below the
    # movie root, the rest of the tree).
    UPWARD = [
        ('as3/vm/interp/Planted.cpp', 'as3/movieroot/AS3MovieRoot.h', 'as3 machine', 'as3 root'),
        ('as3/vm/machine/Planted.cpp', 'as3/classes/display/DisplayClasses.h', 'as3 machine', 'as3 library'),
        ('as3/classes/toplevel/Planted.cpp', 'as3/classes/events/Event.h', 'as3 machine', 'as3 library'),
        ('as3/classes/display/Planted.cpp', 'as3/movieroot/AS3MovieRoot.h', 'as3 library', 'as3 root'),
        ('as3/classes/xml/Planted.h', 'as3/classes/MovieRootServices.h', 'as3 machine', 'as3 library'),
        ('kernel/Planted.h', 'rir/movie/MovieImpl.h', 'kernel', 'player'),
        ('platform/sys/Planted.h', 'kernel/Kernel.h', 'platform', 'kernel'),
        ('movie/engine/Planted.cpp', 'rir/string/ASString.h', 'movie', 'player'),
        ('rir/Planted.cpp', 'media/video/VideoState.h', 'player', 'media'),
        ('render/glyph/Planted.cpp', 'rir/font/FontManager.h', 'render', 'player'),
        ('render/context/tree/Planted.cpp', 'text/layout/DocView.h', 'render', 'text'),
        ('text/layout/Planted.cpp', 'rir/load/bind/MovieDefImpl.h', 'text', 'player'),
        ('as2/Planted.cpp', 'as3/vm/machine/VM.h', 'as2', 'as3 machine'),
        ('media/Planted.cpp', 'as3/classes/media/Video.h', 'media', 'as3 library'),
        ('as3/movieroot/Planted.cpp', 'app/game/GameApp.h', 'as3 root', 'engine'),
        ('net/Planted.cpp', 'tools/conformance/MoviePlayer.h', 'engine', 'tools'),
    ]
    # Includes the table allows: downward, within one layer, and headers of no layer.
    ALLOWED = [
        ('as3/movieroot/Allowed.cpp', 'as3/classes/display/DisplayClasses.h'),
        ('as3/movieroot/Allowed.cpp', 'as3/vm/machine/VM.h'),
        ('as3/classes/net/Allowed.cpp', 'as3/classes/toplevel/utils/ByteArray.h'),
        ('as3/classes/media/Allowed.cpp', 'media/video/VideoState.h'),
        ('as3/vm/amf/Allowed.cpp', 'as3/classes/xml/XML.h'),
        ('rir/Allowed.cpp', 'text/field/TextField.h'),
        ('rir/Allowed.cpp', 'render/font/Font.h'),
        ('text/Allowed.cpp', 'render/glyph/TextLayout.h'),
        ('app/Allowed.cpp', 'bridge/NativeOverrideManager.h'),
        ('bridge/Allowed.cpp', 'app/game/GameLog.h'),
        ('app/Allowed.cpp', 'as2/root/AS2Support.h'),
        ('bench/Allowed.cpp', 'platform/sys/Clock.h'),
        ('kernel/Allowed.cpp', 'zlib.h'),
        ('platform/Allowed.cpp', 'platform/gpu/shaders/Quad.glsl.h'),
    ]

    def test_each_upward_include_is_reported_where_it_is(self):
        for path, include, below, above in self.UPWARD:
            with self.subTest(path=path, include=include), tempfile.TemporaryDirectory() as root:
                plant(root, path, '// planted', '#include <cstdint>', '', f'#include "{include}"')
                code, out = run_check(root)
                self.assertEqual(out, [f'{path}:4: {below} includes "{include}" of {above}, above it'])
                self.assertEqual(code, 1)

    def test_downward_and_same_layer_includes_pass(self):
        with tempfile.TemporaryDirectory() as root:
            for i, (path, include) in enumerate(self.ALLOWED):
                plant(root, path.replace('Allowed', f'Allowed{i}'), f'#include "{include}"')
            code, out = run_check(root)
            self.assertEqual(out, [])
            self.assertEqual(code, 0)

    def test_one_upward_include_among_many_fails_the_tree(self):
        with tempfile.TemporaryDirectory() as root:
            for i, (path, include) in enumerate(self.ALLOWED):
                plant(root, path.replace('Allowed', f'Allowed{i}'), f'#include "{include}"')
            plant(root, 'as3/vm/interp/Interpreter.cpp', '#include "as3/vm/interp/Interpreter.h"',
                  '#  include "as3/classes/utils/Timer.h"')
            code, out = run_check(root)
            self.assertEqual(out, ['as3/vm/interp/Interpreter.cpp:2: as3 machine includes '
                                   '"as3/classes/utils/Timer.h" of as3 library, above it'])
            self.assertEqual(code, 1)

    def test_includes_are_found_as_the_compiler_finds_them(self):
        # (file, include line, what the check reports): a quoted name beside the file wins over the
        # same name from the top; angle names come from the top; a name that leaves the tree is no layer's.
        cases = [
            ('render/shape/Planted.cpp', '#include "../../rir/movie/MovieImpl.h"',
             'render/shape/Planted.cpp:1: render includes "../../rir/movie/MovieImpl.h" of player, above it'),
            ('render/shape/Planted.cpp', '#include <rir/movie/MovieImpl.h>',
             'render/shape/Planted.cpp:1: render includes "rir/movie/MovieImpl.h" of player, above it'),
            ('kernel/Planted.cpp', '#include "../../outside/rir/Thing.h"', None),
        ]
        for path, line, report in cases:
            with self.subTest(line=line), tempfile.TemporaryDirectory() as root:
                plant(root, path, line)
                plant(root, 'rir/movie/MovieImpl.h', '// planted')
                code, out = run_check(root)
                self.assertEqual(out, [report] if report else [])
                self.assertEqual(code, 1 if report else 0)

    def test_a_quoted_name_beside_the_file_is_that_file(self):
        # "text/Thing.h" beside render/shape/ is render's own file, not the text layer's.
        with tempfile.TemporaryDirectory() as root:
            plant(root, 'render/shape/text/Thing.h', '// planted')
            plant(root, 'render/shape/Planted.cpp', '#include "text/Thing.h"')
            plant(root, 'kernel/Planted.cpp', '#include "text/Thing.h"')
            code, out = run_check(root)
            self.assertEqual(out, ['kernel/Planted.cpp:1: kernel includes "text/Thing.h" of text, above it'])
            self.assertEqual(code, 1)

    def test_a_forward_declaration_of_a_type_above_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, 'rir/load/LoadProcess.h', 'namespace Rediduduv {', 'namespace RIr {',
                  'class LoadProcess : public Base {', '  struct Inner { int x; };', '};', '}', '}')
            plant(root, 'render/shape/Planted.h', 'namespace Rediduduv {', 'namespace RIr {', '',
                  'class LoadProcess;', 'struct Unknown;', '}', '', 'namespace Render {',
                  'class LoadProcess;  // another type of the same short name', '}', '}')
            plant(root, 'render/shape/Nested.h', 'namespace Rediduduv::RIr {', '// class LoadProcess;',
                  'struct LoadProcess::Inner;', 'template <class T> class LoadProcess;', '}')
            plant(root, 'as3/classes/Allowed.h', 'namespace Rediduduv { namespace RIr { class LoadProcess; } }')
            code, out = run_check(root)
            self.assertEqual(out, [
                'render/shape/Nested.h:4: render declares Rediduduv::RIr::LoadProcess of player, above it',
                'render/shape/Planted.h:4: render declares Rediduduv::RIr::LoadProcess of player, above it'])
            self.assertEqual(code, 1)

    def test_tests_and_build_folders_are_outside_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, 'tests/kernel/PlantedTest.cpp', '#include "app/game/GameApp.h"')
            plant(root, 'build/debug/generated/Planted.cpp', '#include "app/game/GameApp.h"')
            code, out = run_check(root)
            self.assertEqual((code, out), (0, []))

    def test_a_source_folder_outside_the_table_is_reported(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, 'newtop/Thing.cpp', '#include "kernel/Kernel.h"')
            code, out = run_check(root)
            self.assertEqual(out, ['newtop/Thing.cpp: in no layer of the table'])
            self.assertEqual(code, 1)


class FolderSize(unittest.TestCase):
    def fill(self, root, folder, count):
        for i in range(count):
            plant(root, f'{folder}/File{i}.{"h" if i % 2 else "cpp"}', '// planted')

    def test_thirty_five_files_pass_and_thirty_six_fail(self):
        with tempfile.TemporaryDirectory() as root:
            self.fill(root, 'render/tess', 35)
            self.fill(root, 'render/tess/stroke', 10)
            plant(root, 'render/tess/README.md', 'not a source file')
            self.assertEqual(run_check(root), (0, []))
            plant(root, 'render/tess/One.h', '// the thirty-sixth')
            code, out = run_check(root)
            self.assertEqual(out, ['render/tess/: 36 source files, more than 35; group them by concern'])
            self.assertEqual(code, 1)


class Table(unittest.TestCase):
    def write_table(self, folder, rows):
        path = os.path.join(folder, 'layout.md')
        with open(path, 'w') as f:
            f.write('<!-- layers: begin -->\nA source folder holds at most 35 source files.\n\n')
            f.write('| Layer | Paths | Sits on |\n|---|---|---|\n')
            f.write(''.join(rows))
            f.write('<!-- layers: end -->\n')
        return path

    def test_what_a_layer_reaches_is_transitive_and_a_named_file_outranks_its_folder(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as docs:
            table = self.write_table(docs, ['| low | `low/` | |\n', '| mid | `mid/` | low |\n',
                                            '| high | `high/` `mid/Top.h` | mid |\n'])
            plant(root, 'high/A.cpp', '#include "low/L.h"')
            plant(root, 'mid/M.cpp', '#include "mid/Top.h"')
            plant(root, 'mid/Top.h', '#include "mid/M.h"')
            code, out = run_check(root, table)
            self.assertEqual(out, ['mid/M.cpp:1: mid includes "mid/Top.h" of high, above it'])
            self.assertEqual(code, 1)

    def test_a_table_naming_an_unknown_lower_layer_is_refused(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as docs:
            table = self.write_table(docs, ['| mid | `mid/` | low |\n', '| low | `low/` | |\n'])
            code, out = run_check(root, table)
            self.assertEqual(code, 2)

    def test_a_page_without_the_table_is_refused(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as docs:
            path = os.path.join(docs, 'layout.md')
            with open(path, 'w') as f:
                f.write('# Source tree\n')
            code, out = run_check(root, path)
            self.assertEqual(code, 2)


if __name__ == '__main__':
    unittest.main()
