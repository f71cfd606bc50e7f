// The PostgREST query dialect that postgrest-js emits: select lists, column
// filters with their operators, or/and groups, order, limit and offset.
import type { Row } from "./http";

export class QueryError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
    readonly details: string | null = null,
  ) {
    super(message);
  }
}

export type Condition =
  { kind: "filter"; column: string; op: string; value: string; negate: boolean } | { kind: "group"; op: "or" | "and"; items: Condition[]; negate: boolean };

const OPERATORS = new Set(["eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike", "is", "in", "cs", "cd", "match", "imatch"]);

/** Splits on commas that are outside parentheses, braces and double quotes. */
export function splitTopLevel(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quoted = false;
  let current = "";
  for (const ch of text) {
    if (ch === '"') quoted = !quoted;
    if (!quoted && (ch === "(" || ch === "{")) depth++;
    if (!quoted && (ch === ")" || ch === "}")) depth--;
    if (ch === "," && depth === 0 && !quoted) {
      parts.push(current);
      current = "";
    } else current += ch;
  }
  if (current !== "") parts.push(current);
  return parts;
}

/** "op.value" or "not.op.value" as given after a column. */
export function parseFilter(column: string, expression: string): Condition {
  let negate = false;
  let rest = expression;
  if (rest.startsWith("not.")) {
    negate = true;
    rest = rest.slice(4);
  }
  const dot = rest.indexOf(".");
  const op = dot < 0 ? rest : rest.slice(0, dot);
  if (!OPERATORS.has(op)) throw new QueryError(400, "PGRST100", `"failed to parse filter (${expression})" (line 1, column 1)`);
  // A value in double quotes (how a logic tree carries commas, dots and brackets) stands for its inside, escapes undone.
  const value = dot < 0 ? "" : rest.slice(dot + 1);
  const quoted = op !== "in" && value.length >= 2 && value.startsWith('"') && value.endsWith('"');
  return { kind: "filter", column, op, value: quoted ? value.slice(1, -1).replace(/\\(.)/g, "$1") : value, negate };
}

/** The inside of or=(…) / and=(…): "a.eq.1,and(b.gt.2,c.is.null)". */
export function parseGroup(op: "or" | "and", inner: string, negate = false): Condition {
  const items = splitTopLevel(inner).map((part): Condition => {
    const nested = /^(not\.)?(or|and)\((.*)\)$/s.exec(part);
    if (nested) return parseGroup(nested[2] as "or" | "and", nested[3] ?? "", nested[1] !== undefined);
    const dot = part.indexOf(".");
    if (dot < 0) throw new QueryError(400, "PGRST100", `"failed to parse logic tree ((${inner}))" (line 1, column 1)`);
    return parseFilter(part.slice(0, dot), part.slice(dot + 1));
  });
  return { kind: "group", op, items, negate };
}

function unquote(value: string): string {
  return value.length >= 2 && value.startsWith('"') && value.endsWith('"') ? value.slice(1, -1) : value;
}

function listValues(value: string): string[] {
  const inner = value.replace(/^[({]/, "").replace(/[)}]$/, "");
  return inner === "" ? [] : splitTopLevel(inner).map(unquote);
}

function comparable(actual: unknown, text: string): unknown {
  if (typeof actual === "number") return Number(text);
  if (typeof actual === "boolean") return text === "true";
  return text;
}

function likeToRegExp(pattern: string, flags: string): RegExp {
  const escaped = pattern
    .replace(/[.+?^${}()|[\]\\]/g, "\\$&")
    .replace(/[*%]/g, ".*")
    .replace(/_/g, ".");
  return new RegExp(`^${escaped}$`, flags);
}

/** A time stamp as the database reads one: a date, a time and an offset (Z or ±hh:mm). */
const TIMESTAMP = /^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}(:?\d{2})?)$/;
const instant = (value: unknown) => (typeof value === "string" && TIMESTAMP.test(value) ? Date.parse(value.replace(" ", "T")) : NaN);

function compare(a: unknown, b: unknown): number {
  if (a === b) return 0;
  if (a === null || a === undefined) return 1;
  if (b === null || b === undefined) return -1;
  // Time stamps compare as instants: the same one written with another offset is equal.
  const [x, y] = [instant(a), instant(b)];
  if (!Number.isNaN(x) && !Number.isNaN(y)) return x === y ? 0 : x < y ? -1 : 1;
  return (a as number | string) < (b as number | string) ? -1 : 1;
}

