#!/bin/sh
# Runs the end-to-end test of the web mail (webmail.e2e.mjs) with the given
# arguments. Exits 77, which CTest counts as skipped, when Node.js or
# Chromium is missing; scripts/install-deps.sh installs both.
chromium="${KORVEX_CHROMIUM:-/usr/bin/chromium}"
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
if [ ! -x "$chromium" ]; then
  echo "SKIP: $chromium is missing (scripts/install-deps.sh installs Debian's chromium)"
  exit 77
fi
exec node "$(dirname "$0")/webmail.e2e.mjs" "$@"
