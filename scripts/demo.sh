#!/usr/bin/env bash
# Creates (or reuses) a demo installation in demo-home/ and runs Korvex on it.
set -euo pipefail
cd "$(dirname "$0")/.."
home="$PWD/demo-home"
mkdir -p "$home"

echo "Korvex demo home: $home"
./build/korvex --home "$home"

echo
echo "Files Korvex keeps in its home:"
ls -l "$home"
echo
echo "Korvex.ini:"
tr -d '\r' < "$home/Korvex.ini"
