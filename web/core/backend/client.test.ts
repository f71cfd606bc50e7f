// The real backend client against the fake backend over real sockets.
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import { functionError, sseResponse } from "../../../tools/fake-backend";
import { installFakeBackend } from "../../testing/fake-backend";

const running = await installFakeBackend({ accessTokenSeconds: 3600 });
const { backend } = running;
const { supabase } = await import("./client");
const { BACKEND_PUBLIC_KEY } = await import("./config");
const { openFunctionStream, callLongFunction } = await import("./plain-http");
const { readEdgeError } = await import("./edge-error");

const ada = backend.addUser("ada@example.com", "correct horse");
const bob = backend.addUser("bob@example.com", "battery staple");

async function signInAda() {
  const { data, error } = await supabase.auth.signInWithPassword({ email: "ada@example.com", password: "correct horse" });
  expect(error).toBeNull();
  return data;
}

beforeAll(() => {
  backend.insertRows("ledger_entries", [
    { user_id: ada.id, amount_cents: -120, kind: "charge", feature: "meeting.summarize", created_at: "2026-06-01T10:00:00Z" },
    { user_id: ada.id, amount_cents: 500, kind: "topup", created_at: "2026-06-03T10:00:00Z" },
    { user_id: ada.id, amount_cents: -30, kind: "charge", feature: "ask", created_at: "2026-06-02T10:00:00Z" },
    { user_id: bob.id, amount_cents: -999, kind: "charge", created_at: "2026-06-04T10:00:00Z" },
  ]);
});

beforeEach(async () => {
  await supabase.auth.signOut();
  backend.clearFaults();
  backend.requests.length = 0;
});

describe("authentication", () => {
  test("password sign-in keeps the session in local storage and sends the client header", async () => {
    const data = await signInAda();
    expect(data.user?.email).toBe("ada@example.com");
    const stored = Object.keys(localStorage).filter((k) => k.endsWith("-auth-token"));
    expect(stored).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(stored[0] ?? "") ?? "{}")).toMatchObject({ access_token: data.session?.access_token });
    const signIn = backend.requestsTo("/auth/v1/token")[0];
    expect(signIn?.query.get("grant_type")).toBe("password");
    expect(signIn?.headers.get("x-pendro-client")).toBe("desktop");
    expect(signIn?.headers.get("apikey")).toBe(BACKEND_PUBLIC_KEY);
  });

  test("a wrong password is refused with the backend's message", async () => {
    const { error } = await supabase.auth.signInWithPassword({ email: "ada@example.com", password: "wrong" });
    expect(error?.message).toBe("Invalid login credentials");
  });

  test("a refresh replaces the tokens and the old access token stops working", async () => {
    const first = (await signInAda()).session;
    const { data, error } = await supabase.auth.refreshSession();
    expect(error).toBeNull();
    expect(data.session?.access_token).not.toBe(first?.access_token);
    const stale = await fetch(`${running.url}/rest/v1/ledger_entries?select=id`, {
      headers: { apikey: BACKEND_PUBLIC_KEY, Authorization: `Bearer ${first?.access_token}` },
    });
    expect(stale.status).toBe(401);
    const { data: rows } = await supabase.from("ledger_entries").select("id");
    expect(rows).toHaveLength(3);
  });

  test("the PKCE code exchange signs in with the verifier the client kept", async () => {
    const { data } = await supabase.auth.signInWithOAuth({ provider: "google", options: { skipBrowserRedirect: true } });
    const challenge = new URL(data.url ?? "").searchParams.get("code_challenge");
    expect(challenge).toBeTruthy();
    const code = backend.issueAuthCode(bob.id, challenge);
    const exchanged = await supabase.auth.exchangeCodeForSession(code);
    expect(exchanged.error).toBeNull();
    expect(exchanged.data.user?.email).toBe("bob@example.com");
  });
});

