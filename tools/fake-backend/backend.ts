// The fake hosted backend as one fetch-style handler: handle(Request) → Response.
// In memory, fresh per instance; the Node adapter puts it on a socket.
import { CORS_HEADERS, chunkedResponse, empty, isRecord, json, pgError, readJson, sseEvent, type Row } from "./http";
import { randomToken, sha256Base64url, signJwt } from "./jwt";
import { FUNCTIONS, PROCEDURES, TABLES, newAccountRows, totpQrSvg, type BackendFunction, type Procedure, type TableSpec, type WriteAction } from "./fixtures";
import { newTotpSecret, totpMatches } from "./totp";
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
import { RealtimeConnection, type RowChange } from "./realtime";

export const PUBLIC_KEY =
  "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJwZW5kcm8tZmFrZS1iYWNrZW5kIiwicmVmIjoibG9jYWwtZGV2Iiwicm9sZSI6ImFub24iLCJpYXQiOjE3NjcyMjU2MDAsImV4cCI6MjA4Mjc1ODQwMH0.yONZhPkhYulybji0nNEMnDXW-GqIgqGJQPuM5oPtgoM";
const JWT_SECRET = "pendro-fake-backend-local-only";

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

interface Session {
  id: string;
  userId: string;
  accessToken: string;
  refreshToken: string;
  expiresAt: number;
  revoked: boolean;
  aal: Aal;
  amr: { method: string; timestamp: number }[];
}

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
  used: boolean;
}

interface PendingCode {
  userId: string;
  challenge: string | null;
  method: string;
  /** The authentication method the session it opens records. */
  amr: string;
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
  /** Delivers the answer (the injected one, else the real one, made on arrival) only once this settles. */
  until?: Promise<unknown>;
  /** How many requests it hits; unlimited when absent. */
  times?: number;
}

export class DroppedConnection extends Error {}

export interface ProcedureContext {
  user: AuthUser | null;
  session: CallerSession | null;
  now(): number;
  rows(table: string): Row[];
  backend: FakeBackend;
}

export interface FunctionContext extends ProcedureContext {
  body: unknown;
  request: Request;
}

export interface FakeBackendOptions {
  /** Lifetime of access tokens; short values let tests watch the client refresh. */
  accessTokenSeconds?: number;
  now?: () => number;
}

export class FakeBackend {
  readonly publicKey = PUBLIC_KEY;
  readonly requests: LoggedRequest[] = [];
  readonly crashReports: { user_id: string | null; body: unknown }[] = [];
  /** Requests to the functions that act through the user's mail and calendar connections, in arrival order. */
  readonly mailCalendarCalls: { name: string; user_id: string | null; body: unknown }[] = [];
  /** Mails the auth server would have sent: password resets (with their link) and confirmations. */
  readonly mails: { kind: "recovery" | "signup"; email: string; redirectTo: string | null; link?: string }[] = [];
  /** Texts the SMS functions sent, newest last. */
  readonly texts: SentText[] = [];
  /** When set, a sign-up answers without a session and the account waits for confirmation. */
  signupNeedsConfirmation = false;
  /** The account the stand-in browser sign-in provider signs in as (found or created by e-mail); none refuses. */
  oauthAccount: string | null = null;
  readonly tables = new Map<string, Row[]>();
  readonly procedures = new Map<string, Procedure>(Object.entries(PROCEDURES));
  readonly functions = new Map<string, BackendFunction>(Object.entries(FUNCTIONS));
  private readonly specs = new Map<string, TableSpec>(Object.entries(TABLES));
  private readonly users = new Map<string, AuthUser>();
  private readonly sessions: Session[] = [];
  private readonly codes = new Map<string, PendingCode>();
  private readonly totpSecrets = new Map<string, string>();
  private readonly challenges = new Map<string, { factorId: string; userId: string; expiresAt: number }>();
  private faults: Fault[] = [];
  private readonly sockets = new Set<RealtimeConnection<Caller>>();
  private readonly accessTokenSeconds: number;
  readonly now: () => number;

  constructor(options: FakeBackendOptions = {}) {
    this.accessTokenSeconds = options.accessTokenSeconds ?? 3600;
    this.now = options.now ?? Date.now;
    for (const name of this.specs.keys()) this.tables.set(name, []);
  }

