#!/bin/sh
# Times the installer's extraction, copy, download and link check next to
# common tools doing the same work, and every extraction next to the floor (the
# same files written from memory alone), then the installer's first paint, and
# prints one table. bench/README.md says what each row measures.
#
#   bench/run.sh [--scale F] [--runs N]
#
# The generated data is kept between runs under MODPACK_BENCH_WORK (default
# build/bench-data) and made again only when make-modpack or the scale change.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
scale=1
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --scale) scale=${2:?--scale needs a value}; shift 2 ;;
    --runs) runs=${2:?--runs needs a value}; shift 2 ;;
    *) echo "usage: bench/run.sh [--scale F] [--runs N]" >&2; exit 2 ;;
  esac
done

work=${MODPACK_BENCH_WORK:-$root/build/bench-data}
data=$work/scale-$scale
out=$work/out
results=$work/results
ca=$root/tests/fixtures/test_ca.pem
sevenzip=$(command -v 7zz || command -v 7z)
# Debian's own interpreter when there is one: a version manager's shim would
# add its start-up to every Python row.
python=$(command -v /usr/bin/python3 || command -v python3)

# The local HTTPS server of the download rows stops on every way out.
server=$work/nginx
nginx_pid=
stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}
trap stop_nginx EXIT
trap 'exit 130' INT TERM HUP

# ---- Build and data ---------------------------------------------------------

cmake --preset release >/dev/null
cmake --build --preset release -j2 --target transfer-bench write-floor modpack-installer
bench=$root/build/release/bench/transfer-bench
floor=$root/build/release/bench/write-floor
installer=$root/build/release/app/modpack-installer

stamp="$(sha256sum "$root/bench/make-modpack" | cut -d' ' -f1) scale $scale"
if [ "$(cat "$data/complete" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$data"
  echo "Generating the data in $data..."
  "$python" "$root/bench/make-modpack" --scale "$scale" "$data"
  echo "$stamp" >"$data/complete"
fi
# What write-floor writes for each unpacked folder: every folder and file
# with its mode, time and size, folders first (see write_floor.cpp).
for unpacked in pack small-files many-entries; do
  [ -f "$data/$unpacked.floor" ] && continue
  "$python" -c 'import os, sys
root = sys.argv[1]
for folder, folders, files in os.walk(root):
    folders.sort()
    for name in folders + sorted(files):
        path = os.path.join(folder, name)
        relative = os.path.relpath(path, root)
        if "\n" in relative or "\t" in relative:
            sys.exit(f"write-floor cannot take the name {relative!r}")
        status = os.lstat(path)
        size = 0 if name in folders else status.st_size
        print("d" if name in folders else "f", f"{status.st_mode & 0o7777:o}",
              status.st_mtime_ns, size, relative, sep="\t")' "$data/$unpacked" >"$data/$unpacked.floor.part"
  mv "$data/$unpacked.floor.part" "$data/$unpacked.floor"
done

rm -rf "$out" "$results"
mkdir -p "$out" "$results"

# ---- Measuring --------------------------------------------------------------

# Bytes of payload: the sum of the file sizes under a folder, or one file's size.
payload_bytes() {
  "$python" -c 'import os, sys
p = sys.argv[1]
print(os.path.getsize(p) if os.path.isfile(p) else
      sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(p) for f in fs))' "$1"
}

