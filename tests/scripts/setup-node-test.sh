#!/usr/bin/env bash
# scripts/setup.sh and Node.js: Debian's nodejs and npm come in only when no Node.js is on PATH.
# apt-get, dpkg-query and id are stubs on a PATH of their own: nothing is installed for real.
set -uo pipefail
setup=${1:?usage: setup-node-test.sh path/to/setup.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# A PATH holding only the stubs, grep, and (per case) a node and an npm that do nothing.
make_path() {
  local bin=$1
  mkdir -p "$bin"
  ln -s "$(command -v grep)" "$bin/grep"
  cat >"$bin/dpkg-query" <<'STUB'
#!/bin/bash
# Every package is installed except those named in $FAKE_MISSING.
for p in $FAKE_MISSING; do [[ ${!#} == "$p" ]] && exit 1; done
printf 'install ok installed'
STUB
  cat >"$bin/apt-get" <<'STUB'
#!/bin/bash
echo "$*" >>"$FAKE_APT_LOG"
STUB
  printf '#!/bin/bash\necho 0\n' >"$bin/id"
  chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/id"
}

# case NAME TOOLS MISSING EXPECTED_INSTALL
#   TOOLS: node and/or npm put on PATH; MISSING: packages dpkg-query calls absent;
#   EXPECTED_INSTALL: the packages apt-get install must get, or "" for no apt-get at all.
check() {
  local name=$1 tools=$2 missing=$3 expected=$4
  local bin=$work/$name/bin log=$work/$name/apt.log
  make_path "$bin"
  for tool in $tools; do printf '#!/bin/bash\nexit 0\n' >"$bin/$tool"; chmod +x "$bin/$tool"; done
  : >"$log"
  local out
  out=$(PATH=$bin FAKE_MISSING=$missing FAKE_APT_LOG=$log /bin/bash "$setup" 2>&1)
  local rc=$?
  local installed
  installed=$(sed -n 's/^install -y -qq --no-install-recommends //p' "$log")
  if [[ $rc -eq 0 && $installed == "$expected" && ( -n $expected || ! -s $log ) ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: rc=$rc installed='$installed' expected='$expected'"
    echo "apt-get calls:"; cat "$log"
    echo "$out"
  fi
}

check no-node-no-npm "" "nodejs npm" "nodejs npm"
check no-node-with-cmake-missing "" "cmake nodejs npm" "cmake nodejs npm"
check node-and-npm-on-path "node npm" "nodejs npm" ""
check node-without-npm-is-left-alone "node" "nodejs npm" ""
check debian-nodejs-already-installed "node npm" "" ""

# An existing Node.js without npm is said, not replaced.
bin=$work/warn/bin
make_path "$bin"
printf '#!/bin/bash\nexit 0\n' >"$bin/node"; chmod +x "$bin/node"
# The output is taken whole before the match: grep -q on a pipe may exit first and, under pipefail,
# the script's SIGPIPE would fail the case.
out=$(PATH=$bin FAKE_MISSING="" FAKE_APT_LOG=$work/warn.log /bin/bash "$setup" 2>&1)
if [[ $out == *"node is on PATH without npm"* ]]; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAIL warn: no word about the missing npm"
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