  // ---- seeding and inspection (tests and the CLI) ----

  addUser(email: string, password: string, metadata: Row = {}): AuthUser {
    const user: AuthUser = {
      id: crypto.randomUUID(),
      email,
      password,
      created_at: new Date(this.now()).toISOString(),
      user_metadata: metadata,
      factors: [],
      confirmed: true,
      signsInAtAal2: false,
    };
    this.users.set(user.id, user);
    return user;
  }

  /** The account with this address (any case), as the backend's functions look one up. */
  userByEmail(email: string): AuthUser | undefined {
    const wanted = email.trim().toLowerCase();
    return [...this.users.values()].find((u) => u.email.toLowerCase() === wanted);
  }

  /** Puts rows straight in, past the row rules, with the table's defaults filled in. */
  insertRows(table: string, rows: Row[]): Row[] {
    const spec = this.spec(table);
    const stored = rows.map((row) => this.withDefaults(spec, row, ANONYMOUS));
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
    this.tables.set(table, rows.filter((r) => !match(r)));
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
    const code = crypto.randomUUID();
    this.codes.set(code, { userId, challenge, method, amr });
    return code;
  }

  /** Whether the user has a second factor: a verified native one, or a phone in `mfa_phone_factors`. */
  hasSecondFactor(user: AuthUser): boolean {
    return user.factors.some((f) => f.status === "verified") || this.rows("mfa_phone_factors").some((r) => r.user_id === user.id);
  }

  /** Whether the session passed a second factor: aal2, or listed by the SMS check in `mfa_verified_sessions`. */
  secondFactorPassed(user: AuthUser | null, session: CallerSession | null): boolean {
    if (!user || !session) return false;
    return session.aal === "aal2" || this.rows("mfa_verified_sessions").some((r) => r.user_id === user.id && r.session_id === session.id);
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
          const session = this.sessions.find((s) => s.accessToken === token && !s.revoked);
          if (!session || session.expiresAt * 1000 <= this.now()) return undefined;
          const user = this.users.get(session.userId);
          return user ? { user, session: callerSession(session) } : undefined;
        },
        visible: (table, caller, row) => this.readable(this.spec(table), caller ?? ANONYMOUS, row),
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
    try {
      if (path.startsWith("/auth/v1/")) return await this.auth(request, url, path.slice("/auth/v1/".length));
      if (path.startsWith("/rest/v1/rpc/")) return await this.rpc(request, url, decodeURIComponent(path.slice("/rest/v1/rpc/".length)));
      if (path.startsWith("/rest/v1/")) return await this.rest(request, url, decodeURIComponent(path.slice("/rest/v1/".length)));
      if (path.startsWith("/functions/v1/")) return await this.function(request, decodeURIComponent(path.slice("/functions/v1/".length)));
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
    const session = this.sessions.find((s) => s.accessToken === token && !s.revoked);
    if (!session) throw new CallerError(pgError(401, "PGRST301", "JWT could not be decoded"));
    if (session.expiresAt * 1000 <= this.now()) throw new CallerError(pgError(401, "PGRST303", "JWT expired"));
    const user = this.users.get(session.userId) ?? null;
    return user ? { user, session: callerSession(session) } : ANONYMOUS;
  }

  private context(caller: Caller): ProcedureContext {
    return { user: caller.user, session: caller.session, now: this.now, rows: (t) => this.rows(t), backend: this };
  }

  // ---- auth ----

  private publicUser(user: AuthUser): Row {
    const confirmedAt = user.confirmed ? user.created_at : null;
    return {
      id: user.id,
      aud: "authenticated",
      role: "authenticated",
      email: user.email,
      email_confirmed_at: confirmedAt,
      confirmed_at: confirmedAt,
      phone: "",
      last_sign_in_at: new Date(this.now()).toISOString(),
      app_metadata: { provider: "email", providers: ["email"] },
      user_metadata: user.user_metadata,
      identities: [],
      ...(user.factors.length ? { factors: user.factors } : {}),
      created_at: user.created_at,
      updated_at: user.created_at,
      is_anonymous: false,
    };
  }

