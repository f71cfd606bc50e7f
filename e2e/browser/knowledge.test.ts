// The brain's own screens over the production bundle: the first visit to
// Insights, the user's context and its review, and the top-bar search's
// breakpoint.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { functionError, scriptSynthesis, seedReadyUser } from "../../tools/fake-backend";
import { go, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { markMainTourSeen } from "../support/tours";
import { scaled } from "../support/time";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });

const SYNTHESIZE = "/functions/v1/brain-synthesize";
const syntheses = () => backend.requestsTo(SYNTHESIZE).map((r) => JSON.parse(r.body) as unknown);
const toastTitles = (page: Page) => page.locator("[role=status][data-toast-id]").allTextContents();
const synthesize = backend.functions.get("brain-synthesize")!;

let shared: Promise<Page> | undefined;

/**
 * One signed-in page for the whole file, after the start-up catch-up's own
 * synthesis; each test leaves the page it visits (through "/"), so every
 * visit mounts its screen afresh.
 */
async function signedIn(): Promise<Page> {
  shared ??= (async () => {
    const context = await bed.newContext();
    await markMainTourSeen(context, [ada.id]);
    const page = await bed.openBrowserPage(context, "/sign-in");
    await signIn(page, ada.email, PASSWORD);
    await waitForFrame(page);
    await expect.poll(() => syntheses().length, { timeout: scaled(15_000) }).toBe(1);
    return page;
  })();
  const page = await shared;
  await go(page, "/");
  await waitForFrame(page);
  return page;
}

function resetBrain() {
  backend.deleteRows("brain_insights", () => true);
  backend.functions.set("brain-synthesize", synthesize);
  backend.clearFaults();
}

describe("insights, first visit", () => {
  test("no insight: Preparing while one personal synthesis runs; what it creates shows without a further action", async () => {
    resetBrain();
    const page = await signedIn();
    const before = syntheses().length;
    scriptSynthesis(backend, { insights: [{ kind: "risk", severity: "high", title: "Renewal at risk" }] });
    let release!: () => void;
    backend.injectFault({ path: SYNTHESIZE, until: new Promise<void>((r) => (release = r)), times: 1 });
    await go(page, "/insights");
    await page.getByText("Preparing your insights…").waitFor();
    // The page says so as it sends the ask, which may reach the backend a moment later.
    await expect.poll(() => syntheses().slice(before)).toEqual([{ scope: "personal" }]);
    release();
    await page.getByText("Renewal at risk").waitFor();
    await page.getByText("Needs attention").waitFor();
    expect(syntheses().length).toBe(before + 1);
    expect(await toastTitles(page)).toEqual([]);
  });

  test.each<[string, () => void]>([
    ["skipped", () => scriptSynthesis(backend, { skipped: true })],
    ["failed", () => backend.functions.set("brain-synthesize", () => functionError(500, "synthesis_failed", "Synthesis failed"))],
  ])("no insight, the synthesis %s: No insights yet and no toast", async (_, answer) => {
    resetBrain();
    const page = await signedIn();
    const before = syntheses().length;
    answer();
    await go(page, "/insights");
    await page.getByText("No insights yet").waitFor();
    expect(syntheses().length).toBe(before + 1);
    expect(await page.getByText("Preparing your insights…").count()).toBe(0);
    expect(await toastTitles(page)).toEqual([]);
  });

  test("with insights no synthesis runs; Accounts over personal insights only shows the empty state, still none", async () => {
    resetBrain();
    backend.insertRows("brain_insights", [{ user_id: ada.id, subject: "personal", kind: "follow_up", title: "Send the deck" }]);
    const page = await signedIn();
    const before = syntheses().length;
    await go(page, "/insights");
    await page.getByText("Send the deck").waitFor();
    await page.getByRole("button", { name: "Accounts", exact: true }).click();
    await page.getByText("No insights yet").waitFor();
    expect(syntheses().length).toBe(before);
  });
});

