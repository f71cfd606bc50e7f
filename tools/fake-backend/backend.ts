// The fake hosted backend as one fetch-style handler: handle(Request) → Response.
// In memory, fresh per instance; the Node adapter puts it on a socket. The
// auth server (auth.ts), the tables' REST surface (rest.ts) and realtime are
// its parts; what it serves is registered by area in areas.ts.
import { AuthServer } from "./auth";
import { FUNCTIONS, PROCEDURES, TABLES } from "./areas";
import { CORS_HEADERS, chunkedResponse, empty, isRecord, json, pgError, readJson, sseEvent, type Row } from "./http";
import { QueryError } from "./query";
import { RealtimeConnection, type RowChange } from "./realtime";
import { RestTables, readRange } from "./rest";
import { mayCall } from "./rules";
import { StorageServer } from "./storage";
import { consentPage } from "./functions/integrations";
import { newAccountRows } from "./tables/legal";
import type {
  AuthUser,
  BackendApi,
  BackendFunction,
  Caller,
  CallerSession,
  FakeBackendOptions,
  Fault,
  LoggedRequest,
  Procedure,
  ProcedureContext,
  SentMail,
  SentText,
  TableSpec,
} from "./types";

export type {
  Aal,
  AuthUser,
  BackendApi,
  Caller,
  CallerSession,
  FakeBackendOptions,
  Fault,
  FunctionContext,
  LoggedRequest,
  ProcedureContext,
  SentText,
} from "./types";

export const PUBLIC_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJwZW5kcm8tZmFrZS1iYWNrZW5kIiwicmVmIjoibG9jYWwtZGV2Iiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6MjA4Mjc1ODQwMH0.yONZhPkhYulybji0nNEMnDXW-GqIgqGJQPuM5oPtgoM";

export class DroppedConnection extends Error {}

/** The hosted service's `max-rows`: no read answers more rows than this. */
export const MAX_ROWS = 1000;

/** The longest path and query the fake serves. */
export const MAX_ADDRESS_LENGTH = 8000;

export class FakeBackend implements BackendApi {
  readonly publicKey = PUBLIC_KEY;
  readonly requests: LoggedRequest[] = [];
  readonly crashReports: { user_id: string | null; body: unknown }[] = [];
  /** Requests to the functions that act through the user's mail and calendar connections, in arrival order. */
  readonly mailCalendarCalls: { name: string; user_id: string | null; body: unknown }[] = [];
  /** Mails the auth server would have sent: password resets (with their link) and confirmations. */
  readonly mails: SentMail[] = [];
  /** Texts the SMS functions sent, newest last. */
  readonly texts: SentText[] = [];
  /** When set, a sign-up answers without a session and the account waits for confirmation. */
  signupNeedsConfirmation = false;
  /** Whether reads may use aggregate functions (the hosted setting `db-aggregates-enabled`); tests turn it off to see the paged way. */
  aggregatesEnabled = true;
  /** The account the stand-in browser sign-in provider signs in as (found or created by e-mail); none refuses. */
  oauthAccount: string | null = null;
  readonly tables = new Map<string, Row[]>();
  readonly procedures = new Map<string, Procedure>(Object.entries(PROCEDURES));
  readonly functions = new Map<string, BackendFunction>(Object.entries(FUNCTIONS));
  private readonly specs = new Map<string, TableSpec>(Object.entries(TABLES));
  private faults: Fault[] = [];
  private readonly sockets = new Set<RealtimeConnection<Caller>>();
  readonly accessTokenSeconds: number;
  readonly now: () => number;
  /** The most rows one read answers, as the hosted `max-rows`; a test may lift it (Infinity) or lower it on a running backend. */
  maxRows: number;
  private readonly auth: AuthServer;
  private readonly rest: RestTables;
  /** The storage server's objects; tests seed and read them here. */
  readonly storage: StorageServer;