  /**
   * Issues tokens. A new session starts at aal1 with the given method; `reuse`
   * keeps a session (its id, level and methods) and revokes its old tokens,
   * raised to `raise` when a factor was just passed.
   */
  private async openSession(user: AuthUser, method: string, reuse?: Session, raise?: { aal: Aal; method: string }): Promise<Row> {
    const issuedAt = Math.floor(this.now() / 1000);
    const expiresAt = issuedAt + this.accessTokenSeconds;
    const aal: Aal = raise?.aal ?? reuse?.aal ?? (user.signsInAtAal2 ? "aal2" : "aal1");
    const amr = [...(reuse?.amr ?? [{ method, timestamp: issuedAt }])];
    if (raise) amr.unshift({ method: raise.method, timestamp: issuedAt });
    const sessionId = reuse?.id ?? crypto.randomUUID();
    const accessToken = await signJwt(
      {
        aud: "authenticated",
        exp: expiresAt,
        iat: issuedAt,
        iss: "fake-backend/auth/v1",
        sub: user.id,
        email: user.email,
        phone: "",
        app_metadata: { provider: "email", providers: ["email"] },
        user_metadata: user.user_metadata,
        role: "authenticated",
        aal,
        amr,
        session_id: sessionId,
        is_anonymous: false,
        jti: randomToken(8),
      },
      JWT_SECRET,
    );
    const session: Session = { id: sessionId, userId: user.id, accessToken, refreshToken: randomToken(), expiresAt, revoked: false, aal, amr };
    if (reuse) reuse.revoked = true;
    this.sessions.push(session);
    return {
      access_token: accessToken,
      token_type: "bearer",
      expires_in: this.accessTokenSeconds,
      expires_at: expiresAt,
      refresh_token: session.refreshToken,
      user: this.publicUser(user),
    };
  }

  private authError(status: number, code: string, message: string): Response {
    return json(status, { code: status, error_code: code, msg: message });
  }

  private async auth(request: Request, url: URL, route: string): Promise<Response> {
    // The provider's sign-in is a page navigation: no key header.
    if (route === "authorize" && request.method === "GET") return this.authorize(url);
    this.caller(new Request(request.url, { headers: { apikey: request.headers.get("apikey") ?? "" } }));
    const body = request.method === "POST" || request.method === "PUT" ? await readJson(request) : undefined;
    const input = isRecord(body) ? body : {};

    if (route === "token") {
      const grant = url.searchParams.get("grant_type");
      if (grant === "password") {
        const user = [...this.users.values()].find((u) => u.email === input.email && u.password === input.password);
        if (!user) return this.authError(400, "invalid_credentials", "Invalid login credentials");
        if (!user.confirmed) return this.authError(400, "email_not_confirmed", "Email not confirmed");
        return json(200, await this.openSession(user, "password"));
      }
      if (grant === "refresh_token") {
        const session = this.sessions.find((s) => s.refreshToken === input.refresh_token);
        const user = session && !session.revoked ? this.users.get(session.userId) : undefined;
        if (!session || !user) return this.authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        return json(200, await this.openSession(user, "password", session));
      }
      if (grant === "pkce") {
        const code = typeof input.auth_code === "string" ? this.codes.get(input.auth_code) : undefined;
        const verifier = typeof input.code_verifier === "string" ? input.code_verifier : "";
        if (!code) return this.authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found");
        const expected = code.method === "plain" ? verifier : await sha256Base64url(verifier);
        if (code.challenge !== null && code.challenge !== expected) return this.authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
        this.codes.delete(input.auth_code as string);
        const user = this.users.get(code.userId);
        if (!user) return this.authError(404, "user_not_found", "User not found");
        return json(200, await this.openSession(user, code.amr));
      }
      return this.authError(400, "validation_failed", "unsupported_grant_type");
    }

    if (route === "signup") {
      const email = typeof input.email === "string" ? input.email.toLowerCase() : "";
      const password = typeof input.password === "string" ? input.password : "";
      if (!email || password.length < 6) return this.authError(422, "weak_password", "Password should be at least 6 characters.");
      if ([...this.users.values()].some((u) => u.email === email)) return this.authError(422, "user_already_exists", "User already registered");
      const metadata = isRecord(input.data) ? input.data : {};
      const user = this.addUser(email, password, metadata);
      newAccountRows(this, user);
      if (!this.signupNeedsConfirmation) return json(200, await this.openSession(user, "password"));
      user.confirmed = false;
      this.mails.push({ kind: "signup", email, redirectTo: url.searchParams.get("redirect_to") });
      return json(200, this.publicUser(user));
    }

    if (route === "recover") {
      const email = String(input.email ?? "").toLowerCase();
      const user = [...this.users.values()].find((u) => u.email === email);
      // Answered alike whether or not the account exists; only a real one gets mail.
      if (user) {
        const redirectTo = url.searchParams.get("redirect_to");
        const challenge = typeof input.code_challenge === "string" ? input.code_challenge : null;
        const method = typeof input.code_challenge_method === "string" ? input.code_challenge_method : "s256";
        const code = this.issueAuthCode(user.id, challenge, method, "recovery");
        this.mails.push({ kind: "recovery", email, redirectTo, ...(redirectTo ? { link: withQuery(redirectTo, "code", code) } : {}) });
      }
      return json(200, {});
    }
    if (route === "resend") {
      this.mails.push({ kind: "signup", email: String(input.email ?? ""), redirectTo: url.searchParams.get("redirect_to") });
      return json(200, {});
    }

    const session = this.bearerSession(request);
    const user = session ? this.users.get(session.userId) : undefined;
    if (route === "logout") {
      if (session) for (const s of this.sessions) if (s.userId === session.userId) s.revoked = true;
      return empty(204);
    }
    if (!session) return this.authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    if (!user) return this.authError(404, "user_not_found", "User not found");

    if (route === "user") {
      if (request.method === "GET") return json(200, this.publicUser(user));
      if (request.method !== "PUT") return this.authError(405, "method_not_allowed", `no ${request.method} on /user`);
      const asked = Object.entries(input).filter(([key, value]) => value !== null && value !== undefined && !key.startsWith("code_challenge"));
      if (asked.some(([key]) => key !== "password")) return this.authError(422, "validation_failed", "the fake backend changes only the password");
      const password = input.password;
      if (typeof password !== "string" || password.length < 6) return this.authError(422, "weak_password", "Password should be at least 6 characters.");
      user.password = password;
      return json(200, this.publicUser(user));
    }

    if (route.startsWith("factors")) return this.factors(request, route, input, user, session);
    return this.authError(404, "not_found", `no auth route ${route}`);
  }