# measure WORK PREPARE BYTES NAME COMMAND [NAME COMMAND]...
# The commands run in turn, one run each per round (interleave.py), each after
# PREPARE; then each runs once more under /usr/bin/time for its peak RSS.
measure() {
  measured_work=$1 prepare=$2 bytes=$3
  shift 3
  json=$(printf '%s' "$measured_work" | tr -c 'a-zA-Z0-9' '-').json
  printf '%s\t%s\t%s\n' "$measured_work" "$json" "$bytes" >>"$results/groups.tsv"
  echo "== $measured_work"
  "$python" "$root/bench/interleave.py" "$prepare" "$runs" "$results/$json" "$@"
  while [ $# -gt 0 ]; do
    sh -c "$prepare"
    /usr/bin/time -v -o "$results/time.txt" sh -c "$2" >/dev/null
    kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$results/time.txt")
    printf '%s\t%s\t%s\n' "$measured_work" "$1" "$kib" >>"$results/rss.tsv"
    shift 2
  done
}

python_extract="'$python' -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])'"
python_copy="'$python' -c 'import shutil, sys; shutil.copytree(sys.argv[1], sys.argv[2], dirs_exist_ok=True)'"

# measure_extraction WORK ARCHIVE UNPACKED_FOLDER [PEERS [LAUNCHER]]
# PEERS is "all" (the default) or "bsdtar" alone; LAUNCHER goes in front of
# every command, ours and the floor included, such as "taskset -c 0 ".
measure_extraction() {
  archive=$2 dest=$out/extracted peers=${4:-all} launcher=${5:-}
  set -- "$1" "rm -rf '$dest' && mkdir -p '$dest' && sync" "$(payload_bytes "$3")" \
    transfer-bench "$launcher'$bench' extract '$archive' '$dest'" \
    floor "$launcher'$floor' '$3.floor' '$dest'" \
    "floor, reading the archive" "$launcher'$floor' --read '$archive' '$3.floor' '$dest'" \
    "bsdtar -xf" "${launcher}bsdtar -xf '$archive' -C '$dest'"
  if [ "$peers" = all ]; then
    set -- "$@" \
      "$(basename "$sevenzip") x" "$launcher'$sevenzip' x -y -bd -bso0 -o'$dest' '$archive'" \
      "unzip -o -q" "${launcher}unzip -o -q '$archive' -d '$dest'" \
      "python3 zipfile" "$launcher$python_extract '$archive' '$dest'"
  fi
  measure "$@"
}

# measure_copy WORK EXTRA_PREPARATION CP_SOURCE: the preparation always empties
# the destination; CP_SOURCE is what cp -a is given.
measure_copy() {
  source=$data/pack dest=$out/copied
  measure "$1" "rm -rf '$dest' $2 && sync" "$(payload_bytes "$source")" \
    transfer-bench "'$bench' copy '$source' '$dest'" \
    "cp -a" "cp -a '$3' '$dest'" \
    "python3 copytree" "$python_copy '$source' '$dest'"
}

measure_extraction "extract pack" "$data/pack.zip" "$data/pack"
measure_extraction "extract small files" "$data/small-files.zip" "$data/small-files"
# Each program held to the first core, then to the first two: what the work
# costs on the smallest machines players have.
measure_extraction "extract pack, one core" "$data/pack.zip" "$data/pack" bsdtar "taskset -c 0 "
measure_extraction "extract pack, two cores" "$data/pack.zip" "$data/pack" bsdtar "taskset -c 0,1 "
measure_extraction "extract 133,000 entries" "$data/many-entries.zip" "$data/many-entries" bsdtar
# The Modrinth pack made from the pack's archive copies the entries' data as
# it is, so copying the archive file is the measure of it.
measure "mrpack from the pack's zip" "rm -f '$out/pack.mrpack' && sync" "$(payload_bytes "$data/pack.zip")" \
  transfer-bench "'$bench' mrpack '$data/pack.zip' '$out/pack.mrpack'" \
  cp "cp '$data/pack.zip' '$out/pack.mrpack'"
rm -f "$out/pack.mrpack"
measure_copy "copy into a new folder" "" "$data/pack"
measure_copy "copy over a copy" "&& cp -a '$data/pack' '$out/copied'" "$data/pack/."
rm -rf "$out/extracted" "$out/copied"

# ---- Download and link check, from a local nginx ------------------------------

start_nginx() {
  port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$server/logs" "$server/temp"
  workers_as=
  [ "$(id -u)" -eq 0 ] && workers_as="user root;"
  cat >"$server/nginx.conf" <<EOF
daemon off;
worker_processes 1;
$workers_as
pid $server/nginx.pid;
error_log $server/logs/error.log;
events { worker_connections 64; }
http {
  access_log $server/logs/access.log;
  client_body_temp_path $server/temp/body;
  proxy_temp_path $server/temp/proxy;
  fastcgi_temp_path $server/temp/fastcgi;
  uwsgi_temp_path $server/temp/uwsgi;
  scgi_temp_path $server/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $root/tests/fixtures/server.pem;
    ssl_certificate_key $root/tests/fixtures/server.pem;
    location = /uc { alias $data/download.bin; }
    # A host that throttles each connection, as the Drive service does.
    location = /throttled { alias $throttled; limit_rate 16m; }
  }
}
EOF
  # timeout stops the server by itself should this script be killed outright.
  timeout 1h nginx -p "$server" -c "$server/nginx.conf" -e "$server/logs/error.log" &
  nginx_pid=$!
  url="https://127.0.0.1:$port/uc?export=download&id=bench"
  tries=0
  until curl -sfI --cacert "$ca" -o /dev/null "$url"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$nginx_pid" 2>/dev/null; then
      echo "nginx did not start; see $server/logs/error.log" >&2
      exit 1
    fi
    sleep 0.1
  done
}

# The first 256 MiB of the download file: enough for a throttled transfer to
# reach its pace, short enough for curl's single connection.
throttled=$data/throttled.bin
if [ ! -f "$throttled" ]; then
  head -c 268435456 "$data/download.bin" >"$throttled.part"
  mv "$throttled.part" "$throttled"
fi

start_nginx
throttled_url="https://127.0.0.1:$port/throttled?export=download&id=bench"
measure "download 1 file (HTTPS)" "rm -f '$out/download.bin' && sync" "$(payload_bytes "$data/download.bin")" \
  transfer-bench "SSL_CERT_FILE='$ca' '$bench' download '$url' '$out/download.bin'" \
  curl "curl -sS --fail --cacert '$ca' -o '$out/download.bin' '$url'"
measure "download 1 file, 16 MiB/s per connection" \
  "rm -f '$out/throttled.bin' '$out/throttled.bin.aria2' && sync" "$(payload_bytes "$throttled")" \
  transfer-bench "SSL_CERT_FILE='$ca' '$bench' download '$throttled_url' '$out/throttled.bin'" \
  curl "curl -sS --fail --cacert '$ca' -o '$out/throttled.bin' '$throttled_url'" \
  "aria2c -x8 -s8 -k1M" "aria2c -q -x8 -s8 -k1M --ca-certificate='$ca' --allow-overwrite=true -d '$out' -o throttled.bin '$throttled_url'"
measure "link check (file body)" "true" 0 \
  transfer-bench "SSL_CERT_FILE='$ca' '$bench' check '$url'"
check_report=$(SSL_CERT_FILE=$ca "$bench" check "$url")
stop_nginx

# ---- First paint --------------------------------------------------------------

echo "== first paint"
first_paint=$("$root/bench/first-paint" --runs 10 "$installer")
rm -rf "$out"

# ---- Table ----------------------------------------------------------------------

echo
echo "Scale $scale, $runs runs after one warm-up, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo
"$python" "$root/bench/summarize.py" "$results" | tee "$results/table.md"
echo
echo "Link check of a direct link to the $(($(payload_bytes "$data/download.bin") / 1048576)) MiB file (goal: at most 1 MiB read, under 0.1 s):"
echo "$check_report" | sed -n 's/^/  /; /body bytes read\|seconds/p'
echo "First paint of the installer's window (goal: within 150 ms):"
echo "$first_paint" | sed 's/^/  /'
