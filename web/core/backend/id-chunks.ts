// Reads of rows by a list of ids. A list of hundreds of ids in one `in`
// filter makes an address that servers refuse (431, 414), and a refused read
// would look like "no rows"; so ids go out at most 100 a request.

export const IDS_PER_REQUEST = 100;

/**
 * Runs `read` over the ids in chunks, one request after another, and joins the
 * rows in chunk order. A chunk whose read fails (or throws) counts as empty.
 */
export async function readByIds<T>(ids: readonly string[], read: (chunk: string[]) => PromiseLike<{ data: T[] | null; error: unknown }>): Promise<T[]> {
  const rows: T[] = [];
  for (let start = 0; start < ids.length; start += IDS_PER_REQUEST) {
    const answer = await Promise.resolve(read(ids.slice(start, start + IDS_PER_REQUEST))).catch(() => null);
    if (answer && !answer.error && answer.data) rows.push(...answer.data);
  }
  return rows;
}
