#!/bin/sh
# Compares every shape's meshes at a commit with the working tree's: builds mesh_hash (Debug) at
# both and diffs their hashes over the movies given, by default the test movies and the
# conformance set's image, extra and avm2 suites. Exit code 0 when every hash is the same.
#   tools/mesh_compare.sh COMMIT [MOVIE-OR-FOLDER...]
# The commit is checked out in a temporary worktree (build/mesh_compare); a commit older than
# the tool gets the working tree's tools/meshhash.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: tools/mesh_compare.sh COMMIT [MOVIE-OR-FOLDER...]" >&2
    exit 1
fi
base=$1
shift
set_dir="$here/../shared/conformance/movies"
if [ $# -eq 0 ]; then
    set -- "$here/build/debug/tests/movies" "$set_dir/image" "$set_dir/extra" "$set_dir/avm2"
fi
build() {
    cmake -S "$1" -B "$1/build/debug" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRD_BENCH=OFF >/dev/null
    ninja -C "$1/build/debug" -j2 mesh_hash >/dev/null
}
old="$here/build/mesh_compare"
if [ ! -d "$old" ]; then
    git -C "$here" worktree add --detach "$old" "$base" >/dev/null
else
    git -C "$old" checkout -q --detach "$base"
fi
[ -d "$old/tools/meshhash" ] || cp -r "$here/tools/meshhash" "$old/tools/"
grep -q mesh_hash "$old/CMakeLists.txt" || cat >>"$old/CMakeLists.txt" <<'EOF'
add_executable(mesh_hash tools/meshhash/main.cpp)
target_include_directories(mesh_hash PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(mesh_hash PRIVATE ${RD_ALL_LIBRARIES})
EOF
build "$old"
build "$here"
"$old/build/debug/mesh_hash" "$@" >"$here/build/mesh_hash_before.txt"
"$here/build/debug/mesh_hash" "$@" >"$here/build/mesh_hash_after.txt"
echo "$(wc -l <"$here/build/mesh_hash_after.txt") shapes"
diff "$here/build/mesh_hash_before.txt" "$here/build/mesh_hash_after.txt" && echo "every mesh the same"
