// The REST surface of the tables (PostgREST's): reads with select lists,
// embeds and filters, and writes, each under the table's row rules.
import { empty, isRecord, json, pgError, readJson, type Row } from "./http";
import {
  QueryError,
  conditionColumns,
  isEmbed,
  matches,
  parseFilter,
  parseGroup,
  parseOrder,
  parseSelect,
  project,
  sortRows,
  type Condition,
  type EmbedItem,
  type SelectList,
} from "./query";
import type { RowChange } from "./realtime";
import { aggregateAnswer, aggregateColumns, parseAggregates } from "./aggregates";
import { mayRead, mayReadPart, mayWrite } from "./rules";
import type { Caller, ProcedureContext, TableSpec, WriteAction } from "./types";

/** What the REST surface needs of the backend it runs in. */
export interface RestHost {
  /** The calling user and session; throws the refusal for a bad key or token. */
  caller(request: Request): Caller;
  context(caller: Caller): ProcedureContext;
  /** Pushes a row change to realtime. */
  changed(change: RowChange): void;
  /** The most rows one read answers (the hosted `max-rows`). */
  maxRows(): number;
  /** Whether aggregate functions in a select list are answered (the hosted `db-aggregates-enabled`). */
  aggregates(): boolean;
}

export class RestTables {
  constructor(
    /** Each table's rows, by name: the backend's own map, so tests that set a table see it here. */
    private readonly tables: Map<string, Row[]>,
    private readonly specs: Map<string, TableSpec>,
    private readonly host: RestHost,
  ) {}

  private rowsOf(table: string): Row[] {
    const rows = this.tables.get(table);
    if (!rows) throw new Error(`fake backend: no table ${table}`);
    return rows;
  }

  spec(table: string): TableSpec {
    const spec = this.specs.get(table);
    if (!spec) throw new QueryError(404, "PGRST205", `Could not find the table 'public.${table}' in the schema cache`);
    return spec;
  }

  withDefaults(spec: TableSpec, row: Row, caller: Caller): Row {
    const ctx = this.host.context(caller);
    const out: Row = {};
    for (const [column, fallback] of Object.entries(spec.columns)) out[column] = column in row ? row[column] : fallback(ctx);
    return out;
  }

  private checkColumns(table: string, spec: TableSpec, columns: Iterable<string>): void {
    for (const column of columns)
      if (!(column in spec.columns) || spec.hidden?.includes(column)) throw new QueryError(400, "42703", `column ${table}.${column} does not exist`);
  }

  private shown(spec: TableSpec, row: Row): Row {
    if (!spec.hidden) return row;
    const out = { ...row };
    for (const column of spec.hidden) delete out[column];
    return out;
  }

  /** The foreign-key column of `table` that an embed of `embed.table` follows; PGRST200 when none is declared. */
  private embedColumn(table: string, spec: TableSpec, embed: EmbedItem): string {
    const columns = Object.entries(spec.references ?? {}).filter(
      ([column, target]) => target === embed.table && (embed.hint === null || embed.hint === column),
    );
    if (columns.length !== 1)
      throw new QueryError(400, "PGRST200", `Could not find a relationship between '${table}' and '${embed.table}' in the schema cache`);
    return columns[0]![0];
  }

  /** For `rows!inner(…)` of a table that references this one: the referencing column, the embed's rows being those that point here. */
  private innerManyColumn(table: string, embed: EmbedItem): string | null {
    if (embed.hint !== "inner") return null;
    const columns = Object.entries(this.spec(embed.table).references ?? {}).filter(([, target]) => target === table);
    return columns.length === 1 ? columns[0]![0] : null;
  }

  /** The rows of an inner to-many embed for this row that the caller may read. */
  private innerManyRows(spec: TableSpec, caller: Caller, embed: EmbedItem, column: string, row: Row): Row[] {
    const key = row[spec.primaryKey[0] ?? "id"];
    const target = this.spec(embed.table);
    return this.rowsOf(embed.table).filter((r) => r[column] === key && this.readable(target, caller, r));
  }

