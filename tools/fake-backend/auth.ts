// The auth server: accounts, sessions and their assurance level, sign-in
// codes and the TOTP factor, behind /auth/v1/.
import { empty, isRecord, json, readJson, type Row } from "./http";
import { randomToken, sha256Base64url, signJwt } from "./jwt";
import { newTotpSecret, totpMatches } from "./totp";
import type { Aal, AuthUser, Caller, CallerSession, SentMail } from "./types";

const JWT_SECRET = "pendro-fake-backend-local-only";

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

interface PendingCode {
  userId: string;
  challenge: string | null;
  method: string;
  /** The authentication method the session it opens records. */
  amr: string;
}

/** What the auth server needs of the backend it runs in. */
export interface AuthHost {
  readonly now: () => number;
  readonly accessTokenSeconds: number;
  readonly mails: SentMail[];
  readonly signupNeedsConfirmation: boolean;
  readonly oauthAccount: string | null;
  rows(table: string): Row[];
  /** Throws the refusal when the request's key is not the public one. */
  checkKey(request: Request): void;
  /** The rows the backend makes for a new account. */
  onSignUp(user: AuthUser): void;
}

export class AuthServer {
  private readonly users = new Map<string, AuthUser>();
  private readonly sessions: Session[] = [];
  private readonly codes = new Map<string, PendingCode>();
  private readonly totpSecrets = new Map<string, string>();
  private readonly challenges = new Map<string, { factorId: string; userId: string; expiresAt: number }>();

  constructor(private readonly host: AuthHost) {}

  /** A new account; a seeded one may bring its fixed id. */
  addUser(email: string, password: string, metadata: Row = {}, id: string = crypto.randomUUID()): AuthUser {
    const user: AuthUser = {
      id,
      email,
      password,
      created_at: new Date(this.host.now()).toISOString(),
      user_metadata: metadata,
      factors: [],
      confirmed: true,
      signsInAtAal2: false,
    };
    this.users.set(user.id, user);
    return user;
  }

  /** Removes the account and ends every session of it. */
  removeUser(userId: string): void {
    this.users.delete(userId);
    for (const s of this.sessions) if (s.userId === userId) s.revoked = true;
  }

  /**
   * Who an access token stands for: the caller, "unknown" for a token of no
   * live session, "expired" for one whose session has run out.
   */
  callerFor(token: string): Caller | "unknown" | "expired" {
    const session = this.sessions.find((s) => s.accessToken === token && !s.revoked);
    if (!session) return "unknown";
    if (session.expiresAt * 1000 <= this.host.now()) return "expired";
    const user = this.users.get(session.userId) ?? null;
    return { user, session: user ? callerSession(session) : null };
  }

  userByEmail(email: string): AuthUser | undefined {
    const wanted = email.trim().toLowerCase();
    return [...this.users.values()].find((u) => u.email.toLowerCase() === wanted);
  }

  userById(userId: string): AuthUser | undefined {
    return this.users.get(userId);
  }

  /** A sign-in code as the provider's return would carry it, for the PKCE exchange. */
  issueAuthCode(userId: string, challenge: string | null = null, method = "s256", amr = "oauth"): string {
    const code = crypto.randomUUID();
    this.codes.set(code, { userId, challenge, method, amr });
    return code;
  }

  /** Whether the user has a second factor: a verified native one, or a phone in `mfa_phone_factors`. */
  hasSecondFactor(user: AuthUser): boolean {
    return this.hasNativeFactor(user) || this.hasPhoneFactor(user);
  }

  /** The only factors the auth server itself counts (for enrolment, unenrolment and password changes). */
  private hasNativeFactor(user: AuthUser): boolean {
    return user.factors.some((f) => f.status === "verified");
  }

  private hasPhoneFactor(user: AuthUser): boolean {
    return this.host.rows("mfa_phone_factors").some((r) => r.user_id === user.id);
  }

