#!/usr/bin/env bash
# Static-file throughput: Korvex against nginx on the same files.
#
# Serves one 1 KB and one 100 KB file from Korvex (an optimised build, a
# temporary installation bound to 127.0.0.1) and from nginx (the Debian
# package, one worker, access log off, on another loopback port), drives
# both with wrk using the same connections, threads and duration, every
# request with "Connection: close" (one request per connection, as HTTP/1.0
# clients do), and prints requests per second of both and the ratio.
#
# Installs nginx and wrk with apt-get when they are missing. Settings:
#   BENCH_SECONDS (10)  BENCH_CONNECTIONS (4)  BENCH_THREADS (1)
#   KORVEX_PORT (18190)  NGINX_PORT (18191)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${BENCH_SECONDS:-10}
connections=${BENCH_CONNECTIONS:-4}
threads=${BENCH_THREADS:-1}
korvex_port=${KORVEX_PORT:-18190}
nginx_port=${NGINX_PORT:-18191}

missing=()
command -v wrk >/dev/null || missing+=(wrk)
[ -x /usr/sbin/nginx ] || missing+=(nginx)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  # The package starts a system-wide server; this benchmark runs its own.
  if command -v systemctl >/dev/null && systemctl is-active --quiet nginx 2>/dev/null; then
    systemctl stop nginx || true
  fi
fi

build=build-http-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target korvex >/dev/null

home=$(mktemp -d /tmp/korvex-http-bench-XXXXXX)
# nginx workers run as an unprivileged user and must read the files.
chmod 755 "$home"
korvex_pid=""
nginx_pid=""
cleanup() {
  [ -n "$korvex_pid" ] && kill "$korvex_pid" 2>/dev/null && wait "$korvex_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

mkdir -p "$home/halvend/raw" "$home/CgiBin" "$home/nginx/logs"
printf '[Directories]\r\nRawFiles=%s/halvend/raw/\r\n[Version]\r\nVersion=2.7\r\nServicePack=4\r\n' \
  "$home" > "$home/halvend/HALVEND.INI"
printf '[Directories]\r\nHalvendApp=%s/halvend/\r\n[IP]\r\nBindToIp=Yes\r\nIP=127.0.0.1\r\n[Ports]\r\nWWW=%s\r\n' \
  "$home" "$korvex_port" > "$home/Korvex.ini"
head -c 1024 /dev/urandom > "$home/CgiBin/small.gif"
head -c 102400 /dev/urandom > "$home/CgiBin/large.gif"

cat > "$home/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $home/nginx/nginx.pid;
error_log $home/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  types { image/gif gif; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $home/CgiBin;
  }
}
CONF

"$build/korvex" --home "$home" --headless 2>"$home/korvex.err" &
korvex_pid=$!
/usr/sbin/nginx -p "$home/nginx" -c "$home/nginx/nginx.conf" 2>"$home/nginx/logs/start.err" &
nginx_pid=$!

wait_for() {
  for _ in $(seq 100); do
    curl -sf -o /dev/null "$1" && return 0
    sleep 0.1
  done
  echo "no answer from $1" >&2
  return 1
}
wait_for "http://127.0.0.1:$korvex_port/small.gif"
wait_for "http://127.0.0.1:$nginx_port/small.gif"
# The settings file was just written at start-up; the settings cache trusts
# it only once it has been unchanged for a moment.
sleep 3

# Both must serve the same bytes.
for file in small.gif large.gif; do
  cmp -s <(curl -s "http://127.0.0.1:$korvex_port/$file") "$home/CgiBin/$file" ||
    { echo "Korvex served $file wrongly" >&2; exit 1; }
done

rate() {
  wrk -t "$threads" -c "$connections" -d "${seconds}s" -H 'Connection: close' "$1" |
    awk '/^Requests\/sec:/ { print $2 }'
}

echo "wrk: $threads thread(s), $connections connections, ${seconds}s, Connection: close"
printf '%-10s %14s %14s %8s\n' file korvex_req/s nginx_req/s ratio
for file in small.gif large.gif; do
  k=$(rate "http://127.0.0.1:$korvex_port/$file")
  n=$(rate "http://127.0.0.1:$nginx_port/$file")
  printf '%-10s %14s %14s %8s\n' "$file" "$k" "$n" "$(awk -v k="$k" -v n="$n" 'BEGIN { printf "%.2f", k / n }')"
done
