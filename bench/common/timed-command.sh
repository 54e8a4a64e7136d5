# Sourced by the whole-command benchmark scripts. timed label command...: runs the command with
# its output discarded and prints the label, the wall seconds and the peak RSS in MB (GNU time);
# on failure prints the command's error output and returns 1. Uses the folder in $dir for its
# files and the label width in $timed_width (28 unless set).
timed() {
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$dir/time.txt" "$@" >/dev/null 2>"$dir/err.txt" || { cat "$dir/err.txt"; return 1; }
    awk -v label="$label" -v width="${timed_width:-28}" \
        '{ printf "%-*s %8.2f s %8.0f MB\n", width, label, $1, $2 / 1024 }' "$dir/time.txt"
}
