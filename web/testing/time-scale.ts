// One factor for every limit the tests set, so a slow or busy machine gets
// room instead of failures: 1 on eight idle cores or more, 4 on two, more
// while other work keeps the machine's run queue longer than its cores, or
// what PENDRO_TEST_TIME_SCALE says. A passing test never waits out a limit, so a
// larger one costs nothing while things work.
import { availableParallelism, loadavg } from "node:os";

const cores = availableParallelism();

export const TIME_SCALE = Number(process.env.PENDRO_TEST_TIME_SCALE) || Math.max(1, 8 / cores, loadavg()[0]! / cores);

export const scaled = (ms: number): number => Math.round(ms * TIME_SCALE);