  private checkSelect(table: string, spec: TableSpec, select: SelectList): void {
    if (select === "*") return;
    this.checkColumns(
      table,
      spec,
      select.filter((item) => !isEmbed(item) && item.column !== "*").map((item) => (item as { column: string }).column),
    );
    for (const item of select)
      if (isEmbed(item)) {
        if (this.innerManyColumn(table, item) === null) this.embedColumn(table, spec, item);
        this.checkSelect(item.table, this.spec(item.table), item.select);
      }
  }

  /** A row as the select list asks for it; an embedded row is there only when the caller may read it, else null. */
  private shape(table: string, caller: Caller, row: Row, select: SelectList): Row {
    const spec = this.spec(table);
    const partial = this.partialColumns(spec, caller, row);
    if (partial) row = Object.fromEntries(Object.entries(row).filter(([column]) => partial.includes(column)));
    return this.shown(
      spec,
      project(row, select, (embed, from) => {
        const many = this.innerManyColumn(table, embed);
        if (many !== null) return this.innerManyRows(spec, caller, embed, many, from).map((r) => this.shape(embed.table, caller, r, embed.select));
        const key = from[this.embedColumn(table, spec, embed)];
        if (key === null || key === undefined) return null;
        const target = this.spec(embed.table);
        const id = target.primaryKey[0] ?? "id";
        const found = this.rowsOf(embed.table).find((r) => r[id] === key && (this.readable(target, caller, r) || this.partialColumns(target, caller, r)));
        return found ? this.shape(embed.table, caller, found, embed.select) : null;
      }),
    );
  }

  /** A client's row without the columns the backend sets itself (as a trigger would overwrite them). */
  private withoutBackendOwned(spec: TableSpec, row: Row): Row {
    if (!spec.backendOwned) return row;
    return Object.fromEntries(Object.entries(row).filter(([column]) => !spec.backendOwned!.includes(column)));
  }

  /** A row the caller reads only some columns of (`partialRead`); null when it reads the row whole or not at all. */
  private partialColumns(spec: TableSpec, caller: Caller, row: Row): string[] | null {
    if (!spec.partialRead || this.readable(spec, caller, row) || !mayReadPart(spec, this.host.context(caller), row)) return null;
    return spec.partialRead.columns;
  }

  private conditions(url: URL, table: string, spec: TableSpec): Condition[] {
    const reserved = new Set(["select", "order", "limit", "offset", "on_conflict", "columns"]);
    const conditions: Condition[] = [];
    for (const [key, value] of url.searchParams) {
      if (reserved.has(key)) continue;
      const group = /^(not\.)?(or|and)$/.exec(key);
      if (group) {
        const inner = value.replace(/^\(/, "").replace(/\)$/, "");
        conditions.push(parseGroup(group[2] as "or" | "and", inner, group[1] !== undefined));
      } else conditions.push(parseFilter(key, value));
    }
    this.checkColumns(table, spec, conditions.flatMap(conditionColumns));
    return conditions;
  }

