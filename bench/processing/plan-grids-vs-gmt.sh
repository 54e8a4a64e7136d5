#!/usr/bin/env bash
# --export-plan-grids on a generated survey of N lines x 2,000 stations against GMT's own command
# line making the same masked grid from the same valid points in the same run: `gmt surface`,
# `gmt grdmask` (the search radius around the samples) and `gmt grdmath`, on the worker's
# registration (grid nodes at the cell centres: gridline registration on the region shrunk by
# half a cell) and, as the worker does, without a block mean. One channel without nulls (Z_CH05)
# and one with a few (MagTMI, which masks with its own footprint). Wall time and peak RSS of each
# (GNU time), then 8 channels on 8 worker threads.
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
if [ ! -f "$project/project.archive" ] || [ ! -f "$survey/points-MagTMI.xyz" ]; then
    rm -rf "$survey"
    "$build/bin/survey-gen" -o "$survey" --lines "$lines" --stations "$stations" --components 1 --format csv -q
    (cd "$survey" && "$tessaron" --import-json survey-csv.import.json >/dev/null)
    # The same valid samples for GMT: easting, northing and the fifth Z gate (Z_CH05 in the
    # project), and the magnetic field without its nulls.
    awk -F, -v z="$survey/points-Z_CH05.xyz" -v m="$survey/points-MagTMI.xyz" '
        NR == 1 { for (i = 1; i <= NF; ++i) col[$i] = i; next }
        { print $(col["Easting"]), $(col["Northing"]), $(col["EMZ_5"]) >z
          if ($(col["MagTMI"]) + 0 != -99999) print $(col["Easting"]), $(col["Northing"]), $(col["MagTMI"]) >m }' \
        "$survey/survey.csv"
    rm -f "$survey/survey.csv"
fi
out="$dir/out"
config() {  # channels... : the export configuration on stdout
    local list
    list=$(printf '"%s",' "$@")
    printf '{"schema":"tessaron.export-plan-grids.v1","base_output":"%s/plan.grd","format":"GRD","worker_threads":8,"cell_size":%s,"search_radius":%s,"selected_channels":[%s]}\n' \
        "$out" "$cell" "$radius" "${list%,}"
}
echo "== $lines x $stations stations, cell $cell, radius $radius: $(nproc) cores"
gmtrun() {
    cd "$out"
    gmt surface "$points" -R"$region" -I"$cell" -rg -T0 -Gsurface.nc
    gmt grdmask "$points" -R"$region" -I"$cell" -rg -S"$radius" -NNaN/1/1 -Gmask.nc
    gmt grdmath surface.nc mask.nc MUL = masked.nc
}
export -f gmtrun
for channel in Z_CH05 MagTMI; do
    echo "-- $channel ($(wc -l <"$survey/points-$channel.xyz") valid samples), load $(cut -d' ' -f1-3 /proc/loadavg)"
    rm -rf "$out" && mkdir -p "$out"
    config "$channel" >"$dir/one.json"
    timed "--export-plan-grids, 1 channel" "$tessaron" --export-plan-grids "$dir/one.json" "$project"
    grep -h "footprint prepared\|elapsed_ms" "$out"/plan_grid_log_*.log | sed 's/^\[[^]]*\] /   /'
    # The worker's nodes: the cell centres of the run's region, whose edges are whole cells.
    region=$(sed -n 's/.*\] region=\(.*\)/\1/p;T;q' "$out"/plan_grid_log_*.log | awk -F, -v c="$cell" '
        function fl(v) { return (v >= 0 || v == int(v)) ? int(v) : int(v) - 1 }
        function cl(v) { return -fl(-v) }
        { printf "%.6f/%.6f/%.6f/%.6f", fl($1 / c) * c + c / 2, cl($2 / c) * c - c / 2, fl($3 / c) * c + c / 2, cl($4 / c) * c - c / 2 }')
    points="$survey/points-$channel.xyz"
    export out points region cell radius
    timed "gmt surface+grdmask+grdmath" bash -c gmtrun
done
rm -rf "$out" && mkdir -p "$out"
config Z_CH03 Z_CH05 Z_CH07 Z_CH09 Z_CH11 Z_CH13 Z_CH15 Z_CH17 >"$dir/eight.json"
timed "--export-plan-grids, 8 channels" "$tessaron" --export-plan-grids "$dir/eight.json" "$project"
grep -h "footprint prepared\|elapsed_ms" "$out"/plan_grid_log_*.log | sed 's/^\[[^]]*\] /   /'
rm -rf "$out"
