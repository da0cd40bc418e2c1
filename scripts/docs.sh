#!/usr/bin/env bash
# Rewrites the generated block of every page under docs/ from the program's
# own help (a test compares them), and with --pictures remakes each page's
# picture: the command's GeoTIFF quick-look on the demo scene, as a PNG.
# Usage: scripts/docs.sh [--pictures]   (uses build/bin, built by setup.sh)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin=${TLRX_BIN:-$top/build/bin}

# The block between "<!-- help:begin ARG -->" and "<!-- help:end -->" is
# `main_features_extraction --help ARG`; with no ARG, the overview before the
# first command's section.
help_block() {
  if [ -n "$1" ]; then
    "$bin/main_features_extraction" --help "$1"
  else
    # blank lines are kept only between text, none at the end
    "$bin/main_features_extraction" --help | sed '/^## main_/,$d' | awk 'NF { for (; n > 0; n--) print ""; print; next } { n++ }'
  fi
}

for page in "$top"/docs/*.md; do
  arg=$(sed -n 's/^<!-- help:begin \{0,1\}\([a-z_]*\) *-->$/\1/p' "$page")
  grep -q '^<!-- help:begin' "$page" || continue
  block=$(mktemp)
  help_block "$arg" >"$block"
  awk -v block="$block" '
    /^<!-- help:begin/ { print; while ((getline line < block) > 0) print line; skip = 1; next }
    /^<!-- help:end -->/ { skip = 0 }
    !skip { print }' "$page" >"$page.new"
  mv "$page.new" "$page"
  rm -f "$block"
done

if [ "${1:-}" = "--pictures" ]; then
  demo=$(mktemp -d)
  TLRX_DEMO_DIR=$demo "$top/scripts/demo.sh" >/dev/null
  # page, the quick-look that shows what the command makes, options: the date
  # classes 1 to 5 are their own grey levels, so they are spread to be seen.
  while read -r page tif options; do
    # shellcheck disable=SC2086
    gdal_translate -q -of PNG $options "$demo/$tif" "$top/docs/images/$page.png"
    rm -f "$top/docs/images/$page.png.aux.xml"
  done <<'PICTURES'
texture amp_tex.tif
ratio change_1_rto.tif
correlation p_coh.tif
coherence c_cc.tif
temporal mt_maxI.tif
min_and_max stack_max_date.tif -scale 0 5 0 250
PICTURES
  rm -rf "$demo"
fi
