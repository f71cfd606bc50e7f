// The row rules every table answers to: its own read and write rules, else
// the default per-user rule on its owner column.
import type { Row } from "./http";
import type { ProcedureContext, TableSpec, WriteAction } from "./types";

/**
 * The second-factor gate, ahead of every table's rules and every procedure
 * and function: the user has no second factor yet (a new account keeps
 * working through onboarding), or this session passed it (aal2, or listed as
 * passed by text message). A password alone reaches nothing else.
 */
export function secondFactorMet(ctx: ProcedureContext): boolean {
  return ctx.user === null || !ctx.backend.hasSecondFactor(ctx.user) || ctx.backend.secondFactorPassed(ctx.user, ctx.session);
}

/** The table's read rule (without one, the owner rule), behind the second-factor gate. */
export function mayRead(spec: TableSpec, ctx: ProcedureContext, row: Row): boolean {
  if (!secondFactorMet(ctx) && !spec.beforeSecondFactor?.read) return false;
  return spec.read ? spec.read(ctx, row) : ownsRow(spec, ctx, row);
}

/** The table's write rule for one row and action (without one, the owner rule), behind the second-factor gate. */
export function mayWrite(spec: TableSpec, ctx: ProcedureContext, row: Row, action: WriteAction): boolean {
  if (!secondFactorMet(ctx) && !spec.beforeSecondFactor?.write?.includes(action)) return false;
  return spec.write ? spec.write(ctx, row, action) : ownsRow(spec, ctx, row);
}

/** A column grant's part of a row (`partialRead`) is never open before the second factor. */
export function mayReadPart(spec: TableSpec, ctx: ProcedureContext, row: Row): boolean {
  return spec.partialRead !== undefined && secondFactorMet(ctx) && spec.partialRead.rule(ctx, row);
}

const runsBeforeSecondFactor = new WeakSet<object>();

/** Marks a procedure or function that a session needs before its second factor (the SMS check, say): the gate lets it through. */
export function beforeSecondFactor<T extends object>(handler: T): T {
  runsBeforeSecondFactor.add(handler);
  return handler;
}

/** Whether the gate lets this call through for the caller. */
export function mayCall(handler: object, ctx: ProcedureContext): boolean {
  return runsBeforeSecondFactor.has(handler) || secondFactorMet(ctx);
}

/** The default row rule: a signed-in caller sees and writes only rows that carry its id in the owner column. */
function ownsRow(spec: TableSpec, ctx: ProcedureContext, row: Row): boolean {
  if (!spec.owner) return true;
  return ctx.user !== null && row[spec.owner] === ctx.user.id;
}
