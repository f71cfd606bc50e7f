// Every page of the frame under axe-core, and the frame by keyboard alone: one
// signed-in page is reused throughout, each step waits for a state of the page.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { go, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Builder", email: bob.email });

const hour = 3_600_000;
const [personal] = backend.insertRows("workspaces", [{ name: "Ada's", owner_id: ada.id, created_at: "2026-01-01T00:00:00.000Z" }]);
const [crew] = backend.insertRows("workspaces", [{ name: "Crew", owner_id: ada.id, created_at: "2026-01-02T00:00:00.000Z" }]);
backend.insertRows("workspace_members", [
  { workspace_id: personal!.id, user_id: ada.id, role: "owner" },
  { workspace_id: crew!.id, user_id: ada.id, role: "owner" },
  { workspace_id: crew!.id, user_id: bob.id, role: "member" },
]);
const meetingId = backend.insertRows("meetings", [
  { owner_id: ada.id, workspace_id: personal!.id, title: "Pricing review", status: "completed", starts_at: new Date(Date.now() - 26 * hour).toISOString(), duration_seconds: 1800 },
])[0]!.id as string;
backend.insertRows("summaries", [{ meeting_id: meetingId, summary_text: "Pricing agreed.", generated_at: new Date().toISOString() }]);
backend.insertRows("transcripts", [
  { meeting_id: meetingId, chunk_index: 0, start_ms: 0, text: "Shall we start?", speaker_label: "Speaker 1", source: "mic" },
  { meeting_id: meetingId, chunk_index: 1, start_ms: 65_000, text: "Yes, the price first.", speaker_label: "Speaker 2", source: "system" },
]);
const bobsMeeting = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's sync", status: "completed" }])[0]!.id as string;
backend.insertRows("meeting_shares", [{ meeting_id: bobsMeeting, owner_id: bob.id, recipient_email: ada.email }]);
backend.insertRows("action_items", [{ meeting_id: meetingId, title: "Send the deck" }]);
backend.insertRows("notifications", [{ user_id: ada.id, title: "Summary ready" }]);
backend.insertRows("calendar_events", [
  { owner_id: ada.id, title: "Past sync", starts_at: new Date(Date.now() - 2 * hour).toISOString(), ends_at: new Date(Date.now() - hour).toISOString() },
  { owner_id: ada.id, title: "Board call", notes: "https://meet.google.com/abc-defg-hij", starts_at: new Date(Date.now() + hour).toISOString(), ends_at: new Date(Date.now() + 2 * hour).toISOString() },
]);
const documentId = backend.insertRows("documents", [
  { owner_id: ada.id, workspace_id: personal!.id, name: "Services NDA", usage: "fill", state: "analyzed", fields: [{ label: "Client", value: "Globex" }] },
])[0]!.id as string;
backend.insertRows("brain_entities", [{ id: "e-globex", user_id: ada.id, kind: "company", canonical_name: "Globex", mention_count: 3, aliases: [] }]);
backend.insertRows("brain_insights", [{ user_id: ada.id, subject: "personal", kind: "follow_up", title: "Send the recap" }]);

async function signedIn(): Promise<Page> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [ada.id]);
  return bed.openSignedIn(context, ada.email, PASSWORD);
}

interface Finding {
  rule: string;
  impact: string;
  targets: string[];
}

/** axe over the whole document as it stands; only what it calls serious or critical. */
async function seriousFindings(page: Page): Promise<Finding[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: AXE });
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run(context: Document, options: object): Promise<{ violations: { id: string; impact: string | null; nodes: { target: unknown[] }[] }[] }> } }).axe;
    const { violations } = await axe.run(document, { resultTypes: ["violations"] });
    return violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => ({ rule: v.id, impact: v.impact!, targets: v.nodes.map((n) => n.target.map(String).join(" ")) }));
  });
}

/** Headings shown that go down more than one level from the one before them ("h1 → h3 Fields"). */
function headingSkips(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const shown = Array.from(document.querySelectorAll<HTMLElement>("h1, h2, h3, h4, h5, h6")).filter((h) => h.checkVisibility());
    return shown.flatMap((h, i) => {
      const level = Number(h.tagName[1]);
      const before = i === 0 ? 1 : Number(shown[i - 1]!.tagName[1]);
      return level > before + 1 ? [`h${before} → h${level} ${h.textContent}`] : [];
    });
  });
}

// Each page, and the text that says it has loaded its data.
const PAGES: [path: string, ready: string][] = [
  ["/", "Good afternoon, Ada"],
  ["/insights", "Send the recap"],
  ["/knowledge", "Business context"],
  ["/tasks", "Send the deck"],
  ["/meetings", "Pricing review"],
  ["/relationships", "Relationships"],
  ["/documents", "Services NDA"],
  [`/documents/${documentId}`, "Services NDA"],
  ["/calendar", "Board call"],
  ["/shared", "Shared meeting"],
  ["/notifications", "Summary ready"],
  ["/extend", "Apps & Skills"],
  ["/profile-context", "Your context"],
  [`/entity/e-globex`, "Globex"],
  [`/meeting/${meetingId}`, "Pricing agreed."],
  [`/meeting/${meetingId}/transcript`, "Yes, the price first."],
  ["/settings", "Profile"],
  ["/workspace", "Crew"],
  ["/workspace/people", "Bob Builder"],
  ["/workspace/settings", "Workspace policy"],
];

const SETTINGS_TABS = ["Integrations", "Notifications", "AI preferences", "Privacy & security", "API", "Plan", "Credits"];

