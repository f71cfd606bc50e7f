// The loopback sign-in of the CRMs through a scripted shell and the fake
// backend's start and exchange functions.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { json } from "../../../tools/fake-backend/http";
import { useFakeBackend } from "../../testing/fake-backend";
import type { TestShell } from "../../testing/fake-shell";

const { backend } = await useFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { consentReturn } = await import("../../../tools/fake-backend/fixtures");
const { enterFakeShell } = await import("../../testing/fake-shell");
const { CONNECTING_REQUIRES_DESKTOP } = await import("../../core/native/desktop");
const { CALLBACK_WAIT_MS, OAuthCancelledError, OAuthTimeoutError, connectHubSpot, connectSalesforce, consentAddress } = await import("./integration-sign-in");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const CONNECTIONS = "integration_connections_public";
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

function desktop(consent: Consent = approve) {
  flows = [];
  opened = [];
  shell = enterFakeShell("main")
    .answer("start_oauth_flow", (args: Record<string, unknown>) => {
      const flow = { provider: String(args.provider), redirect_uri: REDIRECT, state: hex() };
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
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => {
  shell?.leave();
  vi.useRealTimers();
});

describe("connecting a CRM", () => {
  test("outside the shell: the desktop-only text, no call", async () => {
    const before = backend.requestsTo("/functions/v1/oauth-hubspot-start").length;
    await expect(connectHubSpot()).rejects.toEqual(new Error(CONNECTING_REQUIRES_DESKTOP));
    expect(backend.requestsTo("/functions/v1/oauth-hubspot-start").length).toBe(before);
  });

  test.each([
    ["HubSpot", connectHubSpot, "hubspot"],
    ["Salesforce", connectSalesforce, "salesforce"],
  ])("%s: the flow's own state and redirect, the connection added, no token read", async (_, connect, provider) => {
    desktop();
    const spies = (["log", "info", "warn", "error", "debug"] as const).map((level) => vi.spyOn(console, level));
    const answer = await connect();
    const [flow] = flows;
    expect(shell.argsOf("start_oauth_flow")).toEqual([{ provider }]);
    expect(calls(`oauth-${provider}-start`).at(-1)).toEqual({ redirect_uri: REDIRECT, state: flow!.state });
    const exchange = calls(`oauth-${provider}-exchange`).at(-1)!;
    expect(exchange.redirect_uri).toBe(REDIRECT);
    expect(answer).toEqual({ connector_id: provider, external_account_label: expect.any(String) });
    expect(backend.rows(CONNECTIONS).map((r) => [r.user_id, r.connector_id])).toEqual([[ada.id, provider]]);
    expect(shell.listeners("oauth_callback")).toBe(0);
    // Nothing of the flow is kept or written anywhere.
    const secrets = [flow!.state, String(exchange.code), REDIRECT];
    const kept = JSON.stringify({ local: { ...localStorage }, session: { ...sessionStorage }, reports: backend.crashReports, logged: spies.map((s) => s.mock.calls) });
    for (const secret of secrets) expect(kept).not.toContain(secret);
    for (const spy of spies) spy.mockRestore();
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
    for (const since = Date.now(); opened.length === 0 && Date.now() - since < 5000; ) await new Promise((r) => setImmediate(r));
    expect(opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(CALLBACK_WAIT_MS - 1);
    expect(shell.listeners("oauth_callback")).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await connecting).toBeInstanceOf(OAuthTimeoutError);
    expect(shell.listeners("oauth_callback")).toBe(0);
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