describe("your context", () => {
  const suggestion = (id: string, key: string, value: string) => ({
    id,
    key,
    value,
    source_meeting_id: null,
    source_doc_id: "d1",
    created_at: "2026-12-01T10:00:00.000Z",
  });
  const profile = () => backend.rows("profiles").find((r) => r.id === ada.id)!;
  const setProfile = (patch: Record<string, unknown>) => backend.updateRows("profiles", (r) => r.id === ada.id, patch);
  /** What the backend holds now, in the page's profile store. */
  const reloadProfile = (page: Page) => page.evaluate(() => window.__PENDRO_TEST__!.auth.getState().refreshProfile());

  test("the callout leads to the review; a suggestion edited to spaces can't be kept", async () => {
    setProfile({ profile_facts: {}, profile_facts_pending: [suggestion("s1", "role", "Founder")], profile_facts_dismissed: [] });
    const page = await signedIn();
    await reloadProfile(page);
    await go(page, "/profile-context");
    await page.getByText("1 new thing Pendro picked up about you").waitFor();
    await page.getByRole("button", { name: "Review", exact: true }).click();
    await page.waitForURL(/\/profile-context\/review$/);
    await page.getByRole("heading", { name: "1 suggestion to review" }).waitFor();
    await page.getByRole("button", { name: "Edit", exact: true }).click();
    const field = page.getByRole("textbox", { name: "Value of role" });
    await field.fill("   ");
    expect(await page.getByRole("button", { name: "Save & keep" }).isDisabled()).toBe(true);
    await field.press("Enter");
    await page.getByText("Value can't be empty").waitFor();
    expect(profile().profile_facts_pending).toHaveLength(1);
  });

  test("a suggestion queued while the page is open survives a keep, and two quick keeps both land", async () => {
    setProfile({
      profile_facts: {},
      profile_facts_pending: [suggestion("s1", "role", "Founder"), suggestion("s2", "city", "Oslo")],
      profile_facts_dismissed: [],
    });
    const page = await signedIn();
    await reloadProfile(page);
    await go(page, "/profile-context/review");
    await page.getByRole("heading", { name: "2 suggestions to review" }).waitFor();
    setProfile({ profile_facts_pending: [...(profile().profile_facts_pending as unknown[]), suggestion("s3", "team", "Sales")] });
    const keep = (id: string) => page.locator(`[data-suggestion="${id}"]`).getByRole("button", { name: "Keep", exact: true });
    // The first keep's write is held, so the second is pressed before its reload.
    let release!: () => void;
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", until: new Promise<void>((r) => (release = r)), times: 1 });
    await keep("s1").click();
    await expect.poll(() => backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "PATCH").length).toBe(1);
    await keep("s2").click();
    release();
    await page.getByRole("heading", { name: "1 suggestion to review" }).waitFor();
    expect(profile().profile_facts).toEqual({ role: "Founder", city: "Oslo" });
    expect((profile().profile_facts_pending as { id: string }[]).map((p) => p.id)).toEqual(["s3"]);
  });

  test("an empty queue: Nothing to review without Dismiss all; Back on a review opened directly lands on /profile-context in its place", async () => {
    setProfile({ profile_facts_pending: [] });
    const page = await signedIn();
    await page.goto(bed.origin + "/profile-context/review");
    await page.getByRole("heading", { name: "Nothing to review" }).waitFor();
    expect(await page.getByRole("button", { name: "Dismiss all" }).count()).toBe(0);
    const entries = await page.evaluate(() => history.length);
    await page.getByRole("button", { name: "Back", exact: true }).click();
    await page.waitForURL(/\/profile-context$/);
    await page.getByText("Business context", { exact: true }).waitFor();
    expect(await page.evaluate(() => history.length)).toBe(entries);
    expect(await page.getByText("Pendro picked up about you").count()).toBe(0);
  });
});

describe("the top-bar search", () => {
  test("shown at 1280 px, finding an entity by its alias, Escape and Enter; hidden at 700 px", async () => {
    backend.deleteRows("brain_entities", () => true);
    backend.insertRows("brain_entities", [{ user_id: ada.id, id: "e/1", canonical_name: "Globex", kind: "company", aliases: ["Acme Inc"], mention_count: 2 }]);
    const page = await signedIn();
    const field = page.getByRole("searchbox", { name: "Search" });
    await field.fill("ACME");
    await page.getByRole("option", { name: /Globex/ }).waitFor();
    // Escape closes and leaves the field, keeping the query; a focus reopens.
    await field.press("Escape");
    await page.getByRole("listbox").waitFor({ state: "hidden" });
    expect(await field.inputValue()).toBe("ACME");
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(false);
    await field.focus();
    await page.getByRole("option", { name: /Globex/ }).waitFor();
    await field.press("Enter");
    await page.waitForURL(/\/entity\/e%2F1$/);
    await page.setViewportSize({ width: 700, height: 800 });
    await field.waitFor({ state: "hidden" });
    expect(await page.locator("[data-tour=topbar-search]").isVisible()).toBe(false);
  });
});
