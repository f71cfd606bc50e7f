// Plans: the tier tables, the plan switch and its errors, and the plan tab
// against the fake backend.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within, configure } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { tierAtLeast } = await import("../core/auth/profile");
const plans = await import("../shared/plans/plans");
const { PlanSection } = await import("./PlanSection");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("profiles", [
  { id: ada.id, email: ada.email },
  { id: bob.id, email: bob.email },
]);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
await useAuthStore.getState().init();

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const HOUR = 3_600_000;

async function show(profile: Record<string, unknown>, minutes: number | null = null, compedInMs: number | null = null) {
  backend.updateRows("profiles", (r) => r.id === ada.id, { subscription_tier: "free", privacy_mode: false, ...profile });
  backend.tables.set("usage_counters", []);
  backend.tables.set("subscriptions", []);
  if (minutes !== null) backend.insertRows("usage_counters", [{ user_id: ada.id, period_start: plans.currentMonthStart(), transcription_minutes: minutes }]);
  // Another user's rows never reach the page.
  backend.insertRows("usage_counters", [{ user_id: bob.id, period_start: plans.currentMonthStart(), transcription_minutes: 999 }]);
  backend.insertRows("subscriptions", [{ user_id: bob.id, status: "active", comped_until_at: new Date(Date.now() + 100 * HOUR).toISOString() }]);
  if (compedInMs !== null)
    backend.insertRows("subscriptions", [{ user_id: ada.id, status: "active", comped_until_at: new Date(Date.now() + compedInMs).toISOString() }]);
  await useAuthStore.getState().refreshProfile();
  renderRoute(<PlanSection />, "/settings");
  await waitFor(() => expect(backend.requestsTo("/rest/v1/usage_counters").length).toBeGreaterThan(0));
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
  backend.requests.length = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the tables", () => {
  test.each([
    ["beta", "business", true],
    ["student", "pro", false],
    ["free", "free", true],
    ["", "free", true],
    ["", "student", false],
    ["enterprise", "beta", false],
  ] as const)("tierAtLeast(%j, %j) is %s", (tier, minimum, reached) => expect(tierAtLeast(tier, minimum)).toBe(reached));

  test.each([
    ["free", 5],
    ["student", 5],
    ["pro", 7],
    ["business", 8],
    ["beta", 8],
    ["", 5],
  ])("skillsForTier(%j) gives %i skills in catalogue order", (tier, count) => {
    const ids = plans.skillsForTier(tier).map((s) => s.id);
    expect(ids).toHaveLength(count);
    expect(ids).toEqual(plans.SKILLS.map((s) => s.id).filter((id) => ids.includes(id)));
  });

  test("beta and enterprise are unlimited and hold every feature; free has none of fills or API", () => {
    for (const tier of ["beta", "enterprise"] as const)
      for (const value of Object.values(plans.PLAN_LIMITS[tier])) expect(value === true || value === Infinity).toBe(true);
    expect([plans.PLAN_LIMITS.free.documentFills, plans.PLAN_LIMITS.free.apiRequestsPerDay]).toEqual([0, 0]);
  });

  test("currentMonthStart is local midnight of the 1st, in UTC", () => {
    const zone = process.env.TZ;
    process.env.TZ = "America/New_York";
    try {
      expect(plans.currentMonthStart(new Date("2026-06-17T12:00:00Z"))).toBe("2026-06-01T04:00:00.000Z");
      expect(plans.currentMonthStart(new Date("2026-01-01T03:00:00Z"))).toBe("2025-12-01T05:00:00.000Z");
    } finally {
      process.env.TZ = zone;
    }
  });

  test.each([
    ["JSON with error.message", new Response(JSON.stringify({ error: { message: "tier locked" } }), { status: 400 }), "tier locked"],
    ["JSON without error.message", new Response(JSON.stringify({ nope: 1 }), { status: 400 }), "Edge Function returned a non-2xx status code"],
    ["plain text", new Response("gateway timeout", { status: 504 }), "gateway timeout"],
    ["an empty body", new Response("", { status: 500 }), "Edge Function returned a non-2xx status code"],
  ])("readSetTierError of %s", async (_, response, message) => {
    const error = Object.assign(new Error("Edge Function returned a non-2xx status code"), { context: response });
    expect((await plans.readSetTierError(error)).message).toBe(message);
  });

  test("readSetTierError without an error object falls back", async () => {
    expect((await plans.readSetTierError(null)).message).toBe("Couldn't change plan");
  });
});

