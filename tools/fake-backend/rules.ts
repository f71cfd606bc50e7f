// The row rules every table answers to: its own read and write rules, else
// the default per-user rule on its owner column.
import type { Row } from "./http";
import type { ProcedureContext, TableSpec, WriteAction } from "./types";

// The second-factor gate belongs here, ahead of both rules: a session that
// hasn't passed its user's factor reaches only the rows it needs to pass it.
// Its predicate is not written yet; when it is, `mayRead` and `mayWrite`
// check it first, so every table (its own rule or the default) gets it.

/** The table's read rule; without one, the owner rule. */
export function mayRead(spec: TableSpec, ctx: ProcedureContext, row: Row): boolean {
  return spec.read ? spec.read(ctx, row) : ownsRow(spec, ctx, row);
}

/** The table's write rule for one row and action; without one, the owner rule. */
export function mayWrite(spec: TableSpec, ctx: ProcedureContext, row: Row, action: WriteAction): boolean {
  return spec.write ? spec.write(ctx, row, action) : ownsRow(spec, ctx, row);
}

/** The default row rule: a signed-in caller sees and writes only rows that carry its id in the owner column. */
function ownsRow(spec: TableSpec, ctx: ProcedureContext, row: Row): boolean {
  if (!spec.owner) return true;
  return ctx.user !== null && row[spec.owner] === ctx.user.id;
}
