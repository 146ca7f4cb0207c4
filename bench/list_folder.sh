#!/usr/bin/env bash
# Message list of a large folder: how long the real server takes to answer
# the list page of a folder of 10 000 messages, beside the floor of any
# listing that looks into every message.
#
# The server (an optimised build) runs against a temporary installation
# bound to 127.0.0.1: one account whose folder BIG.KX holds the messages
# (mail-sized files: a header block of delivery lines and the usual fields,
# every tenth message multipart, and a text body), the default resources.
# The page is fetched with curl through the Refresh link the page itself
# carries (the enciphered query), and the time is curl's total: request,
# generation and transfer of the whole page. The floor is
# bench/read_heads_floor.cc: list the directory, then open each file, read
# its first 4 KB and close it. Both run alternately in the same run after
# one warm-up each, so the files are in the page cache for both; the
# script prints the median of each, the ratio, and checks that the page
# lists every message.
#
# Settings: BENCH_MESSAGES (10000)  BENCH_RUNS (5)  KORVEX_PORT (18192)
#           BENCH_BUILD (build-bench)  JOBS (2)
set -euo pipefail
cd "$(dirname "$0")/.."

messages=${BENCH_MESSAGES:-10000}
runs=${BENCH_RUNS:-5}
port=${KORVEX_PORT:-18192}
build=${BENCH_BUILD:-build-bench}

for tool in curl python3 c++; do
  command -v "$tool" >/dev/null || { echo "list_folder.sh needs $tool" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target korvex >/dev/null

home=$(mktemp -d /tmp/korvex-list-bench-XXXXXX)
korvex_pid=""
cleanup() {
  if [ -n "$korvex_pid" ]; then
    kill "$korvex_pid" 2>/dev/null || true
    wait "$korvex_pid" 2>/dev/null || true
  fi
  rm -rf "$home"
}
trap cleanup EXIT

c++ -std=c++20 -O2 -o "$home/read_heads_floor" bench/read_heads_floor.cc

# The installation, the messages and the list link. The installation has a
# key of its own ([Cipher] Key), used for the stored password and the link.
query=$(python3 - "$home" "$messages" "$port" <<'PY'
import base64, os, sys

home, count, port = sys.argv[1], int(sys.argv[2]), sys.argv[3]
key = b"ListBench-7q#Kz!m2Px9@wL4vR8^tY1nB6*cJ3%hG5"

def encipher(text):
    data = text.encode("latin-1")
    return bytes((b + key[i % len(key)]) % 256 for i, b in enumerate(data))

def credential(text):
    # Base64 of the enciphered text with CR LF after every 60 characters.
    encoded = base64.b64encode(encipher(text)).decode("ascii")
    return "\r\n".join(encoded[i:i + 60] for i in range(0, len(encoded), 60))

def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as f:
        f.write(text)

halvend = os.path.join(home, "halvend") + "/"
mail = os.path.join(home, "mail", "alice") + "/"
write(halvend + "HALVEND.INI",
      "[Directories]\r\nRawFiles=%sRAW/\r\n[Version]\r\nVersion=2.7\r\nServicePack=4\r\n" % halvend)
os.makedirs(halvend + "RAW", exist_ok=True)

# One user list record: fixed columns, 300 characters.
record = [" "] * 300
def put(offset, width, value):
    record[offset:offset + len(value[:width])] = list(value[:width])
put(0, 30, "alice")
put(30, 30, "Alice Bench")
put(60, 90, mail)
put(240, 20, "alice")
put(260, 20, credential("secret"))
write(halvend + "USERLIST.DAT", "".join(record) + "\r\n")

write(os.path.join(home, "Korvex.ini"),
      "[Directories]\r\nHalvendApp=%s\r\n[Ports]\r\nWWW=%s\r\n[IP]\r\nBindToIp=Yes\r\n"
      "IP=127.0.0.1\r\n[Cipher]\r\nKey=%s\r\n" % (halvend, port, key.decode("ascii")))

folder = mail + "BIG.KX/"
os.makedirs(folder, exist_ok=True)
body = "".join("Line %02d of a message body that is long enough to look like mail.\r\n" % i
               for i in range(24))
for n in range(count):
    received = "".join(
        "Received: from relay%d.example.net (relay%d.example.net [192.0.2.%d])\r\n"
        "\tby mx.example.com with ESMTP id %08X; Tue, 10 Feb 2026 08:%02d:00 +0000\r\n"
        % (hop, hop, hop, n * 7 + hop, n % 60) for hop in range(4))
    multipart = n % 10 == 0
    content_type = ('multipart/mixed; boundary="b%d"' % n) if multipart else \
                   "text/plain; charset=us-ascii"
    text = (received +
            "Message-ID: <%d.bench@example.net>\r\n" % n +
            "Date: Tue, %02d Feb 2026 08:%02d:00 +0000\r\n" % (n % 28 + 1, n % 60) +
            "From: Sender %d <sender%d@example.net>\r\n" % (n, n) +
            "To: Alice Bench <alice@example.com>\r\n" +
            "Subject: Report number %d for the week\r\n" % n +
            "MIME-Version: 1.0\r\n" +
            "Content-Type: %s\r\n" % content_type +
            "\r\n" + body)
    write(folder + "KX%06d.MSG" % n, text)

link = "id=1&Action=List&Message=&PopUserName=alice&PopPassword=secret&Folder=BIG"
print(credential(link).replace("\r\n", ""))
PY
)

"$build/korvex" --home "$home" --headless 2>"$home/korvex.err" &
korvex_pid=$!
for _ in $(seq 1 300); do
  grep -q "Monitoring WWW port" "$home/korvex.err" 2>/dev/null && break
  sleep 0.1
done
grep -q "Monitoring WWW port" "$home/korvex.err" || { cat "$home/korvex.err" >&2; exit 1; }

url="http://127.0.0.1:$port/!Message.Kxp?$query"
fetch() {
  curl --silent --show-error --globoff --http1.0 -o "$home/page.html" -w '%{time_total}\n' "$url"
}
floor() {
  "$home/read_heads_floor" "$home/mail/alice/BIG.KX" | cut -d' ' -f1
}

# Warm-up: both read every file once before anything is timed.
fetch >/dev/null
floor >/dev/null
listed=$(grep -c 'Name="Selection"' "$home/page.html" || true)
if [ "$listed" != "$messages" ]; then
  echo "the page lists $listed messages, not $messages" >&2
  exit 1
fi

page_times=()
floor_times=()
for _ in $(seq 1 "$runs"); do
  page_times+=("$(fetch)")
  floor_times+=("$(floor)")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
page=$(median "${page_times[@]}")
floor_median=$(median "${floor_times[@]}")
page_bytes=$(stat -c %s "$home/page.html")

echo "message list of $messages messages ($runs runs each, medians, warm cache)"
printf '  list page through the server: %8.3f s  (page of %d bytes; runs: %s)\n' \
  "$page" "$page_bytes" "${page_times[*]}"
printf '  floor (open, read 4 KB, close): %6.3f s  (runs: %s)\n' "$floor_median" "${floor_times[*]}"
awk -v p="$page" -v f="$floor_median" 'BEGIN { printf "  ratio page / floor: %.1f\n", p / f }'
