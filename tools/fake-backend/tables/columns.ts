// Column defaults and row rules the area tables share.
import type { Row } from "../http";
import type { ProcedureContext, WriteAction } from "../types";

export const uuid = () => crypto.randomUUID();
export const now = (ctx: ProcedureContext) => new Date(ctx.now()).toISOString();
export const caller = (ctx: ProcedureContext) => ctx.user?.id ?? null;
export const nothing = () => null;
export const zero = () => 0;

export const emptyList = () => [];
export const emptyObject = () => ({});
export const no = () => false;

/** A history table: the caller may add rows of their own, and change or remove none. */
export const appendOnly =
  (owner: string) =>
  (ctx: ProcedureContext, row: Row, action: WriteAction): boolean =>
    action === "insert" && ctx.user !== null && row[owner] === ctx.user.id;

/** Tables that only the backend's own procedures and functions write. */
export const noClientWrites = () => false;
