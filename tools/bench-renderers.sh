#!/usr/bin/env bash
# The engine's renderer beside SDL2's and SFML's 2D renderers on one sprite
# workload (bench/peers): N moving 32 x 32 sprites, textured, each tinted and
# turned, alpha-blended, in a 1280 x 720 view, for N = 1,000 and 10,000.
# Every round runs all programs one after another; the figures are frames per
# second, and the ratios are the engine's over each peer's. SDL2 runs twice:
# one SDL_RenderCopyEx per sprite, and all sprites in one SDL_RenderGeometry;
# its ratio is taken against the faster of the two. The engine's window is
# the view (frames drawn straight into it); the column "letterboxed" shows
# it in the game's own 1280 x 800 window, where every frame goes through
# render target 0 and the composite that paints the bars.
# Mesa's software rasteriser uses a thread per core; on a machine shared with
# other work, --threads N (LP_NUM_THREADS, the same for every program) gives
# steadier figures.
#   tools/bench-renderers.sh [--rounds R] [--seconds S] [--sprites "1000 10000"] [--threads N] [--build DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rounds=5
seconds=2
counts="1000 10000"
build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --sprites) counts="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --threads) export LP_NUM_THREADS="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${TW_BENCH_INNER:-}" ]; then
  if [ ! -d "$build" ]; then
    bash "$root/tools/build.sh" "$(basename "$build")" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # Configure again: SFML may have been installed since the last time.
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target tw_peer_engine tw_peer_sdl >/dev/null
  cmake --build "$build" --target tw_peer_sfml >/dev/null 2>&1 || true
  export TW_BENCH_INNER=1
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" --rounds "$rounds" --seconds "$seconds" --sprites "$counts" --build "$build"
  fi
  exec "$0" --rounds "$rounds" --seconds "$seconds" --sprites "$counts" --build "$build"
fi

peers="$build/bench/peers"
have_sfml=0
[ -x "$peers/tw_peer_sfml" ] && have_sfml=1
fps() {  # program [options...] -> frames per second, or "-" when it fails
  local out
  if out="$("$@" --seconds "$seconds" 2>/dev/null | awk '/^fps /{print $2}')" && [ -n "$out" ]; then
    echo "$out"
  else
    echo "-"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-") print b; else if (b == "-") print a; else print (a > b ? a : b) }'; }

echo "Renderers side by side: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), display $DISPLAY, rasteriser threads ${LP_NUM_THREADS:-one per core}"
[ "$have_sfml" = 1 ] || echo "SFML peer not built (install libsfml-dev): its column shows -"
printf "%-6s %-7s %10s %12s %12s %12s %10s %10s %10s\n" round sprites engine letterboxed "SDL2 copy" "SDL2 geom" SFML "eng/SDL2" "eng/SFML"
results=()
for round in $(seq 1 "$rounds"); do
  for n in $counts; do
    e="$(fps "$peers/tw_peer_engine" --sprites "$n")"
    l="$(fps "$peers/tw_peer_engine" --letterbox --sprites "$n")"
    s="$(fps "$peers/tw_peer_sdl" --sprites "$n")"
    g="$(fps "$peers/tw_peer_sdl" --geometry --sprites "$n")"
    f="-"
    [ "$have_sfml" = 1 ] && f="$(fps "$peers/tw_peer_sfml" --sprites "$n")"
    sdl="$(best "$s" "$g")"
    printf "%-6s %-7s %10s %12s %12s %12s %10s %10s %10s\n" "$round" "$n" "$e" "$l" "$s" "$g" "$f" "$(ratio "$e" "$sdl")" "$(ratio "$e" "$f")"
    results+=("$n $e $l $sdl $f")
  done
done
# Other work on the machine only ever slows a program down: the median shows
# the typical figure, the best one the least disturbed.
echo "Over the rounds (the goal: engine >= 1.5 x each peer at 1,000 sprites, >= 1.2 x at 10,000):"
for n in $counts; do
  printf '%s\n' "${results[@]}" | awk -v n="$n" '
    function stat(col, kind,   v, c, i, j, t) {
      c = 0
      for (i = 1; i <= rows; i++) if (val[i, col] != "-") v[++c] = val[i, col] + 0
      if (!c) return "-"
      for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      if (kind == "best") return v[c]
      return c % 2 ? v[(c + 1) / 2] : (v[c / 2] + v[c / 2 + 1]) / 2
    }
    function r(a, b) { return (a == "-" || b == "-" || b == 0) ? "-" : sprintf("%.2f", a / b) }
    $1 == n { rows++; for (k = 2; k <= 5; k++) val[rows, k] = $k }
    END {
      for (q = 0; q < 2; q++) {
        kind = q ? "best" : "median"
        e = stat(2, kind); l = stat(3, kind); s = stat(4, kind); f = stat(5, kind)
        printf "  %6d sprites, %-6s fps: engine %s, letterboxed %s, SDL2 %s, SFML %s; engine/SDL2 %s, engine/SFML %s\n",
               n, kind, e, l, s, f, r(e, s), r(e, f)
      }
    }'
done