describe("tables", () => {
  test("a filtered select sees only the caller's rows, ordered and limited", async () => {
    await signInAda();
    const { data, error } = await supabase
      .from("ledger_entries")
      .select("amount_cents, kind")
      .eq("user_id", ada.id)
      .lt("amount_cents", 0)
      .order("created_at", { ascending: false })
      .limit(5);
    expect(error).toBeNull();
    expect(data).toEqual([
      { amount_cents: -30, kind: "charge" },
      { amount_cents: -120, kind: "charge" },
    ]);
  });

  test("another user's rows stay hidden even when asked for by id", async () => {
    await signInAda();
    const { data } = await supabase.from("ledger_entries").select("*").eq("user_id", bob.id);
    expect(data).toEqual([]);
    await supabase.auth.signOut();
    const anonymous = await supabase.from("ledger_entries").select("*");
    expect(anonymous.data).toEqual([]);
  });

  test("or groups, in-lists and counts", async () => {
    await signInAda();
    const { data, count } = await supabase
      .from("ledger_entries")
      .select("kind", { count: "exact" })
      .or("kind.eq.topup,and(feature.eq.ask,amount_cents.gt.-100)")
      .in("kind", ["topup", "charge"])
      .order("kind");
    expect(count).toBe(2);
    expect(data).toEqual([{ kind: "charge" }, { kind: "topup" }]);
  });

  test("an unknown column answers PostgREST's 42703", async () => {
    await signInAda();
    const { error } = await supabase.from("ledger_entries").select("id, nope");
    expect(error).toMatchObject({ code: "42703", message: "column ledger_entries.nope does not exist" });
  });

  test("a read-only table refuses writes under the row rule", async () => {
    await signInAda();
    const { error } = await supabase.from("account_balances").insert({ user_id: ada.id, balance_cents: 1_000_000 });
    expect(error?.code).toBe("42501");
  });

  test("single() wants exactly one row", async () => {
    await signInAda();
    const { error } = await supabase.from("ledger_entries").select("*").single();
    expect(error?.code).toBe("PGRST116");
  });
});