  /** The stand-in for a provider's sign-in page: straight back to `redirect_to` with a code. */
  private authorize(url: URL): Response {
    const redirectTo = url.searchParams.get("redirect_to");
    if (!redirectTo) return this.authError(400, "validation_failed", "redirect_to is required");
    if (!this.oauthAccount) return redirect(withQuery(redirectTo, "error_description", "The provider refused the sign-in."));
    const email = this.oauthAccount.toLowerCase();
    const user = [...this.users.values()].find((u) => u.email === email) ?? this.addUser(email, randomToken());
    const code = this.issueAuthCode(user.id, url.searchParams.get("code_challenge"), url.searchParams.get("code_challenge_method") ?? "s256", "oauth");
    return redirect(withQuery(redirectTo, "code", code));
  }

  private async factors(request: Request, route: string, input: Row, user: AuthUser, session: Session): Promise<Response> {
    const passed = this.secondFactorPassed(user, callerSession(session));
    const refusedAal = (what: string) => this.authError(403, "insufficient_aal", `AAL2 required to ${what}`);

    if (route === "factors" && request.method === "POST") {
      if (input.factor_type !== "totp") return this.authError(422, "validation_failed", "the fake backend enrols only totp factors");
      // Else a password alone could add a factor and pass the gate with it.
      if (this.hasSecondFactor(user) && !passed) return refusedAal("enroll a new factor");
      const name = typeof input.friendly_name === "string" ? input.friendly_name : "";
      if (name && user.factors.some((f) => f.friendly_name === name))
        return this.authError(422, "mfa_factor_name_conflict", `A factor with the friendly name "${name}" for this user already exists`);
      const id = crypto.randomUUID();
      const secret = newTotpSecret();
      const issuer = typeof input.issuer === "string" && input.issuer ? input.issuer : "Pendro";
      const uri = `otpauth://totp/${encodeURIComponent(issuer)}:${encodeURIComponent(user.email)}?secret=${secret}&issuer=${encodeURIComponent(issuer)}`;
      const at = new Date(this.now()).toISOString();
      user.factors.push({ id, friendly_name: name, factor_type: "totp", status: "unverified", created_at: at, updated_at: at });
      this.totpSecrets.set(id, secret);
      return json(200, { id, type: "totp", friendly_name: name, totp: { qr_code: totpQrSvg(uri), secret, uri } });
    }

    const match = /^factors\/([^/]+)(?:\/(challenge|verify))?$/.exec(route);
    const factor = match ? user.factors.find((f) => f.id === match[1]) : undefined;
    if (!match || !factor) return this.authError(404, "mfa_factor_not_found", "Factor not found");
    const action = match[2];

    if (action === "challenge" && request.method === "POST") {
      const id = crypto.randomUUID();
      const expiresAt = Math.floor(this.now() / 1000) + 300;
      this.challenges.set(id, { factorId: String(factor.id), userId: user.id, expiresAt });
      return json(200, { id, type: "totp", expires_at: expiresAt });
    }

    if (action === "verify" && request.method === "POST") {
      const challenge = typeof input.challenge_id === "string" ? this.challenges.get(input.challenge_id) : undefined;
      if (!challenge || challenge.factorId !== factor.id || challenge.userId !== user.id)
        return this.authError(422, "mfa_factor_not_found", "MFA factor with the provided challenge ID not found");
      this.challenges.delete(input.challenge_id as string);
      if (challenge.expiresAt * 1000 <= this.now()) return this.authError(422, "mfa_challenge_expired", "MFA challenge has expired, verify against another challenge or create a new challenge.");
      const secret = this.totpSecrets.get(String(factor.id));
      const code = typeof input.code === "string" ? input.code : "";
      if (!secret || !(await totpMatches(secret, code, this.now()))) return this.authError(422, "mfa_verification_failed", "Invalid TOTP code entered");
      factor.status = "verified";
      factor.updated_at = new Date(this.now()).toISOString();
      return json(200, await this.openSession(user, "password", session, { aal: "aal2", method: "totp" }));
    }

    if (!action && request.method === "DELETE") {
      // Else removing the factor and setting up a new one would pass the gate.
      if (factor.status === "verified" && !passed) return refusedAal("unenroll a verified factor");
      user.factors = user.factors.filter((f) => f !== factor);
      this.totpSecrets.delete(String(factor.id));
      return json(200, { id: factor.id });
    }
    return this.authError(405, "method_not_allowed", `no ${request.method} on /${route}`);
  }

