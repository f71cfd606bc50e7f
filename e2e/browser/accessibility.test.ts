// Every page of the frame under axe-core: one signed-in page is reused
// throughout, each step waits for a state of the page.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";
import { scaled } from "../support/time";
import { CALENDAR_READY, PASSWORD, seedAccessibilityAccount } from "../support/accessibility";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const { ada, meetingId, documentId } = seedAccessibilityAccount(backend);

// One read's worth more of meetings, documents and people, all older than the account's own, so each list offers Show more.
const DAYS = 86_400_000;
const older = (i: number) => new Date(Date.now() - (40 + i / 100) * DAYS).toISOString();
const personal = backend.rows("workspaces").find((w) => w.owner_id === ada.id && w.name === "Ada's")!.id;
backend.insertRows(
  "meetings",
  Array.from({ length: 201 }, (_, i) => ({
    owner_id: ada.id,
    workspace_id: personal,
    title: `Old sync ${i}`,
    status: "completed",
    starts_at: older(i),
    created_at: older(i),
  })),
);
backend.insertRows(
  "documents",
  Array.from({ length: 201 }, (_, i) => ({
    owner_id: ada.id,
    workspace_id: personal,
    name: `Old form ${i}`,
    usage: "fill",
    state: "analyzed",
    created_at: older(i),
  })),
);
backend.insertRows(
  "brain_entities",
  Array.from({ length: 501 }, (_, i) => ({ user_id: ada.id, kind: "person", canonical_name: `Person ${i}`, mention_count: 1, aliases: [] })),
);
backend.insertRows("tasks", [{ owner_id: ada.id, title: "Order the kiln samples" }]);
const PAGED = new Set(["/meetings", "/documents", "/relationships"]);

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

/** axe over the document as it stands, or over what `scope` selects; only what it calls serious or critical. */
async function seriousFindings(page: Page, scope?: string): Promise<Finding[]> {
  // Colours are read as drawn: a dialog still fading in would fail every contrast check. Spinners never end.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity));
  if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ content: AXE });
  return page.evaluate(async (scope) => {
    type Run = (
      context: Document | { include: string[][] },
      options: object,
    ) => Promise<{ violations: { id: string; impact: string | null; nodes: { target: unknown[] }[] }[] }>;
    const axe = (window as unknown as { axe: { run: Run } }).axe;
    const { violations } = await axe.run(scope ? { include: [[scope]] } : document, { resultTypes: ["violations"] });
    return violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => ({ rule: v.id, impact: v.impact!, targets: v.nodes.map((n) => n.target.map(String).join(" ")) }));
  }, scope);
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

/**
 * Placeholders shown under 4.5:1 against what they are drawn on (the field's backgrounds composited up to the page),
 * and search fields whose only name is their placeholder, which goes once something is typed.
 */