  async handle(request: Request, url: URL, table: string): Promise<Response> {
    const caller = this.host.caller(request);
    const { user } = caller;
    const spec = this.spec(table);
    const rows = this.rowsOf(table);
    const prefer = request.headers.get("prefer") ?? "";
    const aggregates = parseAggregates(url.searchParams.get("select"));
    const select = aggregates ? "*" : parseSelect(url.searchParams.get("select"));
    this.checkSelect(table, spec, select);
    if (aggregates) this.checkColumns(table, spec, aggregateColumns(aggregates));
    const conditions = this.conditions(url, table, spec);
    const hit = (row: Row) => this.readable(spec, caller, row) && conditions.every((c) => matches(row, c));
    const refused = () => pgError(403, "42501", `new row violates row-level security policy for table "${table}"`);
    const wantsObject = (request.headers.get("accept") ?? "").includes("application/vnd.pgrst.object+json");
    const representation = prefer.includes("return=representation");

    const answer = (found: Row[], status: number, total?: number): Response => {
      const headers: Record<string, string> = {};
      if (total !== undefined) headers["content-range"] = found.length ? `0-${found.length - 1}/${total}` : `*/${total}`;
      const shaped = found.map((r) => this.shape(table, caller, r, select));
      if (wantsObject) {
        if (shaped.length !== 1)
          return json(406, {
            code: "PGRST116",
            message: "JSON object requested, multiple (or no) rows returned",
            details: `The result contains ${shaped.length} rows`,
            hint: null,
          });
        return json(status, shaped[0], headers);
      }
      return json(status, shaped, headers);
    };

    if (request.method === "GET" || request.method === "HEAD") {
      // A partly readable row matches, and sorts, only on the columns its reader may see.
      const seen = (row: Row): Row | null => {
        if (this.readable(spec, caller, row)) return row;
        const columns = this.partialColumns(spec, caller, row);
        return columns ? Object.fromEntries(Object.entries(row).filter(([column]) => columns.includes(column))) : null;
      };
      const views = new Map<Row, Row>();
      for (const row of rows) {
        const view = seen(row);
        if (view && conditions.every((c) => conditionColumns(c).every((column) => column in view) && matches(view, c))) views.set(view, row);
      }
      // An inner to-many embed keeps only the rows that some readable row of it points to.
      for (const embed of select === "*" ? [] : select.filter(isEmbed)) {
        const column = this.innerManyColumn(table, embed);
        if (column !== null) for (const [view, row] of views) if (this.innerManyRows(spec, caller, embed, column, row).length === 0) views.delete(view);
      }
      let found = [...views.values()];
      const order = url.searchParams.get("order");
      if (order) {
        const terms = parseOrder(order);
        this.checkColumns(
          table,
          spec,
          terms.map((t) => t.column),
        );
        found = sortRows([...views.keys()], terms).map((view) => views.get(view)!);
      }
      if (aggregates) return aggregateAnswer(aggregates, found, this.host.aggregates());
      const total = found.length;
      const { offset, end } = readRange(request, url, this.host.maxRows());
      found = found.slice(offset, end);
      const counted = prefer.includes("count=") ? total : undefined;
      if (request.method === "HEAD") return empty(200, counted === undefined ? {} : { "content-range": `*/${counted}` });
      const response = answer(found, 200, counted);
      if (counted !== undefined && found.length) response.headers.set("content-range", `${offset}-${offset + found.length - 1}/${counted}`);
      return response;
    }

    if (spec.readOnly || !user) {
      const reason = !user ? "anonymous callers can't write" : "";
      return pgError(user ? 403 : 401, "42501", `new row violates row-level security policy for table "${table}"`, reason || null);
    }

    if (request.method === "POST") {
      const body = await readJson(request);
      const sent = (Array.isArray(body) ? body : [body]).filter(isRecord);
      for (const row of sent)
        for (const column of Object.keys(row))
          if (!(column in spec.columns)) throw new QueryError(400, "PGRST204", `Could not find the '${column}' column of '${table}' in the schema cache`);
      const input = sent.map((row) => this.withoutBackendOwned(spec, row));
      const upsert = /resolution=(merge|ignore)-duplicates/.exec(prefer)?.[1];
      // Only an upsert names its conflict target, and only a key can be one; a plain insert conflicts on its keys alone.
      const keys = [spec.primaryKey, ...(spec.unique ?? [])];
      const target = url.searchParams.get("on_conflict")?.split(",");
      const conflict = upsert && target ? target : spec.primaryKey;
      if (!keys.some((key) => key.length === conflict.length && key.every((c) => conflict.includes(c))))
        return pgError(400, "42P10", "there is no unique or exclusion constraint matching the ON CONFLICT target");
      const written: Row[] = [];
      for (const given of input) {
        const row = this.withDefaults(spec, given, caller);
        if (!this.writable(spec, caller, row, "insert")) return refused();
        const existing = rows.find((r) => conflict.every((c) => r[c] === row[c]));
        const taken = keys
          .filter((key) => key !== conflict)
          .find((key) => key.every((c) => row[c] !== null && row[c] !== undefined) && rows.some((r) => r !== existing && key.every((c) => r[c] === row[c])));
        if (taken)
          return pgError(
            409,
            "23505",
            `duplicate key value violates unique constraint "${table}_${taken.join("_")}_key"`,
            `Key (${taken.join(", ")}) already exists.`,
          );
        if (existing) {
          if (!upsert)
            return pgError(409, "23505", `duplicate key value violates unique constraint "${table}_pkey"`, `Key (${conflict.join(", ")}) already exists.`);
          if (!this.readable(spec, caller, existing) || !this.writable(spec, caller, existing, "update")) return refused();
          if (upsert === "merge" && !this.writable(spec, caller, { ...existing, ...given }, "update")) return refused();
          if (upsert === "merge") {
            const before = { ...existing };
            Object.assign(existing, given);
            spec.afterWrite?.(this.host.context(caller), existing, "update");
            this.host.changed({ table, type: "UPDATE", record: existing, oldRecord: before });
          }
          written.push(existing);
          continue;
        }
        rows.push(row);
        spec.afterWrite?.(this.host.context(caller), row, "insert");
        written.push(row);
        this.host.changed({ table, type: "INSERT", record: row, oldRecord: null });
      }
      return representation ? answer(written, 201) : empty(201);
    }

    if (request.method === "PATCH") {
      const sent = await readJson(request);
      if (!isRecord(sent)) return pgError(400, "PGRST102", "Empty or invalid json");
      for (const column of Object.keys(sent))
        if (!(column in spec.columns)) throw new QueryError(400, "PGRST204", `Could not find the '${column}' column of '${table}' in the schema cache`);
      const patch = this.withoutBackendOwned(spec, sent);
      // Rows the rule doesn't let the caller update are left alone, as PostgreSQL's policies do.
      const changed = rows.filter((row) => hit(row) && this.writable(spec, caller, row, "update"));
      for (const row of changed) if (!this.writable(spec, caller, { ...row, ...patch }, "update")) return refused();
      for (const row of changed) {
        const before = { ...row };
        Object.assign(row, patch);
        spec.afterWrite?.(this.host.context(caller), row, "update");
        this.host.changed({ table, type: "UPDATE", record: row, oldRecord: before });
      }
      return representation ? answer(changed, 200) : empty(204);
    }

    if (request.method === "DELETE") {
      const removed = rows.filter((row) => hit(row) && this.writable(spec, caller, row, "delete"));
      this.tables.set(
        table,
        rows.filter((r) => !removed.includes(r)),
      );
      for (const row of removed) {
        spec.afterWrite?.(this.host.context(caller), row, "delete");
        this.host.changed({ table, type: "DELETE", record: null, oldRecord: row });
      }
      return representation ? answer(removed, 200) : empty(204);
    }
    return pgError(405, "PGRST117", `Unsupported HTTP method: ${request.method}`);
  }

