#!/usr/bin/env bash
# Benchmarks of the local content server against nginx as a caching proxy in
# front of the same fixture gateway, all on loopback. Writes
# bench/results/latest.md. Reports only: nothing here fails on a slow figure.
#
#   bench/run.sh                 # Release build in build/bench, then the runs
#   DURATION=5 bench/run.sh      # seconds per wrk run (default 8)
#
# Runs: 1) cache hits of 1 KiB and 1 MiB bodies, ours vs nginx; 2) misses
# through a gateway with 100 ms added latency vs fetching from it directly;
# 3) a playback simulation, one segment every 4 s through a gateway with
# 300 ms latency, and the share of segments answered from the cache.
set -euo pipefail
cd "$(dirname "$0")/.."

DURATION="${DURATION:-8}"          # seconds per throughput run
MISS_DURATION="${MISS_DURATION:-6}"  # seconds per miss-latency run
CONNECTIONS="${CONNECTIONS:-32}"
SEGMENTS="${SEGMENTS:-12}"          # playback: segments requested, 4 s apart
JOBS="${JOBS:-3}"
build=build/bench
results=bench/results
mkdir -p "$results"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORN_BENCH=ON -DQORN_TESTS=OFF >/dev/null
ninja -C "$build" -j "$JOBS" content_server_bench fixture_gateway

tmp="$(mktemp -d /tmp/qorn-bench.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# Waits (at most 10 s) for "PORT <n>" in a program's output file.
port_of() {
  local file="$1"
  for _ in $(seq 100); do
    if grep -q '^PORT ' "$file" 2>/dev/null; then
      grep -m1 '^PORT ' "$file" | cut -d' ' -f2
      return 0
    fi
    sleep 0.1
  done
  echo "no port in $file" >&2
  cat "$file" >&2
  return 1
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# The fixture files.
mkdir -p "$tmp/files"
head -c 1024 /dev/urandom >"$tmp/files/1k.bin"
head -c 1048576 /dev/urandom >"$tmp/files/1m.bin"
head -c 1048576 /dev/urandom >"$tmp/files/segment.kyxx"

start_gateway() {  # name delay_ms
  "$build/bench/fixture_gateway" 0 "$tmp/files" "$2" >"$tmp/$1.out" 2>&1 &
  pids+=($!)
}
start_ours() {  # name gateway_port
  QORN_LOG_STYLE=never "$build/bench/content_server_bench" 0 "[\"http://127.0.0.1:$2\"]" >"$tmp/$1.log" 2>&1 &
  pids+=($!)
}

start_gateway gw0 0
start_gateway gw100 100
start_gateway gw300 300
gw0=$(port_of "$tmp/gw0.out")
gw100=$(port_of "$tmp/gw100.out")
gw300=$(port_of "$tmp/gw300.out")

start_ours ours-hits "$gw0"
start_ours ours-miss "$gw100"
start_ours ours-play "$gw300"
ours_hits=$(port_of "$tmp/ours-hits.log")
ours_miss=$(port_of "$tmp/ours-miss.log")
ours_play=$(port_of "$tmp/ours-play.log")

# nginx as a caching proxy in front of the same fast gateway, with as many
# workers as our server has and its access log written to a file.
workers=$(nproc)
nginx_port=$(free_port)
mkdir -p "$tmp/nginx/cache" "$tmp/nginx/temp"
cat >"$tmp/nginx/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes $workers;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log $tmp/nginx/access.log;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $tmp/nginx/temp/body;
  proxy_temp_path $tmp/nginx/temp/proxy;
  fastcgi_temp_path $tmp/nginx/temp/fastcgi;
  uwsgi_temp_path $tmp/nginx/temp/uwsgi;
  scgi_temp_path $tmp/nginx/temp/scgi;
  proxy_cache_path $tmp/nginx/cache levels=1:2 keys_zone=bench:10m max_size=2g inactive=60s use_temp_path=off;
  upstream fixture { server 127.0.0.1:$gw0; keepalive 32; }
  server {
    listen 127.0.0.1:$nginx_port;
    location / {
      proxy_pass http://fixture;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_cache bench;
      proxy_cache_key \$uri;
      proxy_cache_valid 200 60s;
      add_header X-Cache-Status \$upstream_cache_status;
    }
  }
}
CONF
nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/error.log" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && break
  sleep 0.1
done