function testFilter(row: Row, f: Extract<Condition, { kind: "filter" }>): boolean {
  const actual = row[f.column];
  switch (f.op) {
    case "is":
      if (f.value === "null") return actual === null || actual === undefined;
      if (f.value === "true") return actual === true;
      if (f.value === "false") return actual === false;
      return false;
    case "in":
      return actual !== null && actual !== undefined && listValues(f.value).some((v) => comparable(actual, v) === actual);
    case "cs":
    case "cd": {
      if (!Array.isArray(actual)) return false;
      const values = listValues(f.value);
      const items = actual.map(String);
      return f.op === "cs" ? values.every((v) => items.includes(v)) : items.every((v) => values.includes(v));
    }
    case "like":
    case "ilike":
      return typeof actual === "string" && likeToRegExp(f.value, f.op === "ilike" ? "i" : "").test(actual);
    case "match":
    case "imatch":
      return typeof actual === "string" && new RegExp(f.value, f.op === "imatch" ? "i" : "").test(actual);
  }
  if (actual === null || actual === undefined) return false;
  const c = compare(actual, comparable(actual, f.value));
  switch (f.op) {
    case "eq":
      return c === 0;
    case "neq":
      return c !== 0;
    case "gt":
      return c > 0;
    case "gte":
      return c >= 0;
    case "lt":
      return c < 0;
    case "lte":
      return c <= 0;
  }
  return false;
}

export function matches(row: Row, condition: Condition): boolean {
  const result =
    condition.kind === "filter"
      ? testFilter(row, condition)
      : condition.op === "or"
        ? condition.items.some((c) => matches(row, c))
        : condition.items.every((c) => matches(row, c));
  return condition.negate ? !result : result;
}

export function conditionColumns(condition: Condition): string[] {
  return condition.kind === "filter" ? [condition.column] : condition.items.flatMap(conditionColumns);
}

export interface OrderTerm {
  column: string;
  descending: boolean;
  nullsFirst: boolean;
}

export function parseOrder(text: string): OrderTerm[] {
  return splitTopLevel(text).map((term) => {
    const [column = "", ...modifiers] = term.split(".");
    const descending = modifiers.includes("desc");
    const nullsFirst = modifiers.includes("nullsfirst") || (descending && !modifiers.includes("nullslast"));
    return { column, descending, nullsFirst };
  });
}

export function sortRows(rows: Row[], order: OrderTerm[]): Row[] {
  return [...rows].sort((a, b) => {
    for (const term of order) {
      const x = a[term.column];
      const y = b[term.column];
      const xNull = x === null || x === undefined;
      const yNull = y === null || y === undefined;
      if (xNull || yNull) {
        if (xNull && yNull) continue;
        return xNull === term.nullsFirst ? -1 : 1;
      }
      const c = compare(x, y);
      if (c !== 0) return term.descending ? -c : c;
    }
    return 0;
  });
}

export interface SelectItem {
  alias: string;
  column: string;
}

/** A to-one embed: `[alias:]table[!hint](columns)`, read over a declared foreign key. */
export interface EmbedItem {
  alias: string;
  table: string;
  /** The foreign-key column named after "!", when the select names one. */
  hint: string | null;
  select: SelectList;
}

export type SelectList = (SelectItem | EmbedItem)[] | "*";

export const isEmbed = (item: SelectItem | EmbedItem): item is EmbedItem => "table" in item;

/** "*", "id,title", "name:title", "created_at::text", "account_id,accounts(name)", "*,acct:accounts!account_id(*)". */
export function parseSelect(text: string | null): SelectList {
  if (text === null || text.trim() === "" || text.trim() === "*") return "*";
  const items: (SelectItem | EmbedItem)[] = [];
  let star = false;
  for (const raw of splitTopLevel(text.replace(/\s+/g, ""))) {
    const open = raw.indexOf("(");
    if (open >= 0) {
      if (!raw.endsWith(")")) throw new QueryError(400, "PGRST100", `"failed to parse select parameter (${text})" (line 1, column 1)`);
      const head = raw.slice(0, open);
      const colon = head.indexOf(":");
      const target = colon < 0 ? head : head.slice(colon + 1);
      const [table = "", hint = null] = target.split("!");
      items.push({ alias: colon < 0 ? table : head.slice(0, colon), table, hint, select: parseSelect(raw.slice(open + 1, -1)) });
      continue;
    }
    if (raw === "*") {
      star = true;
      continue;
    }
    const withoutCast = raw.replace(/::\w+$/, "");
    const colon = withoutCast.indexOf(":");
    items.push(colon < 0 ? { alias: withoutCast, column: withoutCast } : { alias: withoutCast.slice(0, colon), column: withoutCast.slice(colon + 1) });
  }
  // "*" beside embeds keeps every column; beside plain columns it already covers them.
  if (star) return items.some(isEmbed) ? [{ alias: "*", column: "*" }, ...items.filter(isEmbed)] : "*";
  return items;
}

/** The row shaped by the select list; `embed` answers an embed's value for the row. */
export function project(row: Row, select: SelectList, embed: (item: EmbedItem, row: Row) => unknown = () => null): Row {
  if (select === "*") return { ...row };
  const out: Row = {};
  for (const item of select) {
    if (isEmbed(item)) out[item.alias] = embed(item, row);
    else if (item.column === "*") Object.assign(out, row);
    else out[item.alias] = row[item.column] ?? null;
  }
  return out;
}
