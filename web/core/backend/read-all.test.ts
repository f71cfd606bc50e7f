// @vitest-environment node
import { describe, expect, test } from "vitest";
import { ROWS_PER_READ, readAllRows, type ReadError } from "./read-all";

/** A table of `size` numbered rows read by range, as the backend answers it (at most ROWS_PER_READ a read); `failAt` is the range read that fails. */
function table(size: number, failAt?: number) {
  const asked: [number, number][] = [];
  const query = () => ({
    range(from: number, to: number) {
      asked.push([from, to]);
      const error: ReadError | null = asked.length === failAt ? { message: `range ${failAt} refused` } : null;
      const end = Math.min(to + 1, from + ROWS_PER_READ, size);
      return Promise.resolve({ data: error ? null : Array.from({ length: Math.max(0, end - from) }, (_, i) => from + i), error });
    },
  });
  return { asked, query };
}

describe("readAllRows", () => {
  test.each([
    { size: 0, ranges: 1 },
    { size: 999, ranges: 1 },
    { size: 1000, ranges: 2 },
    { size: 2500, ranges: 3 },
  ])("$size rows come whole in $ranges ranges of 1,000", async ({ size, ranges }) => {
    const { asked, query } = table(size);
    const { data, error } = await readAllRows<number>(query);
    expect(error).toBeNull();
    expect(data).toEqual(Array.from({ length: size }, (_, i) => i));
    expect(asked).toEqual(Array.from({ length: ranges }, (_, i) => [i * 1000, i * 1000 + 999]));
  });

  test("a range that fails after others answers its error and no rows, never a part as the whole", async () => {
    const { asked, query } = table(2500, 2);
    expect(await readAllRows<number>(query)).toEqual({ data: null, error: { message: "range 2 refused" } });
    expect(asked).toHaveLength(2);
  });
});
