// Our reading of the hosted backend: its tables and row rules, procedures and
// functions, as far as the front end uses them. Everything here is an
// assumption about a service we can't reach; later features add to it.
import { json, type Row } from "./http";
import type { FunctionContext, ProcedureContext } from "./backend";

export interface TableSpec {
  /** Columns with the default a new row takes when the insert leaves them out. */
  columns: Record<string, (ctx: ProcedureContext) => unknown>;
  primaryKey: string[];
  /** Column that must hold the caller's user id: the row-level rule of the table. */
  owner?: string;
  /** Only read by the front end; writes are refused as by a missing policy. */
  readOnly?: boolean;
}

const uuid = () => crypto.randomUUID();
const now = (ctx: ProcedureContext) => new Date(ctx.now()).toISOString();
const caller = (ctx: ProcedureContext) => ctx.user?.id ?? null;
const nothing = () => null;
const zero = () => 0;

export const TABLES: Record<string, TableSpec> = {
  account_balances: {
    columns: { user_id: caller, balance_cents: zero, lifetime_charges_cents: zero, lifetime_topups_cents: zero },
    primaryKey: ["user_id"],
    owner: "user_id",
    readOnly: true,
  },
  ledger_entries: {
    columns: { id: uuid, user_id: caller, created_at: now, amount_cents: zero, kind: () => "charge", feature: nothing },
    primaryKey: ["id"],
    owner: "user_id",
    readOnly: true,
  },
};

export type Procedure = (ctx: ProcedureContext, args: Row) => unknown;

/** None of the front end's procedures is read yet; tests script their own. */
export const PROCEDURES: Record<string, Procedure> = {};

export type BackendFunction = (ctx: FunctionContext) => Response | Promise<Response>;

export const FUNCTIONS: Record<string, BackendFunction> = {
  /** Stores the report as sent; the front end ignores the answer. */
  "report-crash"(ctx) {
    ctx.backend.crashReports.push({ user_id: ctx.user?.id ?? null, body: ctx.body });
    return json(200, { ok: true });
  },
};

/** The development backend's demo account, printed by the CLI on start. */
export const DEMO_USER = { email: "demo@pendro.local", password: "pendro-demo" };
