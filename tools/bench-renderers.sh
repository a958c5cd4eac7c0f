#!/usr/bin/env bash
# The engine's renderer beside SDL2's and SFML's 2D renderers and beside the
# floor, on one sprite workload (bench/peers): N moving 32 x 32 sprites,
# textured, each tinted and turned, alpha-blended, in a 1280 x 720 view.
# The floor is bare GL drawing the same quads from one buffer built before
# the measurement with the simplest textured, blended shader: what this
# rasteriser does at all. Every round runs all programs one after another;
# the figures are frames per second, and the ratios are the engine's over
# each other program's. SDL2 runs twice: one SDL_RenderCopyEx per sprite,
# and all sprites in one SDL_RenderGeometry; its ratio is taken against the
# faster of the two. The engine's window is the view; the column
# "letterboxed" shows it in the game's own 1280 x 800 window.
# Every program reports the sprites its renderer took in its last frame; a
# figure for fewer than N is left out ("-") and said so. The game's renderer
# has 4096 chunks (65,520 quads a frame): for a larger N the engine runs with
# the chunks N needs, and says so; an N beyond its vertex buffers (262,143
# sprites and the composite) is not run for the engine.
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
threads=""
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --sprites) counts="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --threads) threads="$2"; export LP_NUM_THREADS="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "${TW_BENCH_INNER:-}" ]; then
  if [ ! -d "$build" ]; then
    bash "$root/tools/build.sh" "$(basename "$build")" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # Configure again: SFML may have been installed since the last time.
  cmake -S "$root" -B "$build" >/dev/null
  cmake --build "$build" --target tw_peer_engine tw_peer_sdl tw_peer_floor >/dev/null
  cmake --build "$build" --target tw_peer_sfml >/dev/null 2>&1 || true
  export TW_BENCH_INNER=1
  args=(--rounds "$rounds" --seconds "$seconds" --sprites "$counts" --build "$build")
  [ -n "$threads" ] && args+=(--threads "$threads")
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "${args[@]}"
  fi
  exec "$0" "${args[@]}"
fi

peers="$build/bench/peers"
have_sfml=0
[ -x "$peers/tw_peer_sfml" ] && have_sfml=1
gameChunks=4096
maxSprites=262143
notes="$(mktemp)"
trap 'rm -f "$notes"' EXIT
# program [options...] -> frames per second, or "-" when it fails or draws
# fewer sprites than asked for (said once per program and count).
fps() {
  local want="$1" name="$2"; shift 2
  local line f d
  line="$("$@" --seconds "$seconds" 2>/dev/null | awk '/^fps /' | tail -1)" || line=""
  f="$(awk '{print $2}' <<<"$line")"
  d="$(awk '{for (i = 1; i < NF; i++) if ($i == "drawn") print $(i + 1)}' <<<"$line")"
  if [ -z "$f" ]; then
    echo "-"
  elif [ "${d:-0}" != "$want" ]; then
    grep -qx "$name $want" "$notes" || { echo "$name $want" >>"$notes"; echo "  $name drew ${d:-?} of $want sprites: its figure is left out" >&2; }
    echo "-"
  else
    echo "$f"
  fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
best() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-") print b; else if (b == "-") print a; else print (a > b ? a : b) }'; }

echo "Renderers side by side: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), display $DISPLAY, rasteriser threads ${LP_NUM_THREADS:-one per core}"
[ "$have_sfml" = 1 ] || echo "SFML peer not built (install libsfml-dev): its column shows -"
declare -A chunksFor
for n in $counts; do
  need=$(( (n + 15) / 16 + 1 ))
  if [ "$n" -gt "$maxSprites" ]; then
    chunksFor[$n]=0
    echo "engine: $n sprites are more than its vertex buffers hold in a frame ($maxSprites and the composite): not run"
  elif [ "$need" -gt "$gameChunks" ]; then
    chunksFor[$n]=$need
    echo "engine: $n sprites need $need chunks, more than the game's $gameChunks ($(( (gameChunks - 1) * 16 )) quads): run with $need"
  else
    chunksFor[$n]=$gameChunks
  fi
done
printf "%-6s %-7s %9s %12s %10s %10s %9s %9s %9s %9s %10s\n" round sprites engine letterboxed "SDL2 copy" "SDL2 geom" SFML floor "eng/SDL2" "eng/SFML" "eng/floor"
results=()
for round in $(seq 1 "$rounds"); do
  for n in $counts; do
    e="-"; l="-"
    if [ "${chunksFor[$n]}" != 0 ]; then
      e="$(fps "$n" engine "$peers/tw_peer_engine" --sprites "$n" --chunks "${chunksFor[$n]}")"
      l="$(fps "$n" letterboxed "$peers/tw_peer_engine" --letterbox --sprites "$n" --chunks "${chunksFor[$n]}")"
    fi
    s="$(fps "$n" "SDL2 copy" "$peers/tw_peer_sdl" --sprites "$n")"
    g="$(fps "$n" "SDL2 geometry" "$peers/tw_peer_sdl" --geometry --sprites "$n")"
    f="-"
    [ "$have_sfml" = 1 ] && f="$(fps "$n" SFML "$peers/tw_peer_sfml" --sprites "$n")"
    o="$(fps "$n" floor "$peers/tw_peer_floor" --sprites "$n")"
    sdl="$(best "$s" "$g")"
    printf "%-6s %-7s %9s %12s %10s %10s %9s %9s %9s %9s %10s\n" "$round" "$n" "$e" "$l" "$s" "$g" "$f" "$o" \
      "$(ratio "$e" "$sdl")" "$(ratio "$e" "$f")" "$(ratio "$e" "$o")"
    results+=("$n $e $l $sdl $f $o")
  done
done
# Other work on the machine only ever slows a program down: the median shows
# the typical figure, the best one the least disturbed. Ratios are of the
# medians (and of the bests).
echo "Over the rounds (goals: at 1,000 sprites the engine >= 1.5 x SDL2 or >= 0.9 x the floor, whichever is lower;"
echo "at 10,000 >= 1.5 x SDL2 and SFML and >= 0.9 x the floor):"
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
    $1 == n { rows++; for (k = 2; k <= 6; k++) val[rows, k] = $k }
    END {
      for (q = 0; q < 2; q++) {
        kind = q ? "best" : "median"
        e = stat(2, kind); l = stat(3, kind); s = stat(4, kind); f = stat(5, kind); o = stat(6, kind)
        printf "  %6d sprites, %-6s fps: engine %s, letterboxed %s, SDL2 %s, SFML %s, floor %s\n", n, kind, e, l, s, f, o
        printf "  %6d sprites, %-6s ratios: engine/SDL2 %s, engine/SFML %s, engine/floor %s, letterboxed/engine %s, letterboxed/floor %s\n",
               n, kind, r(e, s), r(e, f), r(e, o), r(l, e), r(l, o)
      }
    }'
done
