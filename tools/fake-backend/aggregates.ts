// PostgREST's aggregate functions in a select list without grouping columns
// ("seconds:duration_seconds.sum()", "count()"): one row over every row the
// rule and the filters let through, whatever the range. The hosted service
// answers them only where its `db-aggregates-enabled` setting is on; off, it
// refuses them (PGRST123), as the fake does when told so.
import { json, type Row } from "./http";
import { QueryError, splitTopLevel } from "./query";

export interface Aggregate {
  alias: string;
  fn: "sum" | "count" | "min" | "max";
  /** Null for a bare `count()`. */
  column: string | null;
}

const AGGREGATE = /^(?:(\w+):)?(?:(\w+)\.)?(sum|count|min|max)\(\)$/;

/** The select list's aggregates when it holds nothing else; null for any other select list. */
export function parseAggregates(select: string | null): Aggregate[] | null {
  if (!select) return null;
  const items = splitTopLevel(select.replace(/\s+/g, "")).map((raw) => AGGREGATE.exec(raw));
  if (items.length === 0 || items.some((m) => m === null)) return null;
  return items.map((m) => {
    const [, alias, column = null, fn] = m!;
    if (column === null && fn !== "count") throw new QueryError(400, "PGRST100", `"failed to parse select parameter (${select})" (line 1, column 1)`);
    return { alias: alias ?? fn!, fn: fn as Aggregate["fn"], column };
  });
}

export const aggregateColumns = (aggregates: Aggregate[]): string[] => aggregates.flatMap((a) => (a.column ? [a.column] : []));

/** The one row the aggregates answer over these rows; a sum, min or max over no value is null, as SQL's is. */
export function aggregateAnswer(aggregates: Aggregate[], rows: Row[], enabled: boolean): Response {
  if (!enabled) return json(400, { code: "PGRST123", message: "Use of aggregate functions is not allowed", details: null, hint: null });
  const out: Row = {};
  for (const { alias, fn, column } of aggregates) {
    const values = column === null ? rows.map(() => 1) : rows.map((r) => r[column]).filter((v) => v !== null && v !== undefined);
    if (fn === "count") out[alias] = values.length;
    else if (values.length === 0) out[alias] = null;
    else if (fn === "sum") out[alias] = (values as number[]).reduce((sum, v) => sum + Number(v), 0);
    else out[alias] = (values as (number | string)[]).reduce((best, v) => ((fn === "min" ? v < best : v > best) ? v : best));
  }
  return json(200, [out]);
}
