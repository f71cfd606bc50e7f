// The loopback sign-in of the four providers through a scripted shell and
// the fake backend's start and exchange functions.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { json } from "../../../tools/fake-backend/http";
import { installFakeBackend } from "../../testing/fake-backend";
import type { TestShell } from "../../testing/fake-shell";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { consentReturn } = await import("../../../tools/fake-backend/fixtures");
const { enterFakeShell } = await import("../../testing/fake-shell");
const { CONNECTING_REQUIRES_DESKTOP } = await import("../../core/native/desktop");
const {
  CALLBACK_WAIT_MS,
  OAuthCancelledError,
  OAuthTimeoutError,
  base64UrlEncode,
  connectGoogle,
  connectHubSpot,
  connectOutlook,
  connectSalesforce,
  consentAddress,
  createPkcePair,
} = await import("./integration-sign-in");
const { useCapabilitiesStore } = await import("./capabilities");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const CONNECTIONS = "integration_connections_public";
const CALENDARS = "external_calendar_connections_public";
const REDIRECT = "http://127.0.0.1:53682/callback";
const original = new Map(backend.functions);
const hex = () => Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, "0")).join("");
const calls = (name: string) => backend.requestsTo(`/functions/v1/${name}`).map((r) => JSON.parse(r.body) as Record<string, unknown>);

type Consent = (url: string, shell: TestShell) => void;
/** The user's browser at the consent page: approves and returns to the loopback listener. */
const approve: Consent = (url, shell) => {
  const back = consentReturn(backend, url);
  if (back) shell.emit("oauth_callback", { ...back, error: null });
};

let shell: TestShell;
let flows: { provider: string; state: string }[];
let opened: string[];

function desktop(consent: Consent = approve, redirect = REDIRECT) {
  flows = [];
  opened = [];
  shell = enterFakeShell("main")
    .answer("start_oauth_flow", (args: Record<string, unknown>) => {
      const flow = { provider: String(args.provider), redirect_uri: redirect, state: hex() };
      flows.push(flow);
      return flow;
    })
    .answer("plugin:shell|open", (args: Record<string, unknown>) => {
      opened.push(String(args.path));
      consent(String(args.path), shell);
    });
}

