// @vitest-environment node
// Reading connections back, disconnecting and the CRM import against the fake backend.
import { beforeEach, describe, expect, test } from "vitest";
import { json } from "../../../tools/fake-backend/http";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useCapabilitiesStore } = await import("./capabilities");
const connections = await import("./connections");
const { scriptIntegrationSync } = await import("../../../tools/fake-backend/fixtures");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const CALENDARS = "external_calendar_connections_public";
const CONNECTIONS = "integration_connections_public";
const original = new Map(backend.functions);
const bodies = (name: string) => backend.requestsTo(`/functions/v1/${name}`).map((r) => JSON.parse(r.body) as unknown);

beforeEach(() => {
  backend.tables.set(CALENDARS, []);
  backend.tables.set(CONNECTIONS, []);
  for (const [name, fn] of original) backend.functions.set(name, fn);
  scriptIntegrationSync(backend, null);
});

const NONE = { connected: false, email: null, label: null, scopes: [], connected_at: null };

describe("the readers", () => {
  test("each reads its own row; another user's rows never reach the page", async () => {
    backend.insertRows(CALENDARS, [
      { user_id: ada.id, provider: "google", external_email: null, scopes: null, connected_at: "2026-12-01T10:00:00.000Z" },
      { user_id: bob.id, provider: "outlook", external_email: "bob@example.com", scopes: ["Mail.Send"] },
    ]);
    backend.insertRows(CONNECTIONS, [
      {
        user_id: ada.id,
        connector_id: "hubspot",
        external_account_label: "Acme portal",
        scopes: ["crm.objects.write"],
        connected_at: "2026-12-02T10:00:00.000Z",
      },
      { user_id: bob.id, connector_id: "salesforce", external_account_label: "Bob's org" },
    ]);
    expect(await connections.getGoogleConnection()).toEqual({
      connected: true,
      email: null,
      label: null,
      scopes: [],
      connected_at: "2026-12-01T10:00:00.000Z",
    });
    expect(await connections.getOutlookConnection()).toEqual(NONE);
    expect(await connections.getHubSpotConnection()).toEqual({
      connected: true,
      email: null,
      label: "Acme portal",
      scopes: ["crm.objects.write"],
      connected_at: "2026-12-02T10:00:00.000Z",
    });
    expect(await connections.getSalesforceConnection()).toEqual(NONE);
  });

  test("a refused read looks like no connection", async () => {
    backend.insertRows(CALENDARS, [{ user_id: ada.id, provider: "google", external_email: "ada@example.com" }]);
    backend.injectFault({ path: `/rest/v1/${CALENDARS}`, status: 500, times: 1 });
    expect(await connections.getGoogleConnection()).toEqual(NONE);
  });
});

describe("disconnecting", () => {
  test.each([
    ["Google", connections.disconnectGoogle, "google", CALENDARS],
    ["Outlook", connections.disconnectOutlook, "outlook", CALENDARS],
    ["HubSpot", connections.disconnectHubSpot, "hubspot", CONNECTIONS],
  ] as const)("%s: the row goes, the store follows at once", async (_, disconnect, provider, view) => {
    backend.insertRows(view, [{ user_id: ada.id, ...(view === CALENDARS ? { provider } : { connector_id: provider }) }]);
    await useCapabilitiesStore.getState().load(true);
    expect(useCapabilitiesStore.getState().connectedIds).toEqual([provider]);
    await disconnect();
    expect(bodies(`oauth-${provider}-disconnect`).at(-1)).toEqual({});
    expect(backend.rows(view)).toEqual([]);
    expect(useCapabilitiesStore.getState().connectedIds).toEqual([]);
  });

  test.each([
    ["a JSON body, shown whole", () => json(500, { error: { message: "revoke failed" } }), `Couldn't disconnect Google: {"error":{"message":"revoke failed"}}`],
    ["a plain body", () => new Response("gateway down", { status: 502 }), "Couldn't disconnect Google: gateway down"],
    [
      "an empty body: the client's message",
      () => new Response("", { status: 500 }),
      "Couldn't disconnect Google: Edge Function returned a non-2xx status code",
    ],
  ])("a failure: %s", async (_, answer, message) => {
    backend.functions.set("oauth-google-disconnect", answer);
    await expect(connections.disconnectGoogle()).rejects.toEqual(new Error(message));
  });
});

describe("the CRM import", () => {
  test("the body names the connector and asks to force only when told", async () => {
    backend.insertRows(CONNECTIONS, [{ user_id: ada.id, connector_id: "hubspot" }]);
    await connections.runIntegrationInitialSync("hubspot");
    await connections.runIntegrationInitialSync("hubspot", { force: true });
    await connections.runIntegrationInitialSync();
    expect(bodies("integration-initial-sync").slice(-3)).toEqual([{ connector_id: "hubspot" }, { connector_id: "hubspot", force: true }, {}]);
  });

  test.each([
    [
      "facts summed, a missing count 0",
      { results: [{ connector_id: "hubspot", facts: 4 }, { connector_id: "salesforce" }, { connector_id: "x", facts: 3 }] },
      7,
    ],
    ["no facts at all", { results: [{ connector_id: "hubspot", contacts: 2 }] }, 0],
  ])("countSyncedFacts: %s", async (_, answer, facts) => {
    scriptIntegrationSync(backend, answer);
    expect(connections.countSyncedFacts(await connections.runIntegrationInitialSync("hubspot"))).toBe(facts);
  });

  test.each([
    ["the JSON message", () => json(500, { error: { message: "HubSpot is rate limiting" } }), "HubSpot is rate limiting"],
    ["a plain body whole", () => new Response("y".repeat(250), { status: 502 }), "y".repeat(250)],
    ["JSON without a message: the client's", () => json(500, { nope: 1 }), "Edge Function returned a non-2xx status code"],
    ["an answer without data", () => new Response("", { status: 200 }), "Unknown error"],
  ])("a failure carries %s", async (_, answer, message) => {
    backend.functions.set("integration-initial-sync", answer);
    await expect(connections.runIntegrationInitialSync("hubspot")).rejects.toEqual(new Error(message));
  });

  test("toFunctionError of something that is no error object", async () => {
    expect(await connections.toFunctionError("nope")).toEqual(new Error("Unknown error"));
  });
});