describe("procedures and functions", () => {
  test("an rpc runs with the caller and its arguments", async () => {
    backend.procedures.set("sum_ledger", (ctx, args) =>
      ctx
        .rows("ledger_entries")
        .filter((r) => r.user_id === ctx.user?.id && r.kind === args.kind)
        .reduce((total, r) => total + (r.amount_cents as number), 0),
    );
    await signInAda();
    const { data, error } = await supabase.rpc("sum_ledger", { kind: "charge" });
    expect(error).toBeNull();
    expect(data).toBe(-150);
  });

  test("a JSON function answers through the client, with the caller's token", async () => {
    backend.functions.set(
      "echo",
      (ctx) => new Response(JSON.stringify({ you: ctx.user?.email, got: ctx.body }), { status: 200, headers: { "content-type": "application/json" } }),
    );
    const session = (await signInAda()).session;
    const { data, error } = await supabase.functions.invoke("echo", { body: { n: 1 } });
    expect(error).toBeNull();
    expect(data).toEqual({ you: "ada@example.com", got: { n: 1 } });
    expect(backend.requestsTo("/functions/v1/echo")[0]?.headers.get("authorization")).toBe(`Bearer ${session?.access_token}`);
  });

  test("a failing function decodes through readEdgeError", async () => {
    backend.functions.set("cap", () => functionError(402, "tier_cap_reached", "No credit left", { capability: "balance" }));
    await signInAda();
    const { error } = await supabase.functions.invoke("cap", { body: {} });
    expect(await readEdgeError(error)).toEqual({ status: 402, code: "tier_cap_reached", message: "No credit left", details: { capability: "balance" } });
  });

  test("a dropped connection is a transport error", async () => {
    backend.injectFault({ path: "/functions/v1/echo", drop: true, times: 1 });
    await signInAda();
    const { error } = await supabase.functions.invoke("echo", { body: {} });
    expect(await readEdgeError(error)).toMatchObject({ status: null, message: "Failed to send a request to the Edge Function" });
  });

  test("a streamed function arrives in several chunks with bearer token and apikey", async () => {
    const events = [
      { type: "content_block_delta", delta: { text: "Hel" } },
      { type: "content_block_delta", delta: { text: "lo" } },
      { type: "pendro_sources", sources: [] },
    ];
    backend.functions.set("pendro-agent", () => sseResponse(events, 20));
    const session = (await signInAda()).session;
    const errors: Error[] = [];
    const response = await openFunctionStream("pendro-agent", { question: "hi" }, { onError: (e) => errors.push(e) });
    expect(errors).toEqual([]);
    const reader = response?.body?.getReader();
    const chunks: string[] = [];
    const decoder = new TextDecoder();
    for (;;) {
      const next = await reader?.read();
      if (!next || next.done) break;
      chunks.push(decoder.decode(next.value));
    }
    expect(chunks.length).toBeGreaterThan(1);
    expect(chunks.join("")).toBe(events.map((e) => `data: ${JSON.stringify(e)}\n\n`).join(""));
    const sent = backend.requestsTo("/functions/v1/pendro-agent")[0];
    expect(sent?.headers.get("authorization")).toBe(`Bearer ${session?.access_token}`);
    expect(sent?.headers.get("apikey")).toBe(BACKEND_PUBLIC_KEY);
    expect(sent?.headers.get("content-type")).toBe("application/json");
    expect(JSON.parse(sent?.body ?? "")).toEqual({ question: "hi" });
  });

  test.each([
    ["a JSON error message", () => functionError(500, "x", "Model overloaded"), "Model overloaded"],
    ["the first 200 characters of a text body", () => new Response("z".repeat(300), { status: 500 }), "z".repeat(200)],
    ["the status for an empty body", () => new Response(null, { status: 504 }), "HTTP 504"],
  ])("a failed stream reports %s", async (_, answer, message) => {
    backend.functions.set("ask-history", answer);
    await signInAda();
    const errors: Error[] = [];
    expect(await openFunctionStream("ask-history", {}, { onError: (e) => errors.push(e) })).toBeNull();
    expect(errors.map((e) => e.message)).toEqual([message]);
  });

  test("long functions fail with their rule: status text or body text, and the status where asked", async () => {
    await signInAda();
    backend.functions.set("brain-synthesize", () => new Response("oops", { status: 500 }));
    const synthesize = await callLongFunction("brain-synthesize", {}).catch((e: unknown) => e);
    expect(synthesize).toMatchObject({ message: "HTTP 500" });
    expect(synthesize).not.toHaveProperty("status");
    backend.functions.set("meeting-cohost", () => new Response("cohost is busy", { status: 402 }));
    await expect(callLongFunction("meeting-cohost", {})).rejects.toMatchObject({ message: "cohost is busy", status: 402 });
    backend.functions.set("brain-extract", () => functionError(402, "tier_cap_reached", "Out", { capability: "balance" }));
    await expect(callLongFunction("brain-extract", {})).rejects.toMatchObject({ message: "Out", status: 402 });
    backend.functions.set("email-extract", () => new Response(JSON.stringify({ items: [1] }), { status: 200 }));
    await expect(callLongFunction("email-extract", {})).resolves.toEqual({ items: [1] });
  });

  test('signed out, the plain-HTTP calls fail with "Not signed in" and send nothing', async () => {
    const errors: Error[] = [];
    for (const name of ["pendro-agent", "ask-history", "meeting-assistant"] as const)
      expect(await openFunctionStream(name, {}, { onError: (e) => errors.push(e) })).toBeNull();
    expect(errors.map((e) => e.message)).toEqual(["Not signed in", "Not signed in", "Not signed in"]);
    for (const name of ["meeting-cohost", "brain-synthesize", "brain-extract", "email-extract"] as const)
      await expect(callLongFunction(name, {})).rejects.toMatchObject({ message: "Not signed in" });
    expect(backend.requests.filter((r) => r.path.startsWith("/functions/"))).toEqual([]);
  });
});
