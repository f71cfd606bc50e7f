// The feedback widget in Chromium outside the shell, against the fake backend:
// what a submission carries, live staff replies, failures and the button's place.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { functionError, seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, startBrowserBed } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const fern = backend.addUser("fern@example.com", PASSWORD);
seedReadyUser(backend, fern, { full_name: "Fern Field" });
const submit = backend.functions.get("submit-feedback")!;

afterEach(() => {
  backend.functions.set("submit-feedback", submit);
});

/** A signed-in page at `path`, with the main tour already seen so that it doesn't cover the page. */
async function openFrame(path: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [fern.id]);
  const page = await bed.openSignedIn(context, "fern@example.com", PASSWORD);
  if (path !== "/") {
    await page.goto(bed.origin + path);
    await page.waitForSelector("[data-testid=page-title]");
  }
  return { context, page };
}

const submissions = () => backend.requestsTo("/functions/v1/submit-feedback");
const field = (page: Page) => page.getByPlaceholder("Share feedback about this page…");

describe("the feedback widget", () => {
  test("sends with the page's path and label, and shows a staff reply live", async () => {
    const { context, page } = await openFrame("/relationships?tab=accounts");
    await page.getByRole("button", { name: "Feedback, beta: send beta feedback" }).click();
    const panel = page.locator("[data-testid=feedback-panel]");
    await panel.getByText("About this page: Relationships").waitFor();
    await panel.getByText("Found a bug or have an idea?", { exact: false }).waitFor();

    const before = submissions().length;
    await field(page).fill("  The accounts tab forgets its sort  ");
    await field(page).press("Enter");
    await panel.locator("[data-author=user]", { hasText: "The accounts tab forgets its sort" }).waitFor();
    expect(await field(page).inputValue()).toBe("");
    expect(submissions()).toHaveLength(before + 1);
    const platform = await page.evaluate(() => navigator.platform);
    expect(platform).not.toBe("");
    expect(JSON.parse(submissions().at(-1)!.body)).toEqual({
      body: "The accounts tab forgets its sort",
      pagePath: "/relationships?tab=accounts",
      pageLabel: "Relationships",
      appVersion: "dev",
      platform,
    });

    // A reply from staff arrives while the panel is open, without a reload.
    backend.insertRows("feedback_messages", [{ user_id: fern.id, author: "staff", body: "Thanks — a fix is on its way" }]);
    const reply = panel.locator("[data-author=staff]");
    await reply.waitFor();
    expect(await reply.innerText()).toBe("Thanks — a fix is on its way\nPendro team");
    expect(await panel.locator("[data-author]").evaluateAll((els) => els.map((e) => e.getAttribute("data-author")))).toEqual(["user", "staff"]);

    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "feedback-panel.png") });
    await page.getByRole("button", { name: "Close feedback" }).click();
    await page.getByRole("button", { name: "Feedback, beta: send beta feedback" }).waitFor();
    await context.close();
  });

  test("a failing function shows the reason in a toast and keeps the text", async () => {
    backend.functions.set("submit-feedback", () => functionError(500, "internal", "Feedback inbox is full"));
    const { context, page } = await openFrame("/tasks");
    await page.getByRole("button", { name: "Feedback, beta: send beta feedback" }).click();
    await field(page).fill("Try again later");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    const toast = page.locator("[data-variant=error]");
    await toast.waitFor();
    expect(await toast.innerText()).toContain("Couldn't send feedback\nFeedback inbox is full");
    expect(await field(page).inputValue()).toBe("Try again later");
    await context.close();
  });

  test("sits higher while a meeting is recording", async () => {
    const { context, page } = await openFrame("/");
    // Wait for the sign-in's own meetings load, so that it can't replace the seeded list.
    await expect.poll(() => backend.requestsTo("/rest/v1/meetings").length).toBeGreaterThan(0);
    await page.waitForFunction(() => !window.__PENDRO_TEST__!.stores.meetings.getState().isLoading);
    const bottom = () => page.locator("[data-testid=feedback-button], [data-testid=feedback-panel]").evaluate((el) => getComputedStyle(el).bottom);
    expect(await bottom()).toBe("20px");
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "feedback-button.png") });

    const seed = (status: string) =>
      page.evaluate(
        (s) =>
          window.__PENDRO_TEST__!.stores.meetings.setState({
            meetings: [
              { id: "m-1", title: "Weekly", status: "completed", created_at: "2026-01-01T09:00:00Z", workspace_id: null },
              { id: "m-2", title: "Standup", status: s, created_at: "2026-01-01T10:00:00Z", workspace_id: null },
            ] as never,
          }),
        status,
      );
    await seed("recording");
    await expect.poll(bottom).toBe("80px");
    await page.getByRole("button", { name: "Feedback, beta: send beta feedback" }).click();
    await page.locator("[data-testid=feedback-panel]").waitFor();
    expect(await bottom()).toBe("80px");
    await seed("completed");
    await expect.poll(bottom).toBe("20px");
    await context.close();
  });

  test("the corner's controls sit below the scrolling area on every page, and toasts above them, at 960 × 600", async () => {
    const { context, page } = await openFrame("/tasks");
    await page.setViewportSize({ width: 960, height: 600 });
    const corner = () =>
      page.evaluate(() => {
        const box = (sel: string) => document.querySelector(sel)?.getBoundingClientRect() ?? null;
        const over = (a: DOMRect | null, b: DOMRect | null) => !!a && !!b && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        const main = box("main");
        const pill = box("[data-testid=feedback-button]");
        const resume = box("button[aria-label^='Resume paused recording']");
        const toast = box("[data-toaster] > *");
        return { pillOverMain: over(pill, main), resumeOverMain: over(resume, main), toastOverPill: over(toast, pill), toastOverResume: over(toast, resume) };
      });
    const clear = { pillOverMain: false, resumeOverMain: false, toastOverPill: false, toastOverResume: false };
    for (const path of ["/tasks", "/documents", "/settings"]) {
      await page.evaluate((to) => {
        history.pushState(null, "", to);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.waitForFunction((to) => location.pathname === to && document.querySelector("[data-testid=feedback-button]"), path);
      expect({ path, ...(await corner()) }).toEqual({ path, ...clear });
    }
    // A paused meeting's Resume button joins the corner; a sticky toast keeps off both.
    await page.evaluate(() =>
      window.__PENDRO_TEST__!.stores.meetings.setState({
        meetings: [{ id: "m-p", title: "Paused planning", status: "paused", created_at: "2026-01-01T10:00:00Z", workspace_id: null }] as never,
      }),
    );
    await page.getByRole("button", { name: "Resume paused recording: Paused planning" }).waitFor();
    await page.evaluate(() => window.__PENDRO_TEST__!.toast.warning("Your last recording was interrupted", "Pendro finished it with what it had."));
    await page.locator("[data-toaster] > *").first().waitFor();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await corner()).toEqual(clear);
    await page.screenshot({ path: join(ARTIFACTS, "feedback-corner-960x600.png") });
    await context.close();
  });
});
