#!/usr/bin/env bash
# Whole headless commands on generated surveys of N lines x 2,000 stations: --export-gdf against copying
# the same output bytes, --calculate-fields against `cp -r` of the project (bare, and with the copy's
# files synced as the command syncs its own), --export-flight-path;
# wall time and peak RSS of each (GNU time), so the growth with the survey and the memory bound
# show side by side. Surveys are kept in TESSARON_FIGURES_DIR between runs.
#   bench/app/headless-commands.sh [build folder] [lines...]
# 300 lines make a CSV of about 1 GB and a project of about 0.45 GB; TESSARON_FIGURES_STATIONS
# changes the stations per line.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(135 670 1340 2680)
stations=${TESSARON_FIGURES_STATIONS:-2000}
dir=${TESSARON_FIGURES_DIR:-/tmp/tessaron-figures}/headless
mkdir -p "$dir"
tessaron="$build/bin/tessaron"
. "$(dirname "$0")/../common/timed-command.sh"
cat > "$dir/ops.json" <<'JSON'
{"schema":"tessaron.calculate_fields.v1","operations":[
 {"target_field":"plus10","mode":"basic","source_a":"TxHeight","operator":"add","rhs":{"type":"constant","value":10}}]}
JSON
for lines in "${sizes[@]}"; do
    survey="$dir/survey-$lines-$stations"
    project="$survey/survey-archive-csv"
    if [ ! -f "$project/project.archive" ]; then
        rm -rf "$survey"
        "$build/bin/survey-gen" -o "$survey" --lines "$lines" --stations "$stations" --format csv -q
        (cd "$survey" && "$tessaron" --import-json survey-csv.import.json >/dev/null)
        rm -f "$survey/survey.csv"
    fi
    echo "== $lines x $stations stations: project $(du -sh "$project" | cut -f1), load $(cut -d' ' -f1-3 /proc/loadavg)"
    out="$dir/out-$lines-$stations"
    rm -rf "$out" && mkdir -p "$out"
    timed "--export-gdf" "$tessaron" "$project" --export-gdf "$out/survey.dat"
    echo "   DAT $(du -h "$out/survey.dat" | cut -f1)"
    timed "cp of the DAT" cp "$out/survey.dat" "$out/copy.dat"
    rm -f "$out/copy.dat" "$out/survey.dat"
    timed "--calculate-fields" "$tessaron" "$project" --calculate-fields "$dir/ops.json" --calculate-output "$out/calc"
    rm -rf "$out/calc"
    timed "cp -r of the project" cp -r "$project" "$out/copy"
    rm -rf "$out/copy"
    # The command syncs the files it writes; so does this copy (its own files, not the system's).
    timed "cp -r + sync of its files" sh -c 'cp -r "$1" "$2" && sync -d "$2"/* "$2"' sh "$project" "$out/copy"
    rm -rf "$out/copy"
    timed "--export-flight-path" "$tessaron" "$project" --export-flight-path "$out/paths.gpkg" --crs EPSG:28352
    rm -rf "$out"
done