  /** The table's read rule; without one, the owner rule. */
  readable(spec: TableSpec, caller: Caller, row: Row): boolean {
    return mayRead(spec, this.host.context(caller), row);
  }

  /** The table's write rule for one row and action; without one, the owner rule. */
  private writable(spec: TableSpec, caller: Caller, row: Row, action: WriteAction): boolean {
    return mayWrite(spec, this.host.context(caller), row, action);
  }
}

/**
 * The rows a read asks for, [offset, end): its `offset` and `limit`, else its
 * `Range` header ("0-999", "1000-"), cut to `maxRows` rows as the hosted
 * `max-rows` cuts every answer, whatever it asked for.
 */
export function readRange(request: Request, url: URL, maxRows: number): { offset: number; end: number } {
  let offset = Number(url.searchParams.get("offset") ?? 0);
  const limit = url.searchParams.get("limit");
  let end = limit === null ? Infinity : offset + Number(limit);
  const range = /^\s*(\d+)-(\d*)\s*$/.exec(request.headers.get("range") ?? "");
  if (range && !url.searchParams.has("offset") && limit === null) {
    offset = Number(range[1]);
    end = range[2] === "" ? Infinity : Number(range[2]) + 1;
  }
  return { offset, end: Math.min(end, offset + maxRows) };
}
