// Reads of lists that can be longer than one answer. The hosted backend cuts
// every read at its max-rows (1,000 rows), without an error and without a
// notice, so such a list is read a range at a time until a short range ends it.

/** The hosted backend's max-rows, so the most rows one range read here asks for. */
export const ROWS_PER_READ = 1000;

/** A failed read as the backend client answers it. */
export interface ReadError {
  message: string;
  code?: string;
}

interface RangeRead {
  range(from: number, to: number): PromiseLike<{ data: unknown; error: ReadError | null }>;
}

/**
 * Every row of a query, in ranges of `ROWS_PER_READ`. `query` makes the query
 * afresh for each range and orders it by a stable key (unique, or ending in a
 * unique column), so ranges read one after another hold each row once. The
 * first failed range is the answer: a list with rows missing is never given
 * as whole.
 */
export async function readAllRows<T>(query: () => RangeRead): Promise<{ data: T[]; error: null } | { data: null; error: ReadError }> {
  const rows: T[] = [];
  for (let from = 0; ; from += ROWS_PER_READ) {
    const { data, error } = await query().range(from, from + ROWS_PER_READ - 1);
    if (error) return { data: null, error };
    const page = (data ?? []) as T[];
    rows.push(...page);
    if (page.length < ROWS_PER_READ) return { data: rows, error: null };
  }
}
