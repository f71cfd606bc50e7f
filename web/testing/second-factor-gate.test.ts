// @vitest-environment node
// The second-factor gate of the fake backend over every table, procedure and
// function it registers (later areas' too): a password alone, for a user with
// a factor, reaches only what it needs to pass the factor.
import { describe, expect, test } from "vitest";
import { installFakeBackend } from "./fake-backend";
import { PUBLIC_KEY, TABLES, totpCode, type AuthUser } from "../../tools/fake-backend";
import { FUNCTIONS, PROCEDURES } from "../../tools/fake-backend/fixtures";

const { backend, url } = await installFakeBackend();

const PASSWORD = "a long password";
let users = 0;

/** What a session that hasn't passed may still do; everything else waits for the factor. */
const READ_BEFORE = ["profiles", "mfa_phone_factors", "mfa_verified_sessions"];
const CALL_BEFORE = ["send-sms-otp", "verify-sms-otp", "report-crash"];

async function signIn(user: AuthUser): Promise<string> {
  const response = await fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
    body: JSON.stringify({ email: user.email, password: PASSWORD }),
  });
  return ((await response.json()) as { access_token: string }).access_token;
}

const call = (token: string, path: string, init: RequestInit = {}) =>
  fetch(`${url}${path}`, {
    ...init,
    headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${token}`, "content-type": "application/json", ...(init.headers ?? {}) },
  });

/** A row of each table (but the factor tables) that carries the user's id wherever the table fills in the caller. */
function seedOwnRows(user: AuthUser): void {
  const ctx = { user, session: null, now: backend.now, rows: (t: string) => backend.rows(t), backend };
  for (const [table, spec] of Object.entries(TABLES)) {
    if (table.startsWith("mfa_")) continue;
    const row: Record<string, unknown> = {};
    for (const [column, fallback] of Object.entries(spec.columns)) if (fallback(ctx) === user.id) row[column] = user.id;
    if (Object.keys(row).length) backend.insertRows(table, [row]);
  }
}

/** Tables whose own rule gives a session of the user at least one row (all the rows above, when the gate is open). */
async function readableTables(token: string): Promise<string[]> {
  const found: string[] = [];
  for (const table of Object.keys(TABLES)) {
    const rows = (await (await call(token, `/rest/v1/${table}?select=*`)).json()) as unknown[];
    if (Array.isArray(rows) && rows.length > 0) found.push(table);
  }
  return found.sort();
}

/** Procedures and functions the gate refuses for this session. */
async function refusedCalls(token: string): Promise<string[]> {
  const refused: string[] = [];
  for (const name of Object.keys(PROCEDURES)) {
    const response = await call(token, `/rest/v1/rpc/${name}`, { method: "POST", body: "{}" });
    if (response.status === 403 && /second factor/.test(await response.text())) refused.push(`rpc ${name}`);
  }
  for (const name of Object.keys(FUNCTIONS)) {
    const response = await call(token, `/functions/v1/${name}`, { method: "POST", body: "{}" });
    const text = await response.text();
    if (response.status === 403 && text.includes('"mfa_required"')) refused.push(name);
  }
  return refused.sort();
}

type Case = "unpassed" | "passed by TOTP" | "passed by text" | "no factor";

async function sessionFor(which: Case): Promise<string> {
  const user = backend.addUser(`gate${++users}@example.com`, PASSWORD);
  seedOwnRows(user);
  if (which === "no factor") return signIn(user);
  if (which === "passed by text") {
    backend.insertRows("mfa_phone_factors", [{ user_id: user.id, phone: "+15550109999" }]);
    const token = await signIn(user);
    await call(token, "/functions/v1/send-sms-otp", { method: "POST", body: "{}" });
    const code = backend.texts.at(-1)!.code;
    expect((await call(token, "/functions/v1/verify-sms-otp", { method: "POST", body: JSON.stringify({ code }) })).status).toBe(200);
    return token;
  }
  // An authenticator app, enrolled and verified before this sign-in.
  const first = await signIn(user);
  const enrolled = (await (
    await call(first, "/auth/v1/factors", { method: "POST", body: JSON.stringify({ factor_type: "totp", friendly_name: "App" }) })
  ).json()) as {
    id: string;
    totp: { secret: string };
  };
  const challenge = (await (await call(first, `/auth/v1/factors/${enrolled.id}/challenge`, { method: "POST", body: "{}" })).json()) as { id: string };
  const code = await totpCode(enrolled.totp.secret, Date.now());
  expect(
    (await call(first, `/auth/v1/factors/${enrolled.id}/verify`, { method: "POST", body: JSON.stringify({ challenge_id: challenge.id, code }) })).status,
  ).toBe(200);
  const token = await signIn(user);
  if (which === "unpassed") return token;
  const again = (await (await call(token, `/auth/v1/factors/${enrolled.id}/challenge`, { method: "POST", body: "{}" })).json()) as { id: string };
  const verified = await call(token, `/auth/v1/factors/${enrolled.id}/verify`, {
    method: "POST",
    body: JSON.stringify({ challenge_id: again.id, code: await totpCode(enrolled.totp.secret, Date.now()) }),
  });
  return ((await verified.json()) as { access_token: string }).access_token;
}

describe("the second-factor gate over every table, procedure and function", () => {
  test("a password-only session of a user with a factor reads only what it needs and calls only the SMS functions", async () => {
    const open = await readableTables(await sessionFor("no factor"));
    // The seed reaches most tables: a gate that hid everything would show here.
    expect(open.length).toBeGreaterThan(10);
    const token = await sessionFor("unpassed");
    expect(await readableTables(token)).toEqual(open.filter((t) => READ_BEFORE.includes(t)));
    const everyCall = [...Object.keys(PROCEDURES).map((n) => `rpc ${n}`), ...Object.keys(FUNCTIONS)].sort();
    expect(await refusedCalls(token)).toEqual(everyCall.filter((n) => !CALL_BEFORE.includes(n)));
  });

  test.each<Case>(["passed by TOTP", "passed by text", "no factor"])("%s: the gate stands aside", async (which) => {
    const token = await sessionFor(which);
    const expected = await readableTables(await sessionFor("no factor"));
    // The text-message case adds its own factor rows, which a no-factor user lacks.
    const extra = which === "passed by text" ? ["mfa_phone_factors", "mfa_verified_sessions"] : [];
    expect(await readableTables(token)).toEqual([...new Set([...expected, ...extra])].sort());
    expect(await refusedCalls(token)).toEqual([]);
  });

  test("writes wait for the factor, but for the legal and consent inserts", async () => {
    const token = await sessionFor("unpassed");
    const claims = JSON.parse(atob(token.split(".")[1]!.replace(/-/g, "+").replace(/_/g, "/"))) as { sub: string };
    const post = (table: string, row: object) => call(token, `/rest/v1/${table}`, { method: "POST", body: JSON.stringify(row) });
    expect((await post("meetings", { title: "By password alone" })).status).toBe(403);
    expect((await post("tasks", { title: "By password alone" })).status).toBe(403);
    const renamed = await call(token, `/rest/v1/profiles?id=eq.${claims.sub}`, {
      method: "PATCH",
      body: JSON.stringify({ full_name: "Mallory" }),
      headers: { prefer: "return=representation" },
    });
    expect(await renamed.json()).toEqual([]);
    expect((await post("legal_acceptances", { document_type: "terms_of_service", document_version: "v1.0" })).status).toBe(201);
    expect((await post("consent_attestations", { scope: "meeting" })).status).toBe(201);
    // Nor can it read back what it just wrote.
    expect(await (await call(token, "/rest/v1/legal_acceptances?select=*")).json()).toEqual([]);
  });
});
