#!/usr/bin/env bash
# Sets up the machine, builds the suite and runs its main job: a sample survey is generated
# (fixed seed, CSV and GDF2) and imported headless into demo projects with `tessaron --import-json`;
# with a display it then opens one of them in the Tessaron window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target tessaron survey-gen TessaronGmtWorker
build=${TESSARON_BUILD_DIR:-$root/build}
demo=${TESSARON_DEMO_DIR:-$root/demo}
bin=$build/bin

"$bin/tessaron" --version
rm -rf "$demo"
mkdir -p "$demo"
echo
echo "Generating a sample survey (seed 20261216, 36 lines x 400 stations) in $demo ..."
"$bin/survey-gen" -o "$demo" --seed 20261216 --lines 36 --stations 400 --components 3 --gates 30 \
  --format both --name survey -q --station-from-easting

status=0
for form in csv gdf2; do
  echo
  echo "== Importing the ${form^^} form"
  if ! "$bin/tessaron" --import-json "$demo/survey-$form.import.json"; then
    echo "The ${form^^} import failed." >&2
    status=1
  fi
done

echo
echo "Demo projects:"
for form in csv gdf2; do
  project="$demo/survey-archive-$form"
  if [[ -f $project/project.archive ]]; then
    blobs=$(find "$project" -maxdepth 1 -name '*.qirline' | wc -l)
    echo "  $project  ($blobs line files, index project.archive)"
  fi
done

# With a display, the job ends in the window on the demo project.
if [[ $status -eq 0 && -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} && -f $demo/survey-archive-csv/project.archive ]]; then
  echo
  echo "Opening $demo/survey-archive-csv in the Tessaron window (close it to finish) ..."
  "$bin/tessaron" "$demo/survey-archive-csv" || status=1
fi
exit $status
