// The types the engine and the area files share. Nothing here imports the
// engine: the area files see the backend only through `BackendApi`.
import type { Row } from "./http";

export interface AuthUser {
  id: string;
  email: string;
  password: string;
  created_at: string;
  user_metadata: Row;
  /** Second factors as the auth server lists them on the user ({ id, factor_type, status }); secrets are kept apart. */
  factors: Row[];
  /** False after a sign-up that needs confirmation: password sign-in is refused until it is set. */
  confirmed: boolean;
  /** A test shortcut: new sessions start at aal2, as if the factor had just been passed. */
  signsInAtAal2: boolean;
}

export type Aal = "aal1" | "aal2";

/** What the row rules and functions know of the calling session. */
export interface CallerSession {
  id: string;
  aal: Aal;
  methods: string[];
}

export interface Caller {
  user: AuthUser | null;
  session: CallerSession | null;
}

/** A text message the SMS provider would have delivered. */
export interface SentText {
  userId: string;
  phone: string;
  code: string;
  body: string;
  sentAt: number;
  /** Used, or voided by too many wrong tries or a newer code. */
  used: boolean;
  /** The sign-in session that asked for it: the code counts only there. */
  sessionId: string;
  /** Wrong codes tried against it. */
  wrongTries: number;
}

/** A mail the auth server would have sent: a password reset (with its link) or a confirmation. */
export interface SentMail {
  kind: "recovery" | "signup";
  email: string;
  redirectTo: string | null;
  link?: string;
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: Headers;
  body: string;
}

export interface Fault {
  method?: string;
  /** A path prefix ("/rest/v1/ledger_entries") or a pattern. */
  path: string | RegExp;
  /** Answer with this status and body… */
  status?: number;
  body?: unknown;
  /** …or break the connection (the Node adapter drops the socket). */
  drop?: boolean;
  /**
   * The request is handled first (its writes stay) and only its answer is
   * replaced by the status or the drop: the work was done, the answer lost.
   */
  afterHandling?: boolean;
  /** Delivers the answer (the injected one, else the real one, made on arrival) only once this settles. */
  until?: Promise<unknown>;
  /** How many requests it hits; unlimited when absent. */
  times?: number;
}

export interface FakeBackendOptions {
  /** Lifetime of access tokens; short values let tests watch the client refresh. */
  accessTokenSeconds?: number;
  now?: () => number;
  /**
   * The most rows one read answers, as the hosted `max-rows` (1,000); a
   * range past it is cut, a count still counts every row. Infinity for none.
   */
  maxRows?: number;
}

/** What the tables, procedures and functions may use of the backend they run in (FakeBackend implements it). */
export interface BackendApi {
  readonly now: () => number;
  readonly crashReports: { user_id: string | null; body: unknown }[];
  /** Requests to the functions that act through the user's mail and calendar connections, in arrival order. */
  readonly mailCalendarCalls: { name: string; user_id: string | null; body: unknown }[];
  readonly texts: SentText[];
  rows(table: string): Row[];
  insertRows(table: string, rows: Row[]): Row[];
  updateRows(table: string, match: (row: Row) => boolean, patch: Row): Row[];
  deleteRows(table: string, match: (row: Row) => boolean): Row[];
  userByEmail(email: string): AuthUser | undefined;
  userById(userId: string): AuthUser | undefined;
  /** Removes an account, its sessions and its own rows. */
  removeUser(userId: string): void;
  /** The rows of every table with an owner column holding this id. */
  ownRows(userId: string): Record<string, Row[]>;
  hasSecondFactor(user: AuthUser): boolean;
  /** Storage: puts an object at a path of a bucket, past the policies; reads one back. */
  putObject(bucket: string, path: string, bytes: Uint8Array, contentType: string, owner?: string | null): void;
  getObject(bucket: string, path: string): { bytes: Uint8Array; contentType: string } | undefined;
  secondFactorPassed(user: AuthUser | null, session: CallerSession | null): boolean;
}

export interface ProcedureContext {
  user: AuthUser | null;
  session: CallerSession | null;
  now(): number;
  rows(table: string): Row[];
  backend: BackendApi;
}

export interface FunctionContext extends ProcedureContext {
  body: unknown;
  request: Request;
}

export type WriteAction = "insert" | "update" | "delete";

export interface TableSpec {
  /** Columns with the default a new row takes when the insert leaves them out. */
  columns: Record<string, (ctx: ProcedureContext) => unknown>;
  primaryKey: string[];
  /** Column that must hold the caller's user id: the default row rule, for reads and writes. */
  owner?: string;
  /** Only read by the front end; writes are refused as by a missing policy. */
  readOnly?: boolean;
  /** The read rule, of the caller, its session and the row, in place of the owner rule. */
  read?: (ctx: ProcedureContext, row: Row) => boolean;
  /**
   * The write rule in place of the owner rule: an insert it refuses fails, as
   * does an update that would leave a row it refuses; rows it refuses are
   * not updated or deleted (PostgreSQL's policies hide them).
   */
  write?: (ctx: ProcedureContext, row: Row, action: WriteAction) => boolean;
  /** Columns the rule and the functions read that no query may select or filter on. */
  hidden?: string[];
  /** Column sets no two rows may share (rows with a null in the set don't count), as unique constraints. */
  unique?: string[][];
  /** Foreign keys: a column and the table whose primary key it holds; to-one embeds follow them. */
  references?: Record<string, string>;
  /**
   * Rows a caller may read only some columns of (as a column grant would give),
   * besides the rows the read rule gives whole: such a row shows only `columns`
   * and matches a filter or sorts only on `columns`. Never written nor pushed.
   */
  partialRead?: { rule: (ctx: ProcedureContext, row: Row) => boolean; columns: string[] };
  /** Columns only the backend sets (a trigger, a function): a client's values for them are ignored. */
  backendOwned?: string[];
  /**
   * What a session that hasn't passed its user's second factor may still do
   * here: only what it needs to pass it. Absent: nothing until it passes.
   */
  beforeSecondFactor?: { read?: boolean; write?: WriteAction[] };
  /** What the hosted table's triggers do after a client's write to one of its rows (the stored row; the old one for a delete). */
  afterWrite?: (ctx: ProcedureContext, row: Row, action: WriteAction) => void;
}

export type Procedure = (ctx: ProcedureContext, args: Row) => unknown;

export type BackendFunction = (ctx: FunctionContext) => Response | Promise<Response>;

/**
 * One area of the hosted backend as we read it: its tables with their row
 * rules, its procedures and functions, and what we assumed to write them.
 */
export interface Area {
  name: string;
  /** What this area takes on trust of the hosted backend, one statement each. */
  assumptions: string[];
  tables?: Record<string, TableSpec>;
  procedures?: Record<string, Procedure>;
  functions?: Record<string, BackendFunction>;
  /** Changes to other areas' rules (e.g. a share widens who reads a meeting), applied once every table is registered. */
  extend?: (tables: Record<string, TableSpec>) => void;
}