  constructor(options: FakeBackendOptions = {}) {
    this.accessTokenSeconds = options.accessTokenSeconds ?? 3600;
    this.now = options.now ?? Date.now;
    this.maxRows = options.maxRows ?? MAX_ROWS;
    for (const name of this.specs.keys()) this.tables.set(name, []);
    // The getters below are on another object: they read the backend through this name.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const backend = this;
    this.auth = new AuthServer({
      now: this.now,
      accessTokenSeconds: this.accessTokenSeconds,
      mails: this.mails,
      // Read when asked: tests change these on a running backend.
      get signupNeedsConfirmation() {
        return backend.signupNeedsConfirmation;
      },
      get oauthAccount() {
        return backend.oauthAccount;
      },
      rows: (table) => this.rows(table),
      checkKey: (request) => void this.caller(new Request(request.url, { headers: { apikey: request.headers.get("apikey") ?? "" } })),
      onSignUp: (user) => newAccountRows(this, user),
    });
    this.storage = new StorageServer({ now: this.now, context: (caller) => this.context(caller) });
    this.rest = new RestTables(this.tables, this.specs, {
      caller: (request) => this.caller(request),
      context: (caller) => this.context(caller),
      changed: (change) => this.changed(change),
      maxRows: () => this.maxRows,
      aggregates: () => this.aggregatesEnabled,
    });
  }

  // ---- seeding and inspection (tests and the CLI) ----

  /** A new account; a seeded one may bring its fixed id, so it stays the same account across starts. */
  addUser(email: string, password: string, metadata: Row = {}, id?: string): AuthUser {
    return this.auth.addUser(email, password, metadata, id);
  }

  /** The account with this address (any case), as the backend's functions look one up. */
  userByEmail(email: string): AuthUser | undefined {
    return this.auth.userByEmail(email);
  }

  /** The account with this id, as the backend's triggers read it. */
  userById(userId: string): AuthUser | undefined {
    return this.auth.userById(userId);
  }

  /**
   * Removes an account: its sessions end, and every row of a table with an
   * owner column that holds its id goes.
   */
  removeUser(userId: string): void {
    this.auth.removeUser(userId);
    for (const [table, spec] of this.specs) {
      const owner = spec.owner;
      if (owner) this.deleteRows(table, (r) => r[owner] === userId);
    }
  }

  /** The rows of every table with an owner column that holds this id, without hidden columns. */
  ownRows(userId: string): Record<string, Row[]> {
    const out: Record<string, Row[]> = {};
    for (const [table, spec] of this.specs) {
      const owner = spec.owner;
      if (!owner) continue;
      const hidden = new Set(spec.hidden ?? []);
      out[table] = this.rows(table)
        .filter((r) => r[owner] === userId)
        .map((r) => Object.fromEntries(Object.entries(r).filter(([key]) => !hidden.has(key))));
    }
    return out;
  }

  /** Puts rows straight in, past the row rules, with the table's defaults filled in. */
  insertRows(table: string, rows: Row[]): Row[] {
    const spec = this.rest.spec(table);
    const stored = rows.map((row) => this.rest.withDefaults(spec, row, ANONYMOUS));
    this.rows(table).push(...stored);
    for (const row of stored) this.changed({ table, type: "INSERT", record: row, oldRecord: null });
    return stored;
  }

  /** Changes rows straight, past the row rules, and pushes each change to realtime as a REST update would. */
  updateRows(table: string, match: (row: Row) => boolean, patch: Row): Row[] {
    const changed = this.rows(table).filter(match);
    for (const row of changed) {
      const before = { ...row };
      Object.assign(row, patch);
      this.changed({ table, type: "UPDATE", record: row, oldRecord: before });
    }
    return changed;
  }

  /** Removes rows straight, past the row rules, and pushes each deletion to realtime. */
  deleteRows(table: string, match: (row: Row) => boolean): Row[] {
    const rows = this.rows(table);
    const removed = rows.filter(match);
    this.tables.set(
      table,
      rows.filter((r) => !match(r)),
    );
    for (const row of removed) this.changed({ table, type: "DELETE", record: null, oldRecord: row });
    return removed;
  }

  rows(table: string): Row[] {
    const rows = this.tables.get(table);
    if (!rows) throw new Error(`fake backend: no table ${table}`);
    return rows;
  }

  defineTable(name: string, spec: TableSpec): void {
    this.specs.set(name, spec);
    if (!this.tables.has(name)) this.tables.set(name, []);
  }

  /** A sign-in code as the provider's return would carry it, for the PKCE exchange. */
  issueAuthCode(userId: string, challenge: string | null = null, method = "s256", amr = "oauth"): string {
    return this.auth.issueAuthCode(userId, challenge, method, amr);
  }

  /** Whether the user has a second factor: a verified native one, or a phone in `mfa_phone_factors`. */
  hasSecondFactor(user: AuthUser): boolean {
    return this.auth.hasSecondFactor(user);
  }

