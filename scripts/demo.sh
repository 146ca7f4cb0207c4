#!/usr/bin/env bash
# Serves the demo installation in demo-home/ on http://127.0.0.1:8082/ until
# Ctrl-C.
#
# The first run writes the installation with build/make_demo (a Halvend
# mail server directory with three accounts and their mail, and a Korvex
# home bound to 127.0.0.1); later runs keep it as it is, so what you changed
# in the demo stays. Delete demo-home/ to start afresh. The default
# resources (cgibin/) are copied into the home's CgiBin directory when that
# directory is missing or empty.
#
# Environment: KORVEX_BUILD_DIR (default: build) names the build directory
# that holds korvex and make_demo.
set -euo pipefail
cd "$(dirname "$0")/.."
home="$PWD/demo-home"
build="${KORVEX_BUILD_DIR:-build}"

for program in korvex make_demo; do
  if [ ! -x "$build/$program" ]; then
    echo "$build/$program is missing: run 'make build' first (or 'make demo')." >&2
    exit 1
  fi
done

# DEMO.txt is the generator's last file, so its presence marks a complete
# installation (an older demo home without it is filled in).
if [ ! -f "$home/DEMO.txt" ]; then
  echo "Writing the demo installation into $home ..."
  "$build/make_demo" --home "$home"
fi

cgibin="$home/CgiBin"
if [ ! -d "$cgibin" ] || [ -z "$(ls -A "$cgibin")" ]; then
  mkdir -p "$cgibin"
  cp -R cgibin/. "$cgibin/"
  echo "Copied the default resources into $cgibin"
fi

echo
cat "$home/DEMO.txt"
echo
echo "Serving until Ctrl-C."
status=0
"$build/korvex" --home "$home" --headless || status=$?
exit $status
