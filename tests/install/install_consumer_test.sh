#!/usr/bin/env bash
# Installs the build into a fresh prefix, then builds a separate consumer
# project against it twice: through find_package and through pkg-config.
# Usage: install_consumer_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1 source=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

# The library carries its SONAME and version; the tool and its manual are there.
lib=$(find "$prefix" -name 'libVemoClient.so.*.*.*' | head -n 1)
[[ -n $lib ]] || { echo "no versioned libVemoClient.so.X.Y.Z installed" >&2; exit 1; }
soname=$(objdump -p "$lib" | awk '/SONAME/{print $2}')
[[ $soname == libVemoClient.so.1 ]] || { echo "SONAME is '$soname'" >&2; exit 1; }
for f in include/vemo_client.h include/vemo_record.h bin/vemo-service share/man/man1/vemo-service.1; do
  [[ -e $prefix/$f ]] || { echo "missing $f" >&2; exit 1; }
done
[[ -n $(find "$prefix" -path '*/vemoclient/libIPC.so') ]] || { echo "no stand-in transport" >&2; exit 1; }
"$prefix/bin/vemo-service" --version

libdir=$(dirname "$lib")
cmake -S "$source/tests/install/consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; exit 1; }
cmake --build "$work/cmake-build" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log" >&2; exit 1; }
LD_LIBRARY_PATH=$libdir "$work/cmake-build/consumer"
# The component test the consumer registered with vemo_add_component_test.
# Chosen by its label, with its timeout and working folder as given.
ctest --test-dir "$work/cmake-build" --show-only=json-v1 >"$work/ctest.json"
python3 - "$work/ctest.json" "$work/cmake-build/run" <<'CHECK'
import json, sys
test = next(t for t in json.load(open(sys.argv[1]))["tests"] if t["name"] == "consumer.component")
properties = {p["name"]: p["value"] for p in test["properties"]}
assert properties["TIMEOUT"] == 120, properties
assert properties["LABELS"] == ["component", "scripted"], properties
assert properties["WORKING_DIRECTORY"] == sys.argv[2], properties
CHECK
ctest --test-dir "$work/cmake-build" -L '^scripted$' --output-on-failure >"$work/ctest.log" 2>&1 ||
  { cat "$work/ctest.log" >&2; exit 1; }
grep -q '1 tests passed\|100% tests passed' "$work/ctest.log" || { cat "$work/ctest.log" >&2; exit 1; }
grep -q 'tests="6" failures="0"' "$work/cmake-build/consumer.component.junit.xml" ||
  { echo "no JUnit report of the component test" >&2; exit 1; }
[[ -n $(find "$prefix" -name vemo-service-trace.schema.json) ]] || { echo "no trace schema installed" >&2; exit 1; }
[[ -n $(find "$prefix" -path '*/doc/VemoClient/LICENSE') ]] || { echo "no licence installed" >&2; exit 1; }

export PKG_CONFIG_PATH=$libdir/pkgconfig
pkg-config --validate vemoclient || { echo "the installed vemoclient.pc does not validate" >&2; exit 1; }
# shellcheck disable=SC2046
"$cc" "$source/tests/install/consumer/consumer.c" $(pkg-config --cflags --libs vemoclient) \
  -Wl,-rpath,"$libdir" -o "$work/pc-consumer"
"$work/pc-consumer"

# The installed tool finds its transport and library beside itself: the
# sample, built without a run path, passes its script.
"$cc" "$source/examples/sample_component.c" $(pkg-config --cflags --libs vemoclient) -pthread -o "$work/sample"
"$prefix/bin/vemo-service" test "$source/examples/tests/sample.toml" -- "$work/sample" 2>/dev/null | tail -n 1
