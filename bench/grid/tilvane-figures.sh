#!/usr/bin/env bash
# Tilvane on a generated 10,000^2 float GeoTIFF (5 % nulls): seconds from the program's start to
# its first painted grid view, offscreen. Run by hand, not by ctest.
#   bench/grid/tilvane-figures.sh [build folder] [side, default 10000] [runs, default 3]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
side=${2:-10000}
runs=${3:-3}
dir=${TESSARON_FIGURES_DIR:-/tmp/tessaron-figures}/tilvane-$side
mkdir -p "$dir"
tif="$dir/grid$side.tif"

if [ ! -s "$tif" ]; then
    # Raw float32 rows (ENVI header), every 20th value the null, then a plain GeoTIFF.
    python3 - "$dir/grid$side.raw" "$side" <<'PY'
import array, math, sys
path, n = sys.argv[1], int(sys.argv[2])
sx = [math.sin(c * 0.01) for c in range(n)]
with open(path, "wb") as out:
    for r in range(n):
        cy = 200.0 * math.cos(r * 0.013)
        row = array.array("f", (50000.0 + cy * s for s in sx))
        first = (7 - r * n) % 20
        for c in range(first, n, 20):
            row[c] = -99999.0
        row.tofile(out)
PY
    printf 'ENVI\nsamples = %d\nlines = %d\nbands = 1\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n' \
        "$side" "$side" >"$dir/grid$side.hdr"
    gdal_translate -q -of GTiff -a_nodata -99999 -a_srs EPSG:32755 \
        -a_ullr 500000 $((7000000 + side * 25)) $((500000 + side * 25)) 7000000 \
        "$dir/grid$side.raw" "$tif"
    rm -f "$dir/grid$side.raw" "$dir/grid$side.hdr" "$dir/grid$side.raw.aux.xml"
fi

# A settings folder of its own, so the stored start folder and records of a user stay out. Each
# run opens the grid first without its histogram sidecar, then again with the one the first wrote.
home="$dir/home"
for run in $(seq "$runs"); do
  rm -f "$dir/grid$side.hst"
  for open in first-open reopen; do
    rm -rf "$home" && mkdir -p "$home"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="tessaron.tilvane.view.info=true" \
        python3 - "$build/bin/tilvane" "$tif" "$open" <<'PY'
import subprocess, sys, time
start = time.perf_counter()
proc = subprocess.Popen([sys.argv[1], sys.argv[2]], stderr=subprocess.PIPE, text=True)
seconds = None
try:
    for line in proc.stderr:
        if "first grid view painted" in line:
            seconds = time.perf_counter() - start
            break
        if time.perf_counter() - start > 120:
            break
finally:
    proc.kill()
    proc.wait()
label = f"tilvane, {sys.argv[3]}: first painted view"
print(f"{label}: {seconds:.2f} s" if seconds is not None else f"{label}: none")
PY
  done
done