# One wrk run; prints "rps p50 p75 p90 p99 errors" (latencies in ms).
wrk_run() {  # url [extra wrk args...]
  local url="$1"; shift
  timeout $((DURATION + 30)) wrk -t2 -c"$CONNECTIONS" -d"${DURATION}s" --latency "$@" "$url" >"$tmp/wrk.out" 2>&1 || true
  parse_wrk "$tmp/wrk.out"
}
parse_wrk() {
  awk '
    function ms(v) {
      if (v ~ /us$/) return substr(v, 1, length(v) - 2) / 1000
      if (v ~ /ms$/) return substr(v, 1, length(v) - 2) + 0
      if (v ~ /s$/) return substr(v, 1, length(v) - 1) * 1000
      return v + 0
    }
    /^ +50%/ { p50 = ms($2) } /^ +75%/ { p75 = ms($2) } /^ +90%/ { p90 = ms($2) } /^ +99%/ { p99 = ms($2) }
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx/ { errors += $NF } /Socket errors/ { errors += 1 }
    END { printf "%.0f %.3f %.3f %.3f %.3f %d\n", rps, p50, p75, p90, p99, errors }' "$1"
}

warm() {  # url: two fetches, the second must be a cache hit
  curl -s -o /dev/null --max-time 10 "$1"
  curl -s -o /dev/null --max-time 10 "$1"
}

# 1) Cache hits.
declare -A hit
for size in 1k 1m; do
  path="/ipfs/QmBenchHits/$size.bin"
  warm "http://127.0.0.1:$ours_hits$path"
  hit[ours_$size]=$(wrk_run "http://127.0.0.1:$ours_hits$path")
  warm "http://127.0.0.1:$nginx_port$path"
  nginx_status=$(curl -s -o /dev/null -D - "http://127.0.0.1:$nginx_port$path" | tr -d '\r' | awk -F': ' 'tolower($1)=="x-cache-status"{print $2}')
  [ "$nginx_status" = HIT ] || echo "warning: nginx answered $path with cache status '$nginx_status'" >&2
  hit[nginx_$size]=$(wrk_run "http://127.0.0.1:$nginx_port$path")
done
ours_cached=$(grep -c 'Cached Response: /ipfs/QmBenchHits/' "$tmp/ours-hits.log" || true)

# 2) Misses through a gateway with 100 ms latency, one request at a time.
miss_run() {  # url prefix
  MISS_PREFIX="$2" timeout $((MISS_DURATION + 30)) wrk -t1 -c1 -d"${MISS_DURATION}s" --latency \
    -s bench/unique_paths.lua "$1" >"$tmp/wrk.out" 2>&1 || true
  parse_wrk "$tmp/wrk.out"
}
run_id=$(date +%s)
miss_direct=$(miss_run "http://127.0.0.1:$gw100" "direct-$run_id")
miss_ours=$(miss_run "http://127.0.0.1:$ours_miss" "ours-$run_id")
miss_hits=$(grep -c "Cached Response: /ipfs/ours-$run_id-" "$tmp/ours-miss.log" || true)

