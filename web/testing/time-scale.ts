// One factor for every limit the tests set, so a slow machine gets room
// instead of failures: 1 on eight cores or more, 4 on two, or what
// PENDRO_TEST_TIME_SCALE says. A passing test never waits out a limit, so a
// larger one costs nothing while things work.
import { availableParallelism } from "node:os";

export const TIME_SCALE = Number(process.env.PENDRO_TEST_TIME_SCALE) || Math.max(1, 8 / availableParallelism());

export const scaled = (ms: number): number => Math.round(ms * TIME_SCALE);