  private bearerSession(request: Request): Session | undefined {
    const token = request.headers.get("authorization")?.replace(/^Bearer\s+/i, "");
    const session = this.sessions.find((s) => s.accessToken === token && !s.revoked);
    return session && session.expiresAt * 1000 > this.now() ? session : undefined;
  }

  // ---- tables ----

  private spec(table: string): TableSpec {
    const spec = this.specs.get(table);
    if (!spec) throw new QueryError(404, "PGRST205", `Could not find the table 'public.${table}' in the schema cache`);
    return spec;
  }

  private withDefaults(spec: TableSpec, row: Row, caller: Caller): Row {
    const ctx = this.context(caller);
    const out: Row = {};
    for (const [column, fallback] of Object.entries(spec.columns)) out[column] = column in row ? row[column] : fallback(ctx);
    return out;
  }

  private checkColumns(table: string, spec: TableSpec, columns: Iterable<string>): void {
    for (const column of columns)
      if (!(column in spec.columns) || spec.hidden?.includes(column))
        throw new QueryError(400, "42703", `column ${table}.${column} does not exist`);
  }

  private shown(spec: TableSpec, row: Row): Row {
    if (!spec.hidden) return row;
    const out = { ...row };
    for (const column of spec.hidden) delete out[column];
    return out;
  }

  /** The foreign-key column of `table` that an embed of `embed.table` follows; PGRST200 when none is declared. */
  private embedColumn(table: string, spec: TableSpec, embed: EmbedItem): string {
    const columns = Object.entries(spec.references ?? {}).filter(([column, target]) => target === embed.table && (embed.hint === null || embed.hint === column));
    if (columns.length !== 1)
      throw new QueryError(400, "PGRST200", `Could not find a relationship between '${table}' and '${embed.table}' in the schema cache`);
    return columns[0]![0];
  }

