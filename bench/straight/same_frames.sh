#!/bin/sh
# mode13-tool render and mode13-straight give the same raw frames, byte for
# byte: the demo character from the start view (more passes than one cycle
# of frames) and turned by held view keys, and the huge-faces speed case
# when MODE13_PERF_CASES names a folder that has it. With STRAIGHT_WINDOW,
# the window yardstick also runs a few passes of the demo on SDL's dummy
# video and ends well.
#   same_frames.sh TOOL STRAIGHT [STRAIGHT_WINDOW]
set -eu
tool=$1
straight=$2
straight_window=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/mode13-same-frames.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$tool" demo "$work/demo" >/dev/null
# Left and Up held from the start, Up let go at pass 9, "-" held from pass
# 12 and let go at 20, Home at pass 25; Left stays down to the end.
cat >"$work/turn.keys" <<'KEYS'
0: E0 4B E0 48
9: E0 C8
12: 0C
20: 8C
25: 47 C7
KEYS

same() {
    name=$1
    shift
    "$tool" render "$@" --threads 1 --raw "$work/tool.raw"
    "$straight" "$@" --raw "$work/straight.raw"
    if ! cmp "$work/tool.raw" "$work/straight.raw"; then
        echo "$name: the frames differ" >&2
        exit 1
    fi
    echo "$name: $(wc -c <"$work/tool.raw") bytes the same"
}

same "demo, start view" "$work/demo" --passes 31
same "demo, turned" "$work/demo" --passes 30 --keys "$work/turn.keys"
if [ -n "${MODE13_PERF_CASES:-}" ] && [ -d "$MODE13_PERF_CASES/huge-faces" ]; then
    same "huge faces" "$MODE13_PERF_CASES/huge-faces" --passes 3
fi
if [ -n "$straight_window" ]; then
    SDL_VIDEODRIVER=dummy "$straight_window" "$work/demo" --passes 3
    echo "window: 3 passes shown"
fi
