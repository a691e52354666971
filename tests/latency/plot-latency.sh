#!/bin/bash
# One PNG of the latency distributions that SkyPlateLatencyBench measured (its --data file): for each scan
# rate a panel with the cumulative share of samples against milliseconds, touch-down and a move's first
# response, dispatched on the 10 ms tick and on scan. Needs gnuplot (gnuplot-nox).
#
#   tests/latency/plot-latency.sh SAMPLES [PNG]     (PNG defaults to docs/latency.png)
#
# The samples of one tracking profile: PROFILE=responsive picks the other (default classic; samples of
# an older bench without the profile column count as classic).
set -euo pipefail

samples=${1:?usage: plot-latency.sh SAMPLES [PNG]}
profile=${PROFILE:-classic}
png=${2:-docs/latency.png}
command -v gnuplot >/dev/null || { echo "plot-latency.sh: gnuplot is missing (apt-get install gnuplot-nox)" >&2; exit 1; }
[ -r "$samples" ] || { echo "plot-latency.sh: cannot read $samples" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One file per series: the sorted samples with their cumulative share.
series() {  # mode rate what
    awk -v mode="$1" -v rate="$2" -v what="$3" -v profile="$profile" \
        '$1 == mode && $2 == rate && $3 == what && ($5 == profile || ($5 == "" && profile == "classic")) { print $4 }' \
        "$samples" |
        sort -g | awk '{ value[NR] = $1 } END { for (i = 1; i <= NR; ++i) print value[i], i / NR }' > "$work/$1-$2-$3"
}

plots=()
for rate in 100 200; do
    curves=()
    for mode in tick scan; do
        for what in touch-down move-first-response; do
            series "$mode" "$rate" "$what"
            [ -s "$work/$mode-$rate-$what" ] || continue
            label="$what, dispatch on $mode"
            dash=$([ "$mode" = tick ] && echo 1 || echo 2)
            colour=$([ "$what" = touch-down ] && echo '#1f77b4' || echo '#d62728')
            curves+=("'$work/$mode-$rate-$what' using 1:2 with steps lw 2 dt $dash lc rgb '$colour' title '${label//-/ }'")
        done
    done
    [ ${#curves[@]} -gt 0 ] || continue
    joined=$(printf '%s, ' "${curves[@]}")
    plots+=("set title 'Scan written to TUIO datagram, $rate scans/s'; plot ${joined%, }")
done
[ ${#plots[@]} -gt 0 ] || { echo "plot-latency.sh: no samples in $samples" >&2; exit 1; }

{
    echo "set terminal pngcairo size 1400,560 font 'DejaVu Sans,11'"
    echo "set output '$png'"
    echo "set multiplot layout 1,${#plots[@]}"
    echo "set xlabel 'milliseconds'; set ylabel 'share of samples'; set yrange [0:1]; set xrange [0:*]"
    echo "set grid; set key bottom right"
    printf '%s\n' "${plots[@]}"
    echo "unset multiplot"
} | gnuplot
echo "$png"
