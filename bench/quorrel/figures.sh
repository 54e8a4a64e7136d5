#!/usr/bin/env bash
# Quorrel's parse figures on a generated survey: the header-only preview, the CSV and the DAT
# with its DFN, each in its own process so peak memory is its own. When python has pandas,
# pandas.read_csv on the same files (the DAT with sep=r"\s+") is timed beside them, and
# pandas.DataFrame.to_csv beside the CSV export.
#   bench/quorrel/figures.sh [build folder] [size, default 1G]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
size=${2:-1G}
dir=${TESSARON_FIGURES_DIR:-/tmp/tessaron-figures}/quorrel-$size
mkdir -p "$dir"
python=${TESSARON_FIGURES_PYTHON:-python3}
"$python" -c 'import pandas' 2>/dev/null || [ ! -x /usr/bin/python3 ] || python=/usr/bin/python3

for filter in HeaderPreviewCsv ParseCsv ParseDatWithDfn ExportCsv; do
    TESSARON_QUORREL_BENCH_DIR="$dir" TESSARON_QUORREL_BENCH_BYTES="$size" \
        "$build/bench/quorrel/bench_quorrel" --benchmark_filter="$filter" | grep -E '^BM_'
done

if "$python" -c 'import pandas' 2>/dev/null; then
    for file in "$dir"/*.csv "$dir"/*.dat; do
        "$python" - "$file" <<'PY'
import os, sys, time, resource
import pandas
path = sys.argv[1]
options = {"sep": r"\s+", "header": None} if path.endswith(".dat") else {}
start = time.perf_counter()
frame = pandas.read_csv(path, **options)
seconds = time.perf_counter() - start
mb = os.path.getsize(path) / 1e6
print(f"pandas.read_csv {os.path.basename(path)} {mb:.0f} MB: {seconds:.2f} s, {mb / seconds:.0f} MB/s, "
      f"peak RSS {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB")
PY
    done
    # The export beside pandas.DataFrame.to_csv of the same table (read untimed, all as text).
    "$python" - "$dir"/*.csv <<'PY'
import os, sys, time
import pandas
path = sys.argv[1]
frame = pandas.read_csv(path, dtype=str, keep_default_na=False)
out = path + ".pandas.csv"
start = time.perf_counter()
frame.to_csv(out, index=False)
seconds = time.perf_counter() - start
mb = os.path.getsize(out) / 1e6
os.remove(out)
print(f"pandas.DataFrame.to_csv {os.path.basename(path)} {mb:.0f} MB: {seconds:.2f} s, {mb / seconds:.0f} MB/s")
PY
else
    echo "pandas not available: no comparison figures"
fi
