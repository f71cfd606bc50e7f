#!/bin/sh
# Chromium on cores of its own (BENCH_BROWSER_CPUS, e.g. 6,7), so the bench's
# fake backend, which stands in for a remote server, doesn't take its time:
#   PENDRO_CHROMIUM=$PWD/../bench/web/pinned-chromium.sh BENCH_BROWSER_CPUS=6,7 taskset -c 4,5 npx tsx ...
exec taskset -c "${BENCH_BROWSER_CPUS:?which cores, e.g. 6,7}" "${BENCH_CHROMIUM:-/usr/lib/chromium/chromium-headless-shell}" "$@"
