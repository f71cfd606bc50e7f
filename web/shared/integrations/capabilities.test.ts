// @vitest-environment node
// The connected-integrations store against the fake backend: what it reads,
// once per user, one load at a time, and nothing after a sign-out.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { useAuthStore } = await import("../../core/auth/store");
const { clearUserStores } = await import("../../core/auth/user-stores");
const { hasConnectedCrm, listConnectedIntegrations, useCapabilitiesStore } = await import("./capabilities");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const CONNECTIONS = "integration_connections_public";
const CALENDARS = "external_calendar_connections_public";
const reads = () => backend.requestsTo("/rest/v1/integration_connections_public").length;

async function signIn(user: { id: string; email: string }) {
  await supabase.auth.signOut();
  await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  useAuthStore.setState({ user: { id: user.id } as never });
}

beforeEach(async () => {
  backend.tables.set(CONNECTIONS, []);
  backend.tables.set(CALENDARS, []);
  backend.insertRows(CONNECTIONS, [
    { user_id: ada.id, connector_id: "google" },
    { user_id: ada.id, connector_id: "pendro" },
    { user_id: ada.id, connector_id: "" },
    { user_id: ada.id, connector_id: "zoho" },
    { user_id: bob.id, connector_id: "hubspot" },
  ]);
  backend.insertRows(CALENDARS, [
    { user_id: ada.id, provider: "google" },
    { user_id: ada.id, provider: "outlook" },
    { user_id: bob.id, provider: "outlook" },
  ]);
  backend.tables.set("profiles", []);
  backend.insertRows("profiles", [{ id: ada.id, skill_autorun: { followup_email: true } }, { id: bob.id }]);
  useCapabilitiesStore.getState().reset();
  await signIn(ada);
});
afterEach(() => vi.restoreAllMocks());

describe("useCapabilitiesStore", () => {
  test("reads the user's own connections once, each id once, and the autorun setting; a second load does nothing, a forced one reloads", async () => {
    await useCapabilitiesStore.getState().load();
    expect(useCapabilitiesStore.getState()).toMatchObject({
      loaded: true,
      loading: false,
      userId: ada.id,
      connectedIds: ["google", "pendro", "zoho", "outlook"],
      skillAutorun: { followup_email: true },
    });
    const before = reads();
    await useCapabilitiesStore.getState().load();
    expect(reads()).toBe(before);
    await useCapabilitiesStore.getState().load(true);
    expect(reads()).toBe(before + 1);
  });

  test("another user loads their own; with nobody signed in the views are read, not the profile", async () => {
    await useCapabilitiesStore.getState().load();
    await signIn(bob);
    await useCapabilitiesStore.getState().load();
    expect(useCapabilitiesStore.getState()).toMatchObject({ userId: bob.id, connectedIds: ["hubspot", "outlook"], skillAutorun: {} });
    await supabase.auth.signOut();
    useAuthStore.setState({ user: null });
    const profileReads = backend.requestsTo("/rest/v1/profiles").length;
    await useCapabilitiesStore.getState().load();
    expect(useCapabilitiesStore.getState()).toMatchObject({ loaded: true, userId: null, connectedIds: [], skillAutorun: {} });
    expect(backend.requestsTo("/rest/v1/profiles").length).toBe(profileReads);
  });

  test("a failed view counts as no connections; a throw keeps the ids and warns", async () => {
    backend.injectFault({ path: "/rest/v1/integration_connections_public", status: 500, times: 1 });
    await useCapabilitiesStore.getState().load();
    expect(useCapabilitiesStore.getState().connectedIds).toEqual(["google", "outlook"]);
    backend.clearFaults();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(supabase, "from").mockImplementation(() => {
      throw new Error("boom");
    });
    await useCapabilitiesStore.getState().load(true);
    expect(warn).toHaveBeenCalledWith("capabilities load failed", expect.any(Error));
    expect(useCapabilitiesStore.getState()).toMatchObject({ loaded: true, loading: false, connectedIds: ["google", "outlook"] });
  });

  test("one load at a time; a forced load asked for meanwhile runs after it", async () => {
    const before = reads();
    const first = useCapabilitiesStore.getState().load();
    await useCapabilitiesStore.getState().load();
    void useCapabilitiesStore.getState().load(true);
    await first;
    await vi.waitFor(() => expect(reads()).toBe(before + 2));
    await vi.waitFor(() => expect(useCapabilitiesStore.getState()).toMatchObject({ loading: false, loaded: true }));
    await new Promise((r) => setTimeout(r, 50));
    expect(reads()).toBe(before + 2);
  });

  test("a load that ends after sign-out writes nothing", async () => {
    const loading = useCapabilitiesStore.getState().load();
    clearUserStores();
    await loading;
    expect(useCapabilitiesStore.getState()).toMatchObject({ loaded: false, loading: false, userId: null, connectedIds: [], skillAutorun: {} });
  });
});

describe("listConnectedIntegrations and hasConnectedCrm", () => {
  test.each<[string, string[], string[], boolean]>([
    ["registry order, the own connector and unknown ids left out", ["outlook", "pendro", "zoho", "google"], ["Google Calendar", "Outlook Calendar"], false],
    ["a CRM", ["salesforce"], ["Salesforce"], true],
    ["HubSpot", ["slack", "hubspot"], ["HubSpot", "Slack"], true],
    ["nothing", [], [], false],
  ])("%s", (_, ids, labels, crm) => {
    expect(listConnectedIntegrations(ids).map((i) => i.label)).toEqual(labels);
    expect(hasConnectedCrm(ids)).toBe(crm);
  });
});