  private checkSelect(table: string, spec: TableSpec, select: SelectList): void {
    if (select === "*") return;
    this.checkColumns(table, spec, select.filter((item) => !isEmbed(item) && item.column !== "*").map((item) => (item as { column: string }).column));
    for (const item of select)
      if (isEmbed(item)) {
        this.embedColumn(table, spec, item);
        this.checkSelect(item.table, this.spec(item.table), item.select);
      }
  }

  /** A row as the select list asks for it; an embedded row is there only when the caller may read it, else null. */
  private shape(table: string, caller: Caller, row: Row, select: SelectList): Row {
    const spec = this.spec(table);
    const partial = this.partialColumns(spec, caller, row);
    if (partial) row = Object.fromEntries(Object.entries(row).filter(([column]) => partial.includes(column)));
    return this.shown(spec, project(row, select, (embed, from) => {
      const key = from[this.embedColumn(table, spec, embed)];
      if (key === null || key === undefined) return null;
      const target = this.spec(embed.table);
      const id = target.primaryKey[0] ?? "id";
      const found = this.rows(embed.table).find((r) => r[id] === key && (this.readable(target, caller, r) || this.partialColumns(target, caller, r)));
      return found ? this.shape(embed.table, caller, found, embed.select) : null;
    }));
  }

  /** The table's read rule; without one, the owner rule. */
  private readable(spec: TableSpec, caller: Caller, row: Row): boolean {
    return spec.read ? spec.read(this.context(caller), row) : ownsRow(spec, caller.user, row);
  }

  /** A row the caller reads only some columns of (`partialRead`); null when it reads the row whole or not at all. */
  private partialColumns(spec: TableSpec, caller: Caller, row: Row): string[] | null {
    if (!spec.partialRead || this.readable(spec, caller, row) || !spec.partialRead.rule(this.context(caller), row)) return null;
    return spec.partialRead.columns;
  }

  /** The table's write rule for one row and action; without one, the owner rule. */
  private writable(spec: TableSpec, caller: Caller, row: Row, action: WriteAction): boolean {
    return spec.write ? spec.write(this.context(caller), row, action) : ownsRow(spec, caller.user, row);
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

  private async rest(request: Request, url: URL, table: string): Promise<Response> {
    const caller = this.caller(request);
    const { user } = caller;
    const spec = this.spec(table);
    const rows = this.rows(table);
    const prefer = request.headers.get("prefer") ?? "";
    const select = parseSelect(url.searchParams.get("select"));
    this.checkSelect(table, spec, select);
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
          return json(406, { code: "PGRST116", message: "JSON object requested, multiple (or no) rows returned", details: `The result contains ${shaped.length} rows`, hint: null });
        return json(status, shaped[0], headers);
      }
      return json(status, shaped, headers);
    };