describe("the plan tab", () => {
  test("beta: unlimited, free, no current column, a button in all five", async () => {
    await show({ subscription_tier: "beta" });
    expect(screen.getByText("Your plan — Beta")).toBeTruthy();
    expect(screen.getByTestId("plan-price-badge").textContent).toBe("Free");
    expect(screen.getByTestId("plan-status-badge").textContent).toBe("Beta · Unlimited");
    expect(screen.getByText("Unlimited on this plan")).toBeTruthy();
    expect(screen.queryByText("Current")).toBeNull();
    expect(screen.getAllByRole("button", { name: /^(Switch|Contact)$/ })).toHaveLength(5);
  });

  test.each([
    ["free", "$0", null],
    ["pro", "$30 / month", "zero-training · $25 standard"],
  ])("%s with privacy on: price badge %s without subtext", async (tier, badge, alt) => {
    await show({ subscription_tier: tier, privacy_mode: true });
    expect(screen.getByTestId("plan-price-badge").textContent).toBe(badge);
    expect(screen.getAllByText("Zero third-party training").length).toBeGreaterThan(1);
    if (alt) {
      const column = document.querySelector(`[data-plan=${tier}]`) as HTMLElement;
      expect(within(column).getByTestId("plan-price").textContent).toBe(badge);
      expect(within(column).getByTestId("plan-price-alt").textContent).toBe(alt);
    }
  });

  test.each([
    [95, "95 min / 90 min", "100%", "true"],
    [45.4, "45 min / 90 min", `${(45.4 / 90) * 100}%`, "false"],
    [null, "0 min / 90 min", "0%", "false"],
  ])("%s minutes used on free read %s", async (used, figures, width, over) => {
    await show({}, used);
    await waitFor(() => expect(screen.getByTestId("usage-figures").textContent).toBe(figures));
    const fill = screen.getByTestId("usage-fill");
    expect([fill.style.width, fill.getAttribute("data-over")]).toEqual([width, over]);
  });

  test("a failed usage read says so, not 0 min", async () => {
    backend.injectFault({ path: "/rest/v1/usage_counters", status: 500, body: { message: "down" } });
    await show({});
    expect(await screen.findByText("Couldn't load usage")).toBeTruthy();
    expect(screen.queryByTestId("usage-figures")).toBeNull();
  });

  test.each([
    [30 * HOUR, "Free Business · 2 days left", "ends in 2 days."],
    [20 * HOUR, "Free Business · 1 day left", "ends in 1 day."],
    [-HOUR, "Free during beta", null],
  ])("a comped month ending in %s ms", async (inMs, badge, paragraph) => {
    await show({}, null, inMs);
    await waitFor(() => expect(screen.getByTestId("plan-status-badge").textContent).toBe(badge));
    if (paragraph) expect(screen.getByTestId("plan-paragraph").textContent).toContain(paragraph);
  });

  test("beta → pro toasts the names; Contact switches to enterprise through set-tier", async () => {
    await show({ subscription_tier: "beta" });
    const pro = document.querySelector("[data-plan=pro]") as HTMLElement;
    fireEvent.click(within(pro).getByRole("button", { name: "Switch" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Plan changed", "You're now on Pro (was beta)."]));
    await waitFor(() => expect(screen.getByText("Your plan — Pro")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Contact" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Plan changed", "You're now on Enterprise (was Pro)."]));
    expect(backend.rows("profiles").find((r) => r.id === ada.id)!.subscription_tier).toBe("enterprise");
  });

  test("a refused switch toasts the backend's message and keeps the tier", async () => {
    await show({ subscription_tier: "free" });
    backend.injectFault({ path: "/functions/v1/set-tier", status: 409, body: { error: { message: "switches are paused" } }, times: 1 });
    fireEvent.click(within(document.querySelector("[data-plan=student]") as HTMLElement).getByRole("button", { name: "Switch" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't change plan", "switches are paused"]));
    expect(screen.getByText("Your plan — Free")).toBeTruthy();
  });
});

describe("set-tier", () => {
  test.each(["beta", "gold", ""])("refuses %j with 400", async (tier) => {
    const { error } = await supabase.functions.invoke("set-tier", { body: { tier } });
    expect((error as { context?: Response } | null)?.context?.status).toBe(400);
  });
});
