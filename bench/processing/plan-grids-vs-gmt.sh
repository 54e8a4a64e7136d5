#!/usr/bin/env bash
# --export-plan-grids on a generated survey of N lines x 2,000 stations against GMT's own command
# line making the same masked grid from the same points in the same run: `gmt blockmean`, `gmt
# surface`, `gmt grdmask` (the search radius around the samples) and `gmt grdmath`. Wall time and
# peak RSS of each (GNU time), then 8 channels on 8 worker threads against one.
#   bench/processing/plan-grids-vs-gmt.sh [build folder] [lines] [cell] [radius]
# Surveys are kept in TESSARON_FIGURES_DIR between runs.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
lines=${2:-300}
cell=${3:-50}
radius=${4:-250}
stations=${TESSARON_FIGURES_STATIONS:-2000}
dir=${TESSARON_FIGURES_DIR:-/tmp/tessaron-figures}/plan-grids
mkdir -p "$dir"
tessaron="$build/bin/tessaron"
. "$(dirname "$0")/../common/timed-command.sh"
timed_width=34
survey="$dir/survey-$lines-$stations"
project="$survey/survey-archive-csv"
if [ ! -f "$project/project.archive" ] || [ ! -f "$survey/points.xyz" ]; then
    rm -rf "$survey"
    "$build/bin/survey-gen" -o "$survey" --lines "$lines" --stations "$stations" --components 1 --format csv -q
    (cd "$survey" && "$tessaron" --import-json survey-csv.import.json >/dev/null)
    # The same samples for GMT: easting, northing and the fifth Z gate (Z_CH05 in the project).
    awk -F, 'NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
             { print $(col["Easting"]), $(col["Northing"]), $(col["EMZ_5"]) }' "$survey/survey.csv" >"$survey/points.xyz"
    rm -f "$survey/survey.csv"
fi
out="$dir/out"
config() {  # channels... : the export configuration on stdout
    local list
    list=$(printf '"%s",' "$@")
    printf '{"schema":"tessaron.export-plan-grids.v1","base_output":"%s/plan.grd","format":"GRD","worker_threads":8,"cell_size":%s,"search_radius":%s,"selected_channels":[%s]}\n' \
        "$out" "$cell" "$radius" "${list%,}"
}
echo "== $lines x $stations stations, cell $cell, radius $radius: load $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
rm -rf "$out" && mkdir -p "$out"
config Z_CH05 >"$dir/one.json"
timed "--export-plan-grids, 1 channel" "$tessaron" --export-plan-grids "$dir/one.json" "$project"
region=$(sed -n 's/.*\] region=\(.*\)/\1/p' "$out"/plan_grid_log_*.log | head -1 | awk -F, -v c="$cell" '
    function fl(v) { return (v >= 0 || v == int(v)) ? int(v) : int(v) - 1 }
    function cl(v) { return -fl(-v) }
    { printf "%.6f/%.6f/%.6f/%.6f", fl($1 / c) * c, cl($2 / c) * c, fl($3 / c) * c, cl($4 / c) * c }')
gmtrun() {
    cd "$out"
    gmt blockmean "$survey/points.xyz" -R"$region" -I"$cell" -r >blocked.xyz
    gmt surface blocked.xyz -R"$region" -I"$cell" -r -T0 -Gsurface.nc
    gmt grdmask "$survey/points.xyz" -R"$region" -I"$cell" -r -S"$radius" -NNaN/1/1 -Gmask.nc
    gmt grdmath surface.nc mask.nc MUL = masked.nc
}
export -f gmtrun
export out survey region cell radius
timed "gmt blockmean+surface+grdmask+grdmath" bash -c gmtrun
rm -rf "$out" && mkdir -p "$out"
config Z_CH03 Z_CH05 Z_CH07 Z_CH09 Z_CH11 Z_CH13 Z_CH15 Z_CH17 >"$dir/eight.json"
timed "--export-plan-grids, 8 channels" "$tessaron" --export-plan-grids "$dir/eight.json" "$project"
grep -h "footprint prepared\|elapsed_ms" "$out"/plan_grid_log_*.log | sed 's/^\[[^]]*\] /   /'
rm -rf "$out"
