# Timing helpers the benchmark scripts source (not run on its own).

# Median of the numbers on standard input, one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Wall-clock seconds with nanoseconds.
now() { date +%s.%N; }
# Seconds one command takes (its output discarded).
seconds() {
    local start end
    start=$(now)
    "$@" >/dev/null 2>&1
    end=$(now)
    echo "$end - $start" | bc -l
}
# $1 / $2 with two decimals.
ratio() { echo "scale=2; $1 / $2" | bc -l; }
