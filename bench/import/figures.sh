#!/usr/bin/env bash
# Import and project-read figures on generated surveys of 0.25, 0.5, 1 and 2 GB: CSV and GDF2
# into an archive on one thread and on all cores, then the full read of an imported survey of
# about 2 GB. Surveys are kept in TESSARON_FIGURES_DIR between runs. When python has pandas,
# the time pandas.read_csv takes for the same CSV files is printed beside them.
#   bench/import/figures.sh [build folder] [sizes...]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(256M 512M 1G 2G)
dir=${TESSARON_FIGURES_DIR:-/tmp/tessaron-figures}
mkdir -p "$dir"
# The system's python has Debian's pandas; another python3 earlier on the path may not.
python=${TESSARON_FIGURES_PYTHON:-python3}
"$python" -c 'import pandas' 2>/dev/null || [ ! -x /usr/bin/python3 ] || python=/usr/bin/python3

show() {
    awk '/^BM_/ { out = $1; for (i = 2; i <= NF; ++i) if ($i ~ /^(bytes_per_second|cpu_s_per_gb|peak_rss_mb|flush_ms)=/) out = out " " $i; print out }'
}

for size in "${sizes[@]}"; do
    echo "== CSV $size"
    TESSARON_IMPORT_BENCH_DIR="$dir/csv-$size" TESSARON_IMPORT_BENCH_BYTES="$size" \
        "$build/bench/import/bench_import" --benchmark_filter='BM_TextImportToArchive/(1|0)/' | show
    if "$python" -c 'import pandas' 2>/dev/null; then
        csvs=("$dir/csv-$size"/*.csv)
        csv=${csvs[0]}
        "$python" - "$csv" <<'EOF'
import os, sys, time, resource
import pandas
path = sys.argv[1]
start = time.perf_counter()
frame = pandas.read_csv(path)
seconds = time.perf_counter() - start
mb = os.path.getsize(path) / 1e6
print(f"pandas.read_csv {mb:.0f} MB: {seconds:.2f} s, {mb / seconds:.0f} MB/s, "
      f"peak RSS {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")
EOF
    fi
    echo "== GDF2 $size"
    TESSARON_GDF2_BENCH_DIR="$dir/gdf2-$size" TESSARON_IMPORT_BENCH_BYTES="$size" \
        "$build/bench/import/gdf2/bench_import_gdf2" --benchmark_filter='BM_Gdf2ImportToArchive/(1|0)/' | show
done

# About 2 GB of CSV: 470 lines of 2,000 stations.
echo "== Line files into core::Line"
TESSARON_BENCH_DIR="$dir/read" TESSARON_BENCH_SURVEY_LINES=${TESSARON_FIGURES_READ_LINES:-470} \
    "$build/bench/core/archive/bench_core_archive_survey" | grep -E '^BM_'