  /** Whether the session passed a second factor: aal2, or listed by the SMS check in `mfa_verified_sessions`. */
  secondFactorPassed(user: AuthUser | null, session: CallerSession | null): boolean {
    if (!user || !session) return false;
    return session.aal === "aal2" || this.host.rows("mfa_verified_sessions").some((r) => r.user_id === user.id && r.session_id === session.id);
  }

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
      last_sign_in_at: new Date(this.host.now()).toISOString(),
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
    const issuedAt = Math.floor(this.host.now() / 1000);
    const expiresAt = issuedAt + this.host.accessTokenSeconds;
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
      expires_in: this.host.accessTokenSeconds,
      expires_at: expiresAt,
      refresh_token: session.refreshToken,
      user: this.publicUser(user),
    };
  }

  private authError(status: number, code: string, message: string): Response {
    return json(status, { code: status, error_code: code, msg: message });
  }

  async handle(request: Request, url: URL, route: string): Promise<Response> {
    // The provider's sign-in is a page navigation: no key header.
    if (route === "authorize" && request.method === "GET") return this.authorize(url);
    this.host.checkKey(request);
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
        if (code.challenge !== null && code.challenge !== expected)
          return this.authError(400, "bad_code_verifier", "code challenge does not match previously saved code verifier");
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
      this.host.onSignUp(user);
      if (!this.host.signupNeedsConfirmation) return json(200, await this.openSession(user, "password"));
      user.confirmed = false;
      this.host.mails.push({ kind: "signup", email, redirectTo: url.searchParams.get("redirect_to") });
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
        this.host.mails.push({ kind: "recovery", email, redirectTo, ...(redirectTo ? { link: withQuery(redirectTo, "code", code) } : {}) });
      }
      return json(200, {});
    }
    if (route === "resend") {
      this.host.mails.push({ kind: "signup", email: String(input.email ?? ""), redirectTo: url.searchParams.get("redirect_to") });
      return json(200, {});
    }

    const session = this.bearerSession(request);
    const user = session ? this.users.get(session.userId) : undefined;
    if (route === "logout") {
      // "global" (the client's default) ends every session of the user, on every device.
      const scope = url.searchParams.get("scope") ?? "global";
      if (session)
        for (const s of this.sessions)
          if (s.userId === session.userId && (scope === "global" || (scope === "local") === (s.id === session.id))) s.revoked = true;
      return empty(204);
    }
    if (!session) return this.authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    if (!user) return this.authError(404, "user_not_found", "User not found");

    if (route === "user") {
      if (request.method === "GET") return json(200, this.publicUser(user));
      if (request.method !== "PUT") return this.authError(405, "method_not_allowed", `no ${request.method} on /user`);
      const asked = Object.entries(input).filter(([key, value]) => value !== null && value !== undefined && !key.startsWith("code_challenge"));
      if (asked.some(([key]) => key !== "password")) return this.authError(422, "validation_failed", "the fake backend changes only the password");
      if (this.hasNativeFactor(user) && session.aal !== "aal2")
        return this.authError(401, "insufficient_aal", "AAL2 session is required to update email or password when MFA is enabled.");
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
    if (!this.host.oauthAccount) return redirect(withQuery(redirectTo, "error_description", "The provider refused the sign-in."));
    const email = this.host.oauthAccount.toLowerCase();
    const user = [...this.users.values()].find((u) => u.email === email) ?? this.addUser(email, randomToken());
    const code = this.issueAuthCode(user.id, url.searchParams.get("code_challenge"), url.searchParams.get("code_challenge_method") ?? "s256", "oauth");
    return redirect(withQuery(redirectTo, "code", code));
  }

  private async factors(request: Request, route: string, input: Row, user: AuthUser, session: Session): Promise<Response> {
    const passed = this.secondFactorPassed(user, callerSession(session));
    const refusedAal = (what: string) => this.authError(403, "insufficient_aal", `AAL2 required to ${what}`);

    if (route === "factors" && request.method === "POST") {
      if (input.factor_type !== "totp") return this.authError(422, "validation_failed", "the fake backend enrols only totp factors");
      // The server counts only its own factors: to it, a text-message user has none
      // and may enrol at aal1. The verification hook below closes that.
      if (this.hasNativeFactor(user) && session.aal !== "aal2") return refusedAal("enroll a new factor");
      const name = typeof input.friendly_name === "string" ? input.friendly_name : "";
      if (name && user.factors.some((f) => f.friendly_name === name))
        return this.authError(422, "mfa_factor_name_conflict", `A factor with the friendly name "${name}" for this user already exists`);
      const id = crypto.randomUUID();
      const secret = newTotpSecret();
      const issuer = typeof input.issuer === "string" && input.issuer ? input.issuer : "Pendro";
      const uri = `otpauth://totp/${encodeURIComponent(issuer)}:${encodeURIComponent(user.email)}?secret=${secret}&issuer=${encodeURIComponent(issuer)}`;
      const at = new Date(this.host.now()).toISOString();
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
      const expiresAt = Math.floor(this.host.now() / 1000) + 300;
      this.challenges.set(id, { factorId: String(factor.id), userId: user.id, expiresAt });
      return json(200, { id, type: "totp", expires_at: expiresAt });
    }

    if (action === "verify" && request.method === "POST") {
      const challenge = typeof input.challenge_id === "string" ? this.challenges.get(input.challenge_id) : undefined;
      if (!challenge || challenge.factorId !== factor.id || challenge.userId !== user.id)
        return this.authError(422, "mfa_factor_not_found", "MFA factor with the provided challenge ID not found");
      this.challenges.delete(input.challenge_id as string);
      if (challenge.expiresAt * 1000 <= this.host.now())
        return this.authError(422, "mfa_challenge_expired", "MFA challenge has expired, verify against another challenge or create a new challenge.");
      const secret = this.totpSecrets.get(String(factor.id));
      const code = typeof input.code === "string" ? input.code : "";
      if (!secret || !(await totpMatches(secret, code, this.host.now()))) return this.authError(422, "mfa_verification_failed", "Invalid TOTP code entered");
      // The verification hook (a backend requirement): a new factor of a user with a
      // phone factor is verified only by a session that passed a second factor.
      if (factor.status !== "verified" && this.hasPhoneFactor(user) && !passed)
        return this.authError(403, "mfa_verification_rejected", "Pass the text-message check before adding another method.");
      factor.status = "verified";
      factor.updated_at = new Date(this.host.now()).toISOString();
      return json(200, await this.openSession(user, "password", session, { aal: "aal2", method: "totp" }));
    }

    if (!action && request.method === "DELETE") {
      // Else removing the factor and setting up a new one would pass the gate.
      if (factor.status === "verified" && session.aal !== "aal2") return refusedAal("unenroll a verified factor");
      user.factors = user.factors.filter((f) => f !== factor);
      this.totpSecrets.delete(String(factor.id));
      return json(200, { id: factor.id });
    }
    return this.authError(405, "method_not_allowed", `no ${request.method} on /${route}`);
  }

  private bearerSession(request: Request): Session | undefined {
    const token = request.headers.get("authorization")?.replace(/^Bearer\s+/i, "");
    const session = this.sessions.find((s) => s.accessToken === token && !s.revoked);
    return session && session.expiresAt * 1000 > this.host.now() ? session : undefined;
  }
}

function callerSession(session: Session): CallerSession {
  return { id: session.id, aal: session.aal, methods: session.amr.map((a) => a.method) };
}

function withQuery(address: string, key: string, value: string): string {
  return `${address}${address.includes("?") ? "&" : "?"}${key}=${encodeURIComponent(value)}`;
}

function redirect(location: string): Response {
  return new Response(null, { status: 302, headers: { location } });
}

/**
 * The QR image of a TOTP enrolment, as the auth server answers it: bare SVG
 * markup with "#" colours. The fake draws a pattern from the address, not a
 * scannable code; the key beside it is what tests and developers type in.
 */
export function totpQrSvg(uri: string): string {
  const size = 21;
  let seed = 0;
  for (const char of uri) seed = (seed * 31 + char.charCodeAt(0)) >>> 0;
  let path = "";
  for (let y = 0; y < size; y++)
    for (let x = 0; x < size; x++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      if (seed & 0x10000) path += `M${x} ${y}h1v1h-1z`;
    }
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${size} ${size}" width="168" height="168" shape-rendering="crispEdges"><rect width="${size}" height="${size}" fill="#ffffff"/><path fill="#111111" d="${path}"/></svg>`;
}