# 3) Playback: one segment every 4 s through a gateway with 300 ms latency.
declare -a play_ms play_hit play_status
for ((i = 0; i < SEGMENTS; i++)); do
  started=$(date +%s%N)
  path="/ipfs/QmBenchVideo/720p/content$i.kyxx"
  read -r status seconds < <(curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' \
    "http://127.0.0.1:$ours_play$path" || echo "000 0")
  play_status[i]=$status
  play_ms[i]=$(awk -v s="$seconds" 'BEGIN { printf "%.1f", s * 1000 }')
  if grep -qE "Cached Response: ${path//./\\.}\$" "$tmp/ours-play.log"; then play_hit[i]=yes; else play_hit[i]=no; fi
  elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  (( i + 1 < SEGMENTS && elapsed_ms < 4000 )) && sleep "$(awk -v e="$elapsed_ms" 'BEGIN { printf "%.3f", (4000 - e) / 1000 }')"
done
# The first request only opens the folder's window (segments 0 to 5); the
# prefetch starts when the player leaves it.
first_window=6
after=0; after_hits=0
for ((i = first_window; i < SEGMENTS; i++)); do
  after=$((after + 1))
  [ "${play_hit[i]}" = yes ] && after_hits=$((after_hits + 1))
done

# The report.
field() { echo "$1" | cut -d' ' -f"$2"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }
{
  echo "# Content server benchmarks"
  echo
  echo "Run $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) logical processors (shared machine: figures are noisy),"
  echo "commit $(git rev-parse --short HEAD), Release build. wrk 2 threads, $CONNECTIONS connections, ${DURATION} s per throughput run."
  echo "Ours: CdnMiddlewareServer with $(nproc) workers, logging at the default level (info) to a file."
  echo "nginx $(nginx -v 2>&1 | sed 's/.*nginx\///'): proxy_cache in front of the same fixture gateway, $workers workers, access log to a file."
  echo
  echo "## 1. Cache hits"
  echo
  echo "| body | server | requests/s | p50 ms | p75 ms | p90 ms | p99 ms | errors |"
  echo "|---|---|---:|---:|---:|---:|---:|---:|"
  for size in 1k 1m; do
    label=$([ "$size" = 1k ] && echo "1 KiB" || echo "1 MiB")
    for who in ours nginx; do
      r=${hit[${who}_$size]}
      echo "| $label | $who | $(field "$r" 1) | $(field "$r" 2) | $(field "$r" 3) | $(field "$r" 4) | $(field "$r" 5) | $(field "$r" 6) |"
    done
  done
  echo
  echo "Ratio ours / nginx, requests per second: 1 KiB $(ratio "$(field "${hit[ours_1k]}" 1)" "$(field "${hit[nginx_1k]}" 1)"),"
  echo "1 MiB $(ratio "$(field "${hit[ours_1m]}" 1)" "$(field "${hit[nginx_1m]}" 1)"); p99 latency ours / nginx: 1 KiB"
  echo "$(ratio "$(field "${hit[ours_1k]}" 5)" "$(field "${hit[nginx_1k]}" 5)"), 1 MiB $(ratio "$(field "${hit[ours_1m]}" 5)" "$(field "${hit[nginx_1m]}" 5)")."
  echo "Our log held $ours_cached \"Cached Response\" records for these runs."
  echo
  echo "## 2. Miss through a gateway with 100 ms latency"
  echo
  echo "One connection, every request a new path (${MISS_DURATION} s per run)."
  echo
  echo "| fetch | requests | p50 ms | p90 ms | p99 ms |"
  echo "|---|---:|---:|---:|---:|"
  echo "| direct from the gateway | $(awk -v r="$(field "$miss_direct" 1)" -v d="$MISS_DURATION" 'BEGIN{printf "%.0f", r*d}') | $(field "$miss_direct" 2) | $(field "$miss_direct" 4) | $(field "$miss_direct" 5) |"
  echo "| through our server | $(awk -v r="$(field "$miss_ours" 1)" -v d="$MISS_DURATION" 'BEGIN{printf "%.0f", r*d}') | $(field "$miss_ours" 2) | $(field "$miss_ours" 4) | $(field "$miss_ours" 5) |"
  echo
  echo "Added latency of a miss (median): $(awk -v a="$(field "$miss_ours" 2)" -v b="$(field "$miss_direct" 2)" 'BEGIN{printf "%.3f", a-b}') ms;"
  echo "at p99: $(awk -v a="$(field "$miss_ours" 5)" -v b="$(field "$miss_direct" 5)" 'BEGIN{printf "%.3f", a-b}') ms. Cache hits among them: $miss_hits (expected 0)."
  echo
  echo "## 3. Playback simulation"
  echo
  echo "$SEGMENTS segments of 1 MiB (/ipfs/QmBenchVideo/720p/content<n>.kyxx), one every 4 s, gateway latency 300 ms."
  echo "The folder's first request opens its window (segments 0 to 5) without prefetching; the player leaves"
  echo "it at segment $first_window, which starts the prefetch of the next five."
  echo
  echo "| segment | status | time ms | from the cache |"
  echo "|---:|---:|---:|---|"
  for ((i = 0; i < SEGMENTS; i++)); do
    echo "| $i | ${play_status[i]} | ${play_ms[i]} | ${play_hit[i]} |"
  done
  echo
  echo "Answered from the cache after the first window: $after_hits of $after ($(awk -v h="$after_hits" -v n="$after" 'BEGIN { if (n > 0) printf "%.0f", 100 * h / n; else print "n/a" }')%)."
} >"$results/latest.md"

echo "wrote $results/latest.md"
cat "$results/latest.md"