beforeEach(() => {
  backend.tables.set(CONNECTIONS, []);
  backend.tables.set(CALENDARS, []);
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => {
  shell?.leave();
  vi.useRealTimers();
});

describe("connecting an account", () => {
  test("outside the shell: the desktop-only text, no call", async () => {
    const before = backend.requestsTo("/functions/v1/oauth-hubspot-start").length;
    await expect(connectHubSpot()).rejects.toEqual(new Error(CONNECTING_REQUIRES_DESKTOP));
    expect(backend.requestsTo("/functions/v1/oauth-hubspot-start").length).toBe(before);
  });

  const PROVIDERS = [
    { name: "Google", issuer: "Google", connect: connectGoogle, provider: "google", view: CALENDARS, contacts: "gmail" },
    { name: "Outlook", issuer: "Microsoft", connect: connectOutlook, provider: "outlook", view: CALENDARS, contacts: "outlook" },
    { name: "HubSpot", issuer: "HubSpot", connect: connectHubSpot, provider: "hubspot", view: CONNECTIONS, contacts: null },
    { name: "Salesforce", issuer: "Salesforce", connect: connectSalesforce, provider: "salesforce", view: CONNECTIONS, contacts: null },
  ];

  test.each(PROVIDERS)(
    "$name: the flow's own state and redirect, the connection added and seen at once, no token read",
    async ({ connect, provider, view, contacts }) => {
      desktop();
      const sent = backend.mailCalendarCalls.length;
      await useCapabilitiesStore.getState().load(true);
      expect(useCapabilitiesStore.getState().connectedIds).toEqual([]);
      const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) => vi.spyOn(console, level));
      const answer = await connect();
      const [flow] = flows;
      expect(shell.argsOf("start_oauth_flow")).toEqual([{ provider }]);
      const start = calls(`oauth-${provider}-start`).at(-1)!;
      const exchange = calls(`oauth-${provider}-exchange`).at(-1)!;
      if (provider === "outlook") {
        // S256 of the verifier is the challenge; both are 43 url-safe characters.
        expect(start).toEqual({ redirect_uri: REDIRECT, state: flow!.state, code_challenge: expect.stringMatching(/^[\w-]{43}$/) });
        expect(exchange).toEqual({ code: expect.any(String), redirect_uri: REDIRECT, code_verifier: expect.stringMatching(/^[\w-]{43}$/) });
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(String(exchange.code_verifier))));
        expect(base64UrlEncode(digest)).toBe(start.code_challenge);
      } else {
        expect(start).toEqual({ redirect_uri: REDIRECT, state: flow!.state });
        expect(exchange).toEqual({ code: expect.any(String), redirect_uri: REDIRECT });
      }
      if (view === CALENDARS) {
        expect(answer).toEqual({ provider, external_email: ada.email, scopes: expect.any(Array) });
        expect(backend.rows(CALENDARS).map((r) => [r.user_id, r.provider])).toEqual([[ada.id, provider]]);
      } else {
        expect(answer).toEqual({ connector_id: provider, external_account_label: expect.any(String) });
        expect(backend.rows(CONNECTIONS).map((r) => [r.user_id, r.connector_id])).toEqual([[ada.id, provider]]);
      }
      expect(useCapabilitiesStore.getState().connectedIds).toEqual([provider]);
      expect(
        backend.mailCalendarCalls
          .slice(sent)
          .filter((c) => c.name === "email-contacts-sync")
          .map((c) => c.body),
      ).toEqual(contacts ? [{ provider: contacts }] : []);
      expect(shell.listeners("oauth_callback")).toBe(0);
      // Nothing of the flow is kept or written anywhere, the verifier included.
      const secrets = [flow!.state, String(exchange.code), REDIRECT, ...(exchange.code_verifier ? [String(exchange.code_verifier)] : [])];
      const kept = JSON.stringify({
        local: { ...localStorage },
        session: { ...sessionStorage },
        reports: backend.crashReports,
        logged: spies.map((s) => s.mock.calls),
      });
      for (const secret of secrets) expect(kept).not.toContain(secret);
      for (const spy of spies) spy.mockRestore();
    },
  );

  test("Outlook: an exchange whose verifier isn't the challenge's is refused, nothing connected", async () => {
    desktop();
    // The page's fetch is the client's; swap the verifier on its way out.
    const realFetch = globalThis.fetch;
    const spy = vi.spyOn(globalThis, "fetch").mockImplementation((input, init) => {
      if (String(input instanceof Request ? input.url : input).endsWith("/oauth-outlook-exchange") && typeof init?.body === "string")
        init = { ...init, body: JSON.stringify({ ...JSON.parse(init.body), code_verifier: "A".repeat(43) }) };
      return realFetch(input, init);
    });
    await expect(connectOutlook()).rejects.toEqual(new Error("Couldn't complete Outlook sign-in: The code verifier does not match the challenge."));
    spy.mockRestore();
    expect(backend.rows(CALENDARS)).toEqual([]);
  });

  describe("the failure texts of each provider", () => {
    const returning = (payload: Record<string, unknown>) => (url: string, s: TestShell) => {
      const back = consentReturn(backend, url)!;
      s.emit("oauth_callback", { provider: back.provider, state: back.state, ...payload });
    };
    test.each(
      PROVIDERS.flatMap(
        (p) =>
          [
            [p.name, "a declined consent with a code", returning({ error: "access_denied", code: "c" }), OAuthCancelledError, "Sign-in was cancelled."],
            [
              p.name,
              "another provider error with a code",
              returning({ error: "server_error", code: "c" }),
              Error,
              `${p.issuer} returned an error: server_error`,
            ],
            [p.name, "no code", returning({}), Error, `${p.issuer} sent no authorization code.`],
            [
              p.name,
              "a code of no flow",
              returning({ code: "made-up" }),
              Error,
              `Couldn't complete ${p.name} sign-in: The authorization code is not valid for this sign-in.`,
            ],
          ] as const,
      ),
    )("%s: %s", async (name, _, consent, kind, message) => {
      const { connect, provider } = PROVIDERS.find((p) => p.name === name)!;
      desktop(consent);
      const exchanges = calls(`oauth-${provider}-exchange`).length;
      const error = await connect().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(kind);
      expect((error as Error).message).toBe(message);
      // An exchange only with a code and no error.
      expect(calls(`oauth-${provider}-exchange`).length).toBe(exchanges + (message.startsWith("Couldn't complete") ? 1 : 0));
      expect(shell.listeners("oauth_callback")).toBe(0);
      expect([...backend.rows(CONNECTIONS), ...backend.rows(CALENDARS)]).toEqual([]);
    });

    test.each(PROVIDERS)("$name: a failed start and a start without an address", async ({ name, connect, provider }) => {
      backend.functions.set(`oauth-${provider}-start`, () => json(500, { error: { message: "down" } }));
      desktop();
      await expect(connect()).rejects.toEqual(new Error(`Couldn't start ${name} sign-in: Edge Function returned a non-2xx status code`));
      backend.functions.set(`oauth-${provider}-start`, () => json(200, {}));
      await expect(connect()).rejects.toEqual(new Error(`Couldn't start ${name} sign-in: no consent URL returned`));
      expect(opened).toEqual([]);
      expect(shell.listeners("oauth_callback")).toBe(0);
    });

    test.each(PROVIDERS)("$name: the exchange's JSON message, and the shell's own text unchanged", async ({ name, connect, provider }) => {
      backend.functions.set(`oauth-${provider}-exchange`, () => json(400, { error: { message: "consent revoked" } }));
      desktop();
      await expect(connect()).rejects.toEqual(new Error(`Couldn't complete ${name} sign-in: consent revoked`));
      const busy = `all fixed loopback ports for ${provider} are in use (53696, 53697, 53698); close the app using them and try connecting again`;
      shell.answer("start_oauth_flow", () => {
        throw busy;
      });
      await expect(connect()).rejects.toBe(busy);
    });
  });

  test.each([
    ["Allow", "allow", connectHubSpot, null, REDIRECT],
    ["Deny", "deny", connectGoogle, OAuthCancelledError, REDIRECT],
    ["Allow, to the shell's own form of the address", "allow", connectHubSpot, null, "http://localhost:53682/callback"],
  ] as const)("the fake's own consent page: %s returns to the redirect", async (_, answer, connect, kind, redirect) => {
    // The user's browser: opens the page, follows its link, lands on the loopback listener.
    desktop((url, s) => {
      void (async () => {
        const page = await (await fetch(url)).text();
        expect(page).toContain(">Allow</a>");
        expect(page).toContain(">Deny</a>");
        const back = await fetch(`${url}&answer=${answer}`, { redirect: "manual" });
        const landed = new URL(back.headers.get("location")!);
        expect(landed.origin + landed.pathname).toBe(redirect);
        const q = landed.searchParams;
        s.emit("oauth_callback", { provider: flows[0]!.provider, state: q.get("state"), code: q.get("code"), error: q.get("error"), realm_id: null });
      })();
    }, redirect);
    const outcome = await connect().then(
      (value) => value,
      (error: unknown) => error,
    );
    if (kind) expect(outcome).toBeInstanceOf(kind);
    else expect(outcome).toMatchObject({ connector_id: "hubspot" });
  });

  test("a fast return is not lost: the consent page opens only once the listener is registered", async () => {
    const order: string[] = [];
    desktop((url, s) => {
      order.push("open");
      approve(url, s);
    });
    const bridge = window.__PENDRO_IPC__!;
    const invoke = bridge.invoke.bind(bridge);
    Object.assign(bridge, {
      invoke: async (cmd: string, args?: unknown) => {
        if (cmd !== "plugin:event|listen") return invoke(cmd, args as Record<string, unknown>);
        // A slow registration: the start function's answer comes back before it.
        await new Promise((r) => setTimeout(r, 50));
        const id = await invoke(cmd, args as Record<string, unknown>);
        order.push("listen");
        return id;
      },
    });
    await expect(connectHubSpot()).resolves.toMatchObject({ connector_id: "hubspot" });
    expect(order).toEqual(["listen", "open"]);
  });

  test("a callback of another state or provider is ignored; the flow ends on its own", async () => {
    desktop((url, s) => {
      const back = consentReturn(backend, url)!;
      s.emit("oauth_callback", { ...back, state: hex(), error: "access_denied" });
      s.emit("oauth_callback", { ...back, provider: "salesforce", error: "access_denied" });
      s.emit("oauth_callback", back);
    });
    await expect(connectHubSpot()).resolves.toMatchObject({ connector_id: "hubspot" });
  });

  test.each([
    ["a declined consent", { error: "access_denied", code: "c" }, OAuthCancelledError, "Sign-in was cancelled."],
    ["another provider error", { error: "server_error" }, Error, "HubSpot returned an error: server_error"],
    ["no code", {}, Error, "HubSpot sent no authorization code."],
    ["a code of no flow", { code: "made-up" }, Error, "Couldn't complete HubSpot sign-in: The authorization code is not valid for this sign-in."],
  ])("%s fails and leaves no listener and no connection", async (_, payload, kind, message) => {
    desktop((url, s) => {
      const back = consentReturn(backend, url)!;
      s.emit("oauth_callback", { provider: back.provider, state: back.state, ...payload });
    });
    const error = await connectHubSpot().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(kind);
    expect((error as Error).message).toBe(message);
    expect(shell.listeners("oauth_callback")).toBe(0);
    expect(backend.rows(CONNECTIONS)).toEqual([]);
  });

  test("a plain-text exchange failure is shown whole", async () => {
    const text = "x".repeat(300);
    backend.functions.set("oauth-hubspot-exchange", () => new Response(text, { status: 502 }));
    desktop();
    await expect(connectHubSpot()).rejects.toEqual(new Error(`Couldn't complete HubSpot sign-in: ${text}`));
  });

  test.each([
    ["not https", "http://consent.example/authorize", "Couldn't start HubSpot sign-in: the consent address is not https"],
    ["a script address", "javascript:alert(1)", "Couldn't start HubSpot sign-in: the consent address is not https"],
    ["missing", undefined, "Couldn't start HubSpot sign-in: no consent URL returned"],
  ])("a consent address %s opens nothing and leaves no listener", async (_, consent_url, message) => {
    backend.functions.set("oauth-hubspot-start", () => json(200, { consent_url }));
    desktop();
    await expect(connectHubSpot()).rejects.toEqual(new Error(message));
    expect(opened).toEqual([]);
    expect(shell.listeners("oauth_callback")).toBe(0);
  });

  test("a failed start says so with the client's message", async () => {
    backend.functions.set("oauth-hubspot-start", () => json(500, { error: { message: "down" } }));
    desktop();
    await expect(connectHubSpot()).rejects.toEqual(new Error("Couldn't start HubSpot sign-in: Edge Function returned a non-2xx status code"));
    expect(shell.listeners("oauth_callback")).toBe(0);
  });

  test("no return within 300 seconds: OAuthTimeoutError and no listener", async () => {
    desktop(() => undefined);
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const connecting = connectHubSpot().catch((e: unknown) => e);
    // Real turns of the event loop (only the timers are fake) until the browser opens.
    for (const since = Date.now(); opened.length === 0 && Date.now() - since < 5000;) await new Promise((r) => setImmediate(r));
    expect(opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(CALLBACK_WAIT_MS - 1);
    expect(shell.listeners("oauth_callback")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await connecting).toBeInstanceOf(OAuthTimeoutError);
    expect(shell.listeners("oauth_callback")).toBe(0);
  });

  test("RFC 7636 appendix B: the verifier of its 32 bytes and their S256 challenge", async () => {
    const bytes = [
      116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121,
    ];
    const spy = vi.spyOn(crypto, "getRandomValues").mockImplementation((array) => {
      new Uint8Array(array.buffer, array.byteOffset, array.byteLength).set(bytes);
      return array;
    });
    await expect(createPkcePair()).resolves.toEqual({
      verifier: "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",
      challenge: "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",
    });
    spy.mockRestore();
    const fresh = await createPkcePair();
    expect([fresh.verifier, fresh.challenge].every((t) => /^[\w-]{43}$/.test(t))).toBe(true);
  });

  test.each([
    ["https://consent.example/a?b=c", "https://consent.example/a?b=c"],
    ["http://127.0.0.1:5173/consent", "http://127.0.0.1:5173/consent"],
    ["http://localhost/consent", "http://localhost/consent"],
    ["http://[::1]:9/consent", "http://[::1]:9/consent"],
    ["http://127.0.0.1.evil.example/", null],
    ["file:///etc/passwd", null],
    ["", null],
  ])("consentAddress(%j)", (value, expected) => {
    expect(consentAddress(value)).toBe(expected);
  });
});
