#!/usr/bin/env bash
# The Snakemake workflow of workflows/ over simulated scenes: every result is
# written and readable, a rerun redoes nothing, a deleted result is redone
# alone, a failing scene fails only the jobs that read it and is redone alone
# once mended; the GNU parallel one-liner of the README gives the workflow's
# textures byte for byte.
# Usage: test_workflow.sh BUILD_BIN_DIR SOURCE_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in snakemake parallel gdalinfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tlrx_workflow.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
export TELLURIX_INIT_DIR=$bin/../etc/tellurix

fail() { echo "FAIL: $*" >&2; [ -f sm.log ] && tail -n 40 sm.log >&2; exit 1; }
copy_raster() { for e in "" .sml .hdr; do cp "$1$e" "$2$e"; done; }
sm() { snakemake -s "$src/workflows/Snakefile" --profile "$src/workflows/profiles/local" --cores 2 \
         --configfile config.yaml >sm.log 2>&1; }
# "rule=count" of each job Snakemake ran, from its job stats, sorted.
jobs_run() { sed -n '/^Job stats:/,/^total/p' sm.log | awk 'NR > 3 && $1 != "total" { print $1 "=" $2 }' | sort | xargs; }
# Modification time of every result file (run folders and logs left out).
mtimes() { find out -type f ! -path 'out/runs/*' ! -path 'out/logs/*' -printf '%p %T@\n' | sort; }
# True when every result outside the result folders given kept its time since the snapshot $before.
kept_except() {
  local d skip=()
  for d in "$@"; do skip+=(-e "out/$d/"); done
  [ "$(mtimes | grep -v "${skip[@]}")" = "$(grep -v "${skip[@]}" <<<"$before")" ]
}
# The result rasters expected for the intensity scenes given: ratio k is scene k over scene k+1.
expected() {
  local k
  for ((k = 0; k < $# - 1; k++)); do echo "out/ratio/stack_${k}_rto"; done
  printf 'out/min_and_max/stack_%s\n' min max min_date max_date
  printf 'out/temporal/stack_%s\n' mea std dateMax
  for k in "$@"; do echo "out/texture/$k/${k}_tex"; done
  printf 'out/coherence/%s\n' 1__2/1__2_cc 2__3/2__3_cc
}
check_results() {
  local r
  for r in $(expected "$@"); do
    [ -s "$r" ] && [ -s "$r.sml" ] && [ -s "$r.hdr" ] || fail "missing result $r or a header"
  done
}
# The stack's results against direct formulas over the scenes given: ratio k is 10 log10 of scene k
# over scene k + 1; min, max and the temporal mean are taken pixel by pixel.
check_stack() {
  python3 - "$@" <<'EOF' || fail "a stack result differs from its formula over scenes $*"
import math, sys
from array import array
def floats(path):
    a = array("f"); a.frombytes(open(path, "rb").read()); return a
def check(name, formula, tolerance):
    result, pixels = floats(name), list(zip(*scenes))
    worst = max(abs(r - formula(p)) for r, p in zip(result, pixels))
    assert len(result) == len(pixels) and worst <= tolerance, (name, worst)
scenes = [floats(f"scenes/int_{s}") for s in sys.argv[1:]]
for k in range(len(scenes) - 1):
    check(f"out/ratio/stack_{k}_rto", lambda p: 10 * math.log10(p[k] / p[k + 1]), 1e-4)
check("out/min_and_max/stack_min", min, 0)
check("out/min_and_max/stack_max", max, 0)
check("out/temporal/stack_mea", lambda p: sum(p) / len(p), 1e-5)
EOF
}

# Mean coherence of a pair away from the border (-9999), against the simulated truth.
check_coherence() {
  python3 - "$@" <<'EOF' || fail "coherence of pair $1 is not near $2"
import sys
from array import array
pair, truth = sys.argv[1], float(sys.argv[2])
cells = array("f"); cells.frombytes(open(f"out/coherence/{pair}/{pair}_cc", "rb").read())
valid = [c for c in cells if c != -9999]
assert len(valid) > 0.9 * len(cells) and abs(sum(valid) / len(valid) - truth) < 0.02, sum(valid) / len(valid)
EOF
}

echo "== simulating 6 dated intensity scenes of 60 x 50 and 3 SLC scenes of 128 x 128"
mkdir sim scenes
"$bin/tlrx_simulate" series --out sim/s --lines 60 --pixels 50 --count 6 --seed 7 >/dev/null
# One seed, two slave shifts: scenes 2 and 3 are slaves of scene 1 at coherence 0.8 and share
# their speckle, so their own coherence is 1.
"$bin/tlrx_simulate" slc --out sim/a --lines 128 --pixels 128 --shift 0.3,-0.2 --coherence 0.8 --seed 3 \
  --command-file coherence.xml >/dev/null
"$bin/tlrx_simulate" slc --out sim/b --lines 128 --pixels 128 --shift 0.6,-0.5 --coherence 0.8 --seed 3 >/dev/null
for k in 1 2 3 4; do copy_raster "sim/s_0$k" "scenes/int_0$k"; done
copy_raster sim/a_1 scenes/slc_1 && copy_raster sim/a_2 scenes/slc_2 && copy_raster sim/b_2 scenes/slc_3
cat >config.yaml <<EOF
scenes: $tmp/scenes
intensity: "int_{scene}"
slc: "slc_{scene}"
out: out
program: $bin/..
init_dir: $TELLURIX_INIT_DIR
texture_window: [7, 7]
temporal: {mean: true, std: true, date_max: true, interp_type: bilinear_interpolation}
coherence_template: $tmp/coherence.xml
EOF

echo "== first run: every result, read back"
sm || fail "the first run failed"
[ "$(jobs_run)" = "all=1 coherence=2 min_and_max=1 ratio=1 temporal=1 texture=4" ] || fail "jobs run: $(jobs_run)"
check_results 01 02 03 04
check_stack 01 02 03 04
for r in ratio/stack_0_rto min_and_max/stack_max_date temporal/stack_mea texture/01/01_tex; do
  gdalinfo "out/$r" 2>/dev/null | grep -q '^Size is 50, 60' || fail "GDAL does not read $r as 50 x 60"
done
gdalinfo out/coherence/1__2/1__2_cc 2>/dev/null | grep -q '^Size is 128, 128' || fail "GDAL does not read the coherence"
check_coherence 1__2 0.8
check_coherence 2__3 1.0
for d in out/runs/*/*; do   # each job ran in a folder of its own, which a success leaves clean
  [ -f "$d/Process.log" ] && [ ! -e "$d/Process.working" ] || fail "run folder $d"
done
[ "$(ls -d out/runs/*/* | wc -l)" = 9 ] || fail "not one run folder per job"

echo "== the GNU parallel one-liner gives the same textures"
find "$PWD/scenes" -name 'int_*' ! -name '*.*' | parallel 'd=$PWD/by_hand/{/}; mkdir -p $d && printf "%s\n" texture {} $d/{/}_tex 0 7 7 x NotOK 0 >$d/args.txt && printf "0\nparallel\n" >$d/Process.working && TELLURIX_WORKING_DIR=$d TELLURIX_BATCH_DIR=$d TELLURIX_THREADS=1 OMP_WAIT_POLICY=passive '"$bin"'/main_features_extraction "main_texture#$d/args.txt" >/dev/null 2>&1 || { cat $d/Process.working_error; exit 1; }'
for k in 01 02 03 04; do
  cmp -s "by_hand/int_$k/int_${k}_tex" "out/texture/$k/${k}_tex" || fail "texture of scene $k differs from a run by hand"
done

echo "== second run: nothing to do"
before=$(mtimes)
sm || fail "the second run failed"
grep -q 'Nothing to be done' sm.log || fail "the second run did something"
[ "$(mtimes)" = "$before" ] || fail "the second run touched a result"

echo "== a deleted texture is redone alone"
rm out/texture/03/03_tex
sm || fail "the rerun after a deletion failed"
[ "$(jobs_run)" = "all=1 texture=1" ] || fail "jobs run after a deletion: $(jobs_run)"
[ -s out/texture/03/03_tex ] || fail "the deleted texture was not redone"
kept_except texture/03 || fail "another result was redone"

echo "== a truncated new scene fails only the jobs that read it"
before=$(mtimes)
copy_raster sim/s_05 scenes/int_05 && copy_raster sim/s_06 scenes/int_06
truncate -s 5000 scenes/int_06
if sm; then fail "a run over a truncated scene succeeded"; fi
[ -s out/texture/05/05_tex ] || fail "the good new scene's texture was not made"
left=$(find out/texture/06 out/ratio out/min_and_max out/temporal -type f 2>/dev/null || true)
[ -z "$left" ] || fail "the failed jobs left $left"
grep -q '\[EC :261125\]' out/logs/texture/06.log || fail "the failed job's log lacks the numbered error"
grep -q 'exit status 5' out/logs/texture/06.log || fail "the failed job's log lacks the exit status"
[[ $(<out/logs/texture/06.log) == *"$(<out/runs/texture/06/Process.working_error)"* ]] ||
  fail "the failed job's log lacks its error file"
kept_except texture/05 texture/06 ratio min_and_max temporal || fail "a job that reads no new scene was redone"

echo "== the mended scene: only the failed jobs are redone"
before=$(mtimes)
copy_raster sim/s_06 scenes/int_06
sm || fail "the run over the mended scene failed"
[ "$(jobs_run)" = "all=1 min_and_max=1 ratio=1 temporal=1 texture=1" ] || fail "jobs run once mended: $(jobs_run)"
check_results 01 02 03 04 05 06
check_stack 01 02 03 04 05 06
[ ! -e out/runs/texture/06/Process.working_error ] || fail "a success kept the error file of the failure before"
kept_except texture/06 ratio min_and_max temporal || fail "a result that had not failed was redone"
echo "PASS"