  /** Whether the session passed a second factor: aal2, or listed by the SMS check in `mfa_verified_sessions`. */
  secondFactorPassed(user: AuthUser | null, session: CallerSession | null): boolean {
    return this.auth.secondFactorPassed(user, session);
  }

  putObject(bucket: string, path: string, bytes: Uint8Array, contentType: string, owner: string | null = null): void {
    this.storage.put(bucket, path, bytes, contentType, owner);
  }

  getObject(bucket: string, path: string): { bytes: Uint8Array; contentType: string } | undefined {
    return this.storage.get(bucket, path);
  }

  injectFault(fault: Fault): void {
    this.faults.push(fault);
  }

  clearFaults(): void {
    this.faults = [];
  }

  requestsTo(path: string): LoggedRequest[] {
    return this.requests.filter((r) => r.path === path);
  }

  // ---- realtime ----

  /**
   * A realtime socket as the client opens it at /realtime/v1/websocket; the
   * answer is undefined when the key in the address is refused.
   */
  openRealtime(url: URL, send: (text: string) => void): RealtimeConnection<Caller> | undefined {
    this.requests.push({ method: "GET", path: url.pathname, query: url.searchParams, headers: new Headers(), body: "" });
    if (url.searchParams.get("apikey") !== PUBLIC_KEY) return undefined;
    const connection = new RealtimeConnection<Caller>(
      {
        userFor: (token) => {
          if (token === undefined || token === PUBLIC_KEY) return null;
          const found = this.auth.callerFor(token);
          return typeof found === "string" || !found.user ? undefined : found;
        },
        visible: (table, caller, row) => this.rest.readable(this.rest.spec(table), caller ?? ANONYMOUS, row),
        now: this.now,
      },
      send,
      (closed) => this.sockets.delete(closed),
    );
    this.sockets.add(connection);
    return connection;
  }

  /** The channels joined on open sockets, e.g. "realtime:tasks:<user id>". */
  realtimeTopics(): string[] {
    return [...this.sockets].flatMap((s) => s.topics);
  }

  private changed(change: RowChange): void {
    // Copies, so later writes to the stored row don't show in a change already sent.
    const copy: RowChange = { ...change, record: change.record && { ...change.record }, oldRecord: change.oldRecord && { ...change.oldRecord } };
    for (const socket of this.sockets) socket.deliver(copy);
  }

  // ---- the handler ----

  async handle(request: Request): Promise<Response> {
    const url = new URL(request.url);
    if (request.method === "OPTIONS") return empty(204, CORS_HEADERS);
    const body = request.method === "GET" || request.method === "HEAD" ? "" : await request.clone().text();
    this.requests.push({ method: request.method, path: url.pathname, query: url.searchParams, headers: request.headers, body });

    const fault = this.takeFault(request.method, url.pathname);
    if (fault?.afterHandling) await this.route(request, url);
    if (fault?.drop) throw new DroppedConnection(`dropped ${request.method} ${url.pathname}`);
    const injected = fault !== undefined && (fault.status !== undefined || fault.until === undefined);
    const response = injected ? json(fault.status ?? 500, fault.body ?? { message: "injected fault" }) : await this.route(request, url);
    // A slow network: the backend answered at once, the answer arrives late.
    if (fault?.until) await fault.until;
    const headers = new Headers(response.headers);
    for (const [k, v] of Object.entries(CORS_HEADERS)) headers.set(k, v);
    return new Response(response.body, { status: response.status, headers });
  }

  private takeFault(method: string, path: string): Fault | undefined {
    const index = this.faults.findIndex(
      (f) => (!f.method || f.method === method) && (typeof f.path === "string" ? path.startsWith(f.path) : f.path.test(path)),
    );
    const fault = this.faults[index];
    if (!fault) return undefined;
    if (fault.times !== undefined && --fault.times <= 0) this.faults.splice(index, 1);
    return fault;
  }

