#!/usr/bin/env bash
# Creates (or reuses) a demo installation in demo-home/ — a Halvend
# application directory and a Korvex home bound to 127.0.0.1:8082 — and
# serves it until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
home="$PWD/demo-home"
halvend="$home/halvend"
mkdir -p "$halvend/raw"

if [ ! -f "$halvend/HALVEND.INI" ]; then
  printf '[Directories]\r\nRawFiles=%s/raw/\r\n[Domain]\r\nDomainName=example.com\r\n[Version]\r\nVersion=2.7\r\nServicePack=4\r\n' \
    "$halvend" > "$halvend/HALVEND.INI"
fi
if [ ! -f "$home/Korvex.ini" ]; then
  printf '[Directories]\r\nHalvendApp=%s/\r\n[IP]\r\nBindToIp=Yes\r\nIP=127.0.0.1\r\n[Ports]\r\nWWW=8082\r\n' \
    "$halvend" > "$home/Korvex.ini"
fi

echo "Korvex demo home: $home"
echo "Serving on http://127.0.0.1:8082/ until Ctrl-C"
status=0
./build/korvex --home "$home" --headless || status=$?

echo
echo "Files Korvex keeps in its home:"
ls -l "$home"
exit $status
