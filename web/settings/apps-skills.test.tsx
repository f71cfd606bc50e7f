// "/extend": the tabs' counts, the skill rows by tier and CRM, the apps panel.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useFeedbackPanelStore } = await import("../core/feedback/FeedbackWidget");
const { useCapabilitiesStore } = await import("../shared/integrations/capabilities");
const { AppsSkillsPage } = await import("./AppsSkillsPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email }]);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
await useAuthStore.getState().init();

const CONNECTIONS = "integration_connections_public";
const CALENDARS = "external_calendar_connections_public";

beforeEach(() => {
  backend.tables.set(CONNECTIONS, []);
  backend.tables.set(CALENDARS, []);
  useCapabilitiesStore.getState().reset();
  useFeedbackPanelStore.setState({ open: false });
});
afterEach(() => cleanup());

async function show(tier: string) {
  backend.updateRows("profiles", (r) => r.id === ada.id, { subscription_tier: tier });
  await useAuthStore.getState().refreshProfile();
  render(<AppsSkillsPage />);
  await eventually(() => useCapabilitiesStore.getState().loaded, "the store loaded");
}

const tabCounts = () =>
  screen.getAllByRole("tab").map((t) => [t.textContent?.replace(/\d+$/, "").trim(), t.querySelector("[data-testid=tab-count]")?.textContent ?? null]);
const skill = (id: string) => document.querySelector(`[data-skill=${id}]`) as HTMLElement;
const locks = () =>
  [...document.querySelectorAll("[data-skill]")]
    .filter((row) => within(row as HTMLElement).queryByTestId("lock-badge"))
    .map((row) => [row.getAttribute("data-skill"), within(row as HTMLElement).getByTestId("lock-badge").textContent]);

describe("the skills", () => {
  test.each<[string, string, string[][], boolean]>([
    [
      "free",
      "5",
      [
        ["crm_autofill", "Pro"],
        ["competitor_intel", "Business"],
        ["sales_coach", "Pro"],
      ],
      false,
    ],
    ["pro", "7", [["competitor_intel", "Business"]], true],
    ["beta", "8", [], true],
  ])("%s: the count, the lock badges by the plan each needs, the CRM column", async (tier, count, locked, offersCrm) => {
    await show(tier);
    expect(tabCounts()).toEqual([
      ["Skills", count],
      ["Apps", "0"],
      ["Integrations", "0"],
    ]);
    expect(locks()).toEqual(locked);
    expect(skill("crm_autofill").textContent).toContain("CRM autofill");
    expect(within(skill("crm_autofill")).queryByText("Connect a CRM") !== null).toBe(offersCrm);
    expect(screen.queryByRole("switch")).toBeNull();
    expect(document.querySelectorAll("[data-skill]")).toHaveLength(8);
    // The top bar carries the page's title; the page doesn't repeat it.
    expect(screen.queryByRole("heading", { name: "Apps & Skills" })).toBeNull();
  });

  test("pro with HubSpot: the CRM skill's switch on and disabled, the Integrations tab counts registry entries only", async () => {
    backend.insertRows(CONNECTIONS, [
      { user_id: ada.id, connector_id: "hubspot" },
      { user_id: ada.id, connector_id: "pendro" },
      { user_id: ada.id, connector_id: "not-in-registry" },
    ]);
    backend.insertRows(CALENDARS, [{ user_id: ada.id, provider: "google", external_email: "a@g.example" }]);
    await show("pro");
    const toggle = within(skill("crm_autofill")).getByRole("switch") as HTMLButtonElement;
    expect([toggle.getAttribute("aria-checked"), toggle.disabled]).toEqual(["true", true]);
    expect(skill("crm_autofill").textContent).toContain("Auto");
    expect(tabCounts()[2]).toEqual(["Integrations", "2"]);
    expect(within(skill("followup_email")).getByText("Action")).toBeTruthy();
    expect(within(skill("meeting_recap")).getByText("Insight")).toBeTruthy();
  });
});

test("the Apps tab: Request early access opens the feedback panel, nothing else is sent", async () => {
  await show("free");
  const before = backend.requestsTo("/functions/v1/").length;
  fireEvent.mouseDown(screen.getByRole("tab", { name: /Apps/ }), { button: 0 });
  expect(screen.getByText("Your CRM / internal system")).toBeTruthy();
  await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Request early access" })));
  expect(useFeedbackPanelStore.getState().open).toBe(true);
  expect(backend.requestsTo("/functions/v1/").length).toBe(before);
});