  private async route(request: Request, url: URL): Promise<Response> {
    const path = url.pathname;
    // Assumed: the hosted servers refuse long addresses; Node's own limit (431) lies past this one.
    if (path.length + url.search.length > MAX_ADDRESS_LENGTH) return json(414, { message: "URI Too Long" });
    try {
      if (path.startsWith("/auth/v1/")) return await this.auth.handle(request, url, path.slice("/auth/v1/".length));
      if (path.startsWith("/rest/v1/rpc/")) return await this.rpc(request, url, decodeURIComponent(path.slice("/rest/v1/rpc/".length)));
      if (path.startsWith("/rest/v1/")) return await this.rest.handle(request, url, decodeURIComponent(path.slice("/rest/v1/".length)));
      if (path.startsWith("/storage/v1/")) return await this.storage.handle(request, url, path.slice("/storage/v1/".length), () => this.caller(request));
      if (path.startsWith("/functions/v1/")) return await this.function(request, decodeURIComponent(path.slice("/functions/v1/".length)));
      // The providers' consent page, which the user's browser opens without our keys.
      if (path === "/oauth/consent" && request.method === "GET") return consentPage(this, url);
    } catch (error) {
      if (error instanceof QueryError) return pgError(error.status, error.code, error.message, error.details);
      if (error instanceof CallerError) return error.response;
      throw error;
    }
    return json(404, { message: "no route" });
  }

  // ---- callers ----

  private caller(request: Request): Caller {
    const key = request.headers.get("apikey");
    const authorization = request.headers.get("authorization");
    const token = authorization?.replace(/^Bearer\s+/i, "") ?? key;
    if (key !== PUBLIC_KEY && token !== PUBLIC_KEY)
      throw new CallerError(json(401, { message: "Invalid API key", hint: "Double check your Supabase `anon` or `service_role` API key." }));
    if (!token || token === PUBLIC_KEY) return ANONYMOUS;
    const found = this.auth.callerFor(token);
    if (found === "unknown") throw new CallerError(pgError(401, "PGRST301", "JWT could not be decoded"));
    if (found === "expired") throw new CallerError(pgError(401, "PGRST303", "JWT expired"));
    return found.user ? found : ANONYMOUS;
  }

  private context(caller: Caller): ProcedureContext {
    return { user: caller.user, session: caller.session, now: this.now, rows: (t) => this.rows(t), backend: this };
  }

  private async rpc(request: Request, url: URL, name: string): Promise<Response> {
    const caller = this.caller(request);
    const procedure = this.procedures.get(name);
    if (!procedure) return pgError(404, "PGRST202", `Could not find the function public.${name} without parameters in the schema cache`);
    const args = [...url.searchParams].filter(([key]) => key !== "offset" && key !== "limit");
    const body = request.method === "GET" ? Object.fromEntries(args) : await readJson(request);
    const ctx = this.context(caller);
    if (!mayCall(procedure, ctx)) return pgError(403, "42501", SECOND_FACTOR_REQUIRED);
    try {
      const result = await procedure(ctx, isRecord(body) ? body : {});
      if (result === undefined) return empty(204);
      // An array is a set-returning procedure's rows, which max-rows and a range cut as a table's; a json answer is one value.
      if (Array.isArray(result)) {
        const { offset, end } = readRange(request, url, this.maxRows);
        return json(200, result.slice(offset, end));
      }
      return json(200, result);
    } catch (error) {
      return pgError(400, "P0001", error instanceof Error ? error.message : String(error));
    }
  }

  // ---- functions ----

  private async function(request: Request, name: string): Promise<Response> {
    const caller = this.caller(request);
    const handler = this.functions.get(name);
    if (!handler) return json(404, { code: "NOT_FOUND", message: "Requested function was not found" });
    const text = await request.text();
    let body: unknown = text;
    try {
      body = text === "" ? null : JSON.parse(text);
    } catch {
      // Not JSON: the handler gets the text.
    }
    const ctx = this.context(caller);
    if (!mayCall(handler, ctx)) return functionError(403, "mfa_required", SECOND_FACTOR_REQUIRED);
    return handler({ ...ctx, body, request });
  }
}

const SECOND_FACTOR_REQUIRED = "Verify it's you with your second factor first.";

const ANONYMOUS: Caller = { user: null, session: null };

class CallerError extends Error {
  constructor(readonly response: Response) {
    super("caller refused");
  }
}

/** A server-sent-event answer whose events are written one by one, `gapMs` apart. */
export function sseResponse(events: unknown[], gapMs = 10, headers: Record<string, string> = {}): Response {
  return chunkedResponse(events.map(sseEvent), gapMs, headers);
}

/** The backend functions' failure body. */
export function functionError(status: number, code: string, message: string, details: Row | null = null): Response {
  return json(status, { error: { code, message, details } });
}