function placeholderFindings(page: Page, scope?: string): Promise<string[]> {
  return page.evaluate((scope) => {
    const ctx = document.createElement("canvas").getContext("2d", { willReadFrequently: true })!;
    // The canvas composites translucent colours and reads any CSS colour syntax back as sRGB.
    const paint = (colours: string[]) => {
      ctx.clearRect(0, 0, 1, 1);
      for (const colour of ["#fff", ...colours]) {
        ctx.fillStyle = colour;
        ctx.fillRect(0, 0, 1, 1);
      }
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    const luminance = (rgb: number[]) => {
      const [r, g, b] = rgb.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
    };
    const within = scope ? document.querySelector(scope) : document;
    const fields = Array.from(within?.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>("input[placeholder], textarea[placeholder]") ?? []);
    return fields
      .filter((field) => field.checkVisibility() && !field.disabled && field.value === "" && field.placeholder !== "")
      .flatMap((field) => {
        const found: string[] = [];
        const backgrounds: string[] = [];
        for (let e: Element | null = field; e; e = e.parentElement) backgrounds.unshift(getComputedStyle(e).backgroundColor);
        const back = paint(backgrounds);
        const text = paint([...backgrounds, getComputedStyle(field, "::placeholder").color]);
        const [lo, hi] = [luminance(back), luminance(text)].sort((a, b) => a - b);
        const ratio = (hi! + 0.05) / (lo! + 0.05);
        if (ratio < 4.5) found.push(`placeholder "${field.placeholder}" at ${ratio.toFixed(2)}:1`);
        if (/^Search/.test(field.placeholder) && !field.getAttribute("aria-label") && !field.labels?.length)
          found.push(`"${field.placeholder}" is named only by its placeholder`);
        return found;
      });
  }, scope);
}

// Each page, and the text that says it has loaded its data.
const PAGES: [path: string, ready: string | RegExp][] = [
  ["/", /^Good (morning|afternoon|evening), Ada$/],
  ["/insights", "Send the recap"],
  ["/knowledge", "Business context"],
  ["/tasks", "Send the deck"],
  ["/meetings", "Pricing review"],
  ["/relationships", "Relationships"],
  ["/documents", "Services NDA"],
  [`/documents/${documentId}`, "Services NDA"],
  ["/calendar", CALENDAR_READY],
  ["/shared", "Bob's sync"],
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

describe("axe", () => {
  test("axe finds nothing serious or critical on any page of the frame, nor in the lists after Show more, the ask drawer, the palette, the popovers and the event editor", async () => {
    const page = await signedIn();
    const found: string[] = [];
    // The frame around the pages is checked whole on the first page of each lens; after that only the page is.
    const check = async (where: string, scope?: string) => {
      for (const f of await seriousFindings(page, scope)) found.push(`${where}: ${f.rule} (${f.impact}) at ${f.targets.join(", ")}`);
      for (const skip of await headingSkips(page)) found.push(`${where}: heading levels skip, ${skip}`);
      for (const field of await placeholderFindings(page, scope)) found.push(`${where}: ${field}`);
    };

    for (const [path, ready] of PAGES) {
      // The team pages show the team the lens picks.
      if (path === "/workspace") await page.getByRole("button", { name: "Team", exact: true }).click();
      else await go(page, path);
      await page
        .getByText(ready, { exact: true })
        .first()
        .waitFor({ timeout: scaled(10_000) })
        .catch((e: Error) => Promise.reject(new Error(`${path} never showed "${ready}": ${e.message}`)));
      const whole = path === "/" || path === "/workspace" || path.startsWith("/meeting/");
      await check(path, whole ? undefined : "#content");
      if (PAGED.has(path)) {
        await page.getByRole("button", { name: "Show more" }).click();
        await page
          .getByRole("status")
          .filter({ hasText: / more / })
          .waitFor({ state: "attached" });
        await check(`${path} after Show more`, "#content");
      }
      if (path === "/") {
        await page.getByRole("button", { name: /^Notifications/ }).click();
        await page.getByRole("dialog", { name: "Notifications" }).getByText("Summary ready").waitFor();
        await check("the notifications popover", "[role=dialog]");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      if (path === "/settings")
        for (const tab of SETTINGS_TABS) {
          await page.getByRole("tab", { name: tab, exact: true }).click();
          await page.locator("[role=tabpanel][data-state=active]").waitFor();
          await check(`/settings ${tab}`, "#content");
        }
      if (path === "/calendar") {
        await page.getByText(CALENDAR_READY).first().click();
        await page.locator("[data-radix-popper-content-wrapper] [role=dialog]").waitFor();
        await check("/calendar event popover", "[role=dialog]");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
        await page.getByRole("button", { name: "New event" }).click();
        await page.getByRole("dialog").getByText("New event", { exact: true }).waitFor();
        await check("/calendar event editor", "[role=dialog]");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
      if (path === "/tasks") {
        await page.getByRole("button", { name: "Ask Pendro", exact: true }).click();
        await page.getByTestId("ask-drawer").waitFor();
        await check("the ask drawer", "[role=dialog]");
        await page.keyboard.press("Escape");
        await page.getByTestId("ask-drawer").waitFor({ state: "detached" });
        await page.keyboard.press("Control+k");
        await page.getByRole("combobox", { name: "Command palette search" }).waitFor();
        await check("the command palette", "[role=dialog]");
        await page.keyboard.press("Escape");
        await page.getByRole("dialog").waitFor({ state: "detached" });
      }
    }
    expect(found).toEqual([]);
  });

  test("at 200 % zoom (a 1280×800 window's 640×400 CSS pixels) the top bar keeps its title, the upcoming call its name, and no focused task control sits under the Feedback pill", async () => {
    const page = await signedIn();
    await page.setViewportSize({ width: 640, height: 400 });
    // How much of a text shows, in pixels, up to `enough`: all of a short one, at least `enough` of a long one.
    const shown = (locator: string, enough: number) =>
      page
        .locator(locator)
        .first()
        .evaluate((e, enough) => Math.min(e.clientWidth, enough) >= Math.min(e.scrollWidth, enough), enough);
    await page.getByTestId("call-title").first().waitFor({ state: "attached" });
    expect(await shown("[data-testid=page-title]", 80)).toBe(true);
    expect(await shown("[data-testid=call-title]", 60)).toBe(true);

    await go(page, "/tasks");
    await page.getByText("Send the deck").waitFor();
    expect(await shown("[data-testid=page-title]", 80)).toBe(true);
    // Each control of the task rows, reached by Tab from the one before it while it stands where the pill is drawn:
    // focus brings it clear of the pill.
    const covered: string[] = [];
    for (const name of ["Done Order the kiln samples", "Edit Order the kiln samples", "Delete Order the kiln samples"]) {
      const control = page.getByRole("button", { name, exact: true }).or(page.getByRole("checkbox", { name, exact: true }));
      await control.focus();
      await control.evaluate((e) => {
        const main = document.getElementById("content")!;
        const pill = document.querySelector("[data-testid=feedback-button]")!.getBoundingClientRect();
        main.scrollTop += e.getBoundingClientRect().top - pill.top;
      });
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Tab");
      const hit = await page.evaluate(() => {
        const focused = document.activeElement as HTMLElement;
        const [a, b] = [focused.getBoundingClientRect(), document.querySelector("[data-testid=feedback-button]")!.getBoundingClientRect()];
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom ? (focused.getAttribute("aria-label") ?? "") : null;
      });
      if (hit !== null) covered.push(hit);
    }
    expect(covered).toEqual([]);
  });
});