/** What has focus: the element's name as a reader would give it (its label, else its text). */
const focused = (page: Page) =>
  page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    if (!e || e === document.body) return "body";
    return (e.getAttribute("aria-label") ?? e.textContent ?? "").trim();
  });

/** Presses Tab (or Shift+Tab) until focus is on `name`; how many presses it took. */
async function tabTo(page: Page, name: string, max: number, key: "Tab" | "Shift+Tab" = "Tab"): Promise<number> {
  for (let presses = 1; presses <= max; presses++) {
    await page.keyboard.press(key);
    // A row's count badge ("Shared with me" 1) is not part of the name looked for.
    if ((await focused(page)).replace(/\d+$/, "") === name) return presses;
  }
  throw new Error(`${name} not reached within ${max} presses of ${key}; focus is on ${await focused(page)}`);
}

const SIDEBAR = ["Insights", "Knowledge", "Tasks", "Meetings", "Relationships", "Documents", "Calendar", "Shared with me", "Settings", "Dashboard"];

describe("accessibility", () => {
  test("axe finds nothing serious or critical on any page of the frame, nor in the ask drawer, the palette and the event editor", async () => {
    const page = await signedIn();
    const found: string[] = [];
    const check = async (where: string) => {
      for (const f of await seriousFindings(page)) found.push(`${where}: ${f.rule} (${f.impact}) at ${f.targets.join(", ")}`);
      for (const skip of await headingSkips(page)) found.push(`${where}: heading levels skip, ${skip}`);
    };

    for (const [path, ready] of PAGES) {
      // The team pages show the team the lens picks.
      if (path === "/workspace") await page.getByRole("button", { name: "Team", exact: true }).click();
      else await go(page, path);
      await page
        .getByText(ready, { exact: true })
        .first()
        .waitFor({ timeout: 10_000 })
        .catch((e: Error) => Promise.reject(new Error(`${path} never showed "${ready}": ${e.message}`)));
      await check(path);
      if (path === "/settings")
        for (const tab of SETTINGS_TABS) {
          await page.getByRole("tab", { name: tab, exact: true }).click();
          await page.locator("[role=tabpanel][data-state=active]").waitFor();
          await check(`/settings ${tab}`);
        }
      if (path === "/calendar") {
        await page.getByRole("button", { name: "New event" }).click();
        await page.getByRole("dialog").getByText("New event", { exact: true }).waitFor();
        await check("/calendar event editor");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      if (path === "/tasks") {
        await page.getByRole("button", { name: "Ask Pendro", exact: true }).click();
        await page.getByTestId("ask-drawer").waitFor();
        await check("the ask drawer");
        await page.keyboard.press("Escape");
        await page.getByTestId("ask-drawer").waitFor({ state: "detached" });
        await page.keyboard.press("Control+k");
        await page.getByRole("combobox", { name: "Command palette search" }).waitFor();
        await check("the command palette");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
    }
    expect(found).toEqual([]);
  });

  test("by keyboard alone: sign in, every sidebar page, and each dialog gives focus back to its opener", async () => {
    const context = await bed.newContext();
    await markMainTourSeen(context, [ada.id]);
    const page = await bed.openBrowserPage(context, "/sign-in");
    await page.waitForFunction(() => document.activeElement?.id === "sign-in-email");
    await page.keyboard.type(ada.email);
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("sign-in-password");
    await page.keyboard.type(PASSWORD);
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("Forgot password?");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => location.pathname === "/" && document.title === "Dashboard — Pendro");

    // Skip to content is the first stop and lands in the page.
    await tabTo(page, "Skip to content", 1);
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("content");

    const heading = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.testid);
    for (const label of SIDEBAR) {
      await tabTo(page, label, 20, "Shift+Tab");
      await page.keyboard.press("Enter");
      await page.waitForFunction((title) => document.title === title, `${label} — Pendro`);
      // The page's heading has focus, so a reader announces where the link led.
      expect(await heading(), label).toBe("page-title");
    }

    // Each dialog opened from the keyboard gives focus back to what opened it.
    const closesBackTo = async (opener: string, open: () => Promise<void>, shown: string) => {
      expect(await focused(page)).toBe(opener);
      await open();
      await page.locator(shown).first().waitFor();
      await page.keyboard.press("Escape");
      await page.locator(shown).first().waitFor({ state: "detached" });
      await expect.poll(() => focused(page), { message: `focus after ${shown} closed` }).toBe(opener);
    };
    const enter = () => page.keyboard.press("Enter");
    await tabTo(page, "Ask Pendro", 10);
    await closesBackTo("Ask Pendro", enter, "[data-testid=ask-drawer]");
    await tabTo(page, "Record", 2);
    await closesBackTo("Record", enter, "[role=dialog]");
    await closesBackTo("Record", () => page.keyboard.press("Control+k"), "[role=dialog]");
    await tabTo(page, "Prep", 30);
    await closesBackTo("Prep", enter, "[data-testid=meeting-prep]");
    await tabTo(page, "Take the tour", 60, "Shift+Tab");
    await closesBackTo("Take the tour", enter, "[aria-label='Pendro guided tour']");

    await tabTo(page, "Calendar", 10, "Shift+Tab");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.title === "Calendar — Pendro");
    await page.getByText("Board call", { exact: true }).first().waitFor();
    await tabTo(page, "Skip to content", 30, "Shift+Tab");
    await page.keyboard.press("Enter");
    // From the calendar's content to New event.
    expect(await tabTo(page, "New event", 10)).toBeLessThanOrEqual(10);
    await closesBackTo("New event", enter, "[role=dialog]");
  });
});