    if (request.method === "GET" || request.method === "HEAD") {
      // A partly readable row matches only on the columns its reader may see or filter on.
      const partlyHit = (row: Row) => {
        const columns = this.partialColumns(spec, caller, row);
        if (!columns) return false;
        const allowed = new Set([...columns, ...(spec.partialRead?.filterable ?? [])]);
        return conditions.every((c) => conditionColumns(c).every((column) => allowed.has(column)) && matches(row, c));
      };
      let found = rows.filter((row) => hit(row) || partlyHit(row));
      const order = url.searchParams.get("order");
      if (order) {
        const terms = parseOrder(order);
        this.checkColumns(table, spec, terms.map((t) => t.column));
        found = sortRows(found, terms);
      }
      const total = found.length;
      const offset = Number(url.searchParams.get("offset") ?? 0);
      const limit = url.searchParams.get("limit");
      found = found.slice(offset, limit === null ? undefined : offset + Number(limit));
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
      const input = (Array.isArray(body) ? body : [body]).filter(isRecord);
      for (const row of input)
        for (const column of Object.keys(row))
          if (!(column in spec.columns)) throw new QueryError(400, "PGRST204", `Could not find the '${column}' column of '${table}' in the schema cache`);
      const upsert = /resolution=(merge|ignore)-duplicates/.exec(prefer)?.[1];
      const conflict = url.searchParams.get("on_conflict")?.split(",") ?? spec.primaryKey;
      const written: Row[] = [];
      for (const given of input) {
        const row = this.withDefaults(spec, given, caller);
        if (!this.writable(spec, caller, row, "insert")) return refused();
        const existing = rows.find((r) => conflict.every((c) => r[c] === row[c]));
        const taken = (spec.unique ?? []).find((key) => key.every((c) => row[c] !== null && row[c] !== undefined) && rows.some((r) => r !== existing && key.every((c) => r[c] === row[c])));
        if (taken) return pgError(409, "23505", `duplicate key value violates unique constraint "${table}_${taken.join("_")}_key"`, `Key (${taken.join(", ")}) already exists.`);
        if (existing) {
          if (!upsert) return pgError(409, "23505", `duplicate key value violates unique constraint "${table}_pkey"`, `Key (${conflict.join(", ")}) already exists.`);
          if (!this.readable(spec, caller, existing) || !this.writable(spec, caller, existing, "update")) return refused();
          if (upsert === "merge" && !this.writable(spec, caller, { ...existing, ...given }, "update")) return refused();
          if (upsert === "merge") {
            const before = { ...existing };
            Object.assign(existing, given);
            this.changed({ table, type: "UPDATE", record: existing, oldRecord: before });
          }
          written.push(existing);
          continue;
        }
        rows.push(row);
        written.push(row);
        this.changed({ table, type: "INSERT", record: row, oldRecord: null });
      }
      return representation ? answer(written, 201) : empty(201);
    }

    if (request.method === "PATCH") {
      const patch = await readJson(request);
      if (!isRecord(patch)) return pgError(400, "PGRST102", "Empty or invalid json");
      for (const column of Object.keys(patch))
        if (!(column in spec.columns)) throw new QueryError(400, "PGRST204", `Could not find the '${column}' column of '${table}' in the schema cache`);
      // Rows the rule doesn't let the caller update are left alone, as PostgreSQL's policies do.
      const changed = rows.filter((row) => hit(row) && this.writable(spec, caller, row, "update"));
      for (const row of changed) if (!this.writable(spec, caller, { ...row, ...patch }, "update")) return refused();
      for (const row of changed) {
        const before = { ...row };
        Object.assign(row, patch);
        this.changed({ table, type: "UPDATE", record: row, oldRecord: before });
      }
      return representation ? answer(changed, 200) : empty(204);
    }

    if (request.method === "DELETE") {
      const removed = rows.filter((row) => hit(row) && this.writable(spec, caller, row, "delete"));
      this.tables.set(table, rows.filter((r) => !removed.includes(r)));
      for (const row of removed) this.changed({ table, type: "DELETE", record: null, oldRecord: row });
      return representation ? answer(removed, 200) : empty(204);
    }
    return pgError(405, "PGRST117", `Unsupported HTTP method: ${request.method}`);
  }

  private async rpc(request: Request, url: URL, name: string): Promise<Response> {
    const caller = this.caller(request);
    const procedure = this.procedures.get(name);
    if (!procedure)
      return pgError(404, "PGRST202", `Could not find the function public.${name} without parameters in the schema cache`);
    const body = request.method === "GET" ? Object.fromEntries(url.searchParams) : await readJson(request);
    try {
      const result = await procedure(this.context(caller), isRecord(body) ? body : {});
      return result === undefined ? empty(204) : json(200, result);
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
    return handler({ ...this.context(caller), body, request });
  }
}

const ANONYMOUS: Caller = { user: null, session: null };

function callerSession(session: Session): CallerSession {
  return { id: session.id, aal: session.aal, methods: session.amr.map((a) => a.method) };
}

/** The default row rule: a signed-in caller sees and writes only rows that carry its id in the owner column. */
function ownsRow(spec: TableSpec, user: AuthUser | null, row: Row): boolean {
  if (!spec.owner) return true;
  return user !== null && row[spec.owner] === user.id;
}

function withQuery(address: string, key: string, value: string): string {
  return `${address}${address.includes("?") ? "&" : "?"}${key}=${encodeURIComponent(value)}`;
}

function redirect(location: string): Response {
  return new Response(null, { status: 302, headers: { location } });
}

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
