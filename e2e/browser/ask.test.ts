// The ask drawer in Chromium, streaming from the fake backend's agent: the
// answer growing word by word, sources that open a meeting, closing while it
// streams, and questions from the palette and the transcript page.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { clearScripts, scriptStream } from "../../tools/fake-backend/fixtures";
import { sseEvent, type StreamPiece } from "../../tools/fake-backend/http";
import { go, startBrowserBed } from "../support/browser";
import { markMainAndMeetingToursSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ana = backend.addUser("ana@example.com", PASSWORD);
seedReadyUser(backend, ana, { full_name: "Ana Asker" });
const kickoff = crypto.randomUUID();
backend.insertRows("meetings", [{ id: kickoff, owner_id: ana.id, title: "Kickoff", status: "completed", created_at: "2026-03-01T09:00:00Z" }]);
backend.insertRows("transcripts", [{ meeting_id: kickoff, chunk_index: 0, text: "Hello all" }]);

const delta = (text: string) => sseEvent({ type: "content_block_delta", delta: { type: "text_delta", text } });

/** A stream that waits before each piece until the test lets it go on. */
function gatedAnswer(words: string[], headers: Record<string, string> = {}) {
  const releases: (() => void)[] = [];
  const gates = words.map(() => new Promise<void>((r) => releases.push(r)));
  const chunks: StreamPiece[] = words.flatMap((w, i) => [{ until: gates[i]! }, delta(w)]);
  scriptStream(backend, "pendro-agent", { chunks, headers, gapMs: 0 });
  return (i: number) => releases[i]!();
}

async function openFrame(context: BrowserContext): Promise<Page> {
  await markMainAndMeetingToursSeen(context, [ana.id]);
  return bed.openSignedIn(context, ana.email!, PASSWORD);
}

const drawer = (page: Page) => page.getByTestId("ask-drawer");
const answerText = (page: Page) => drawer(page).locator("[data-testid=ask-message][data-role=assistant]").last();
const busy = (page: Page) => page.evaluate(() => window.__PENDRO_TEST__!.stores.ask.getState().busy);

async function askInDrawer(page: Page, question: string): Promise<void> {
  await page.getByRole("button", { name: "Ask Pendro", exact: true }).click();
  const input = drawer(page).getByPlaceholder("Ask anything, or tell Pendro to do something…");
  await input.fill(question);
  await input.press("Enter");
}

describe("the ask drawer", () => {
  test('"Thinking…", then the answer grows word by word with a cursor; a source chip opens its meeting', async () => {
    clearScripts(backend);
    const next = gatedAnswer(["Three ", "open ", "items."], { "x-pendro-sources": encodeURIComponent(JSON.stringify([{ id: kickoff, title: "Kickoff" }])) });
    const context = await bed.newContext();
    const page = await openFrame(context);
    await askInDrawer(page, "What is open?");
    await answerText(page).getByText("Thinking…").waitFor();
    next(0);
    await expect.poll(() => answerText(page).locator("p").first().textContent()).toBe("Three ");
    expect(await answerText(page).getByTestId("ask-cursor").count()).toBe(1);
    next(1);
    await expect.poll(() => answerText(page).locator("p").first().textContent()).toBe("Three open ");
    next(2);
    await expect.poll(() => busy(page)).toBe(false);
    expect(await answerText(page).locator("p").first().textContent()).toBe("Three open items.");
    expect(await answerText(page).getByTestId("ask-cursor").count()).toBe(0);
    await drawer(page).getByRole("button", { name: "Kickoff" }).click();
    await page.waitForFunction((id) => location.pathname === `/meeting/${id}`, kickoff);
    // The drawer closes (its exit animation may still be running as the page changes).
    await expect.poll(() => drawer(page).count()).toBe(0);
    await context.close();
  });

  test("closed mid-answer and opened again, the drawer shows the finished answer; a palette question while busy only opens it", async () => {
    clearScripts(backend);
    const next = gatedAnswer(["Half ", "done."]);
    const context = await bed.newContext();
    const page = await openFrame(context);
    await askInDrawer(page, "Long one?");
    next(0);
    await expect.poll(() => answerText(page).locator("p").first().textContent()).toBe("Half ");
    await page.keyboard.press("Escape");
    await drawer(page).waitFor({ state: "detached" });

    await page.keyboard.press("Control+k");
    await page.keyboard.type("Another question");
    await page.keyboard.press("Enter");
    await drawer(page).waitFor();
    expect(await drawer(page).locator("[data-testid=ask-message][data-role=user]").allTextContents()).toEqual(["Long one?"]);
    await page.keyboard.press("Escape");
    await drawer(page).waitFor({ state: "detached" });

    next(1);
    await expect.poll(() => busy(page)).toBe(false);
    await page.getByRole("button", { name: "Ask Pendro", exact: true }).click();
    expect(await answerText(page).locator("p").first().textContent()).toBe("Half done.");
    await context.close();
  });

  test('the transcript page\'s "Ask about this" gets an answer', async () => {
    clearScripts(backend);
    scriptStream(backend, "pendro-agent", { events: [{ type: "content_block_delta", delta: { type: "text_delta", text: "Five bullets." } }] });
    const context = await bed.newContext();
    const page = await openFrame(context);
    await go(page, `/meeting/${kickoff}/transcript`);
    await page.getByRole("button", { name: "Ask about this", exact: true }).click();
    await expect.poll(() => answerText(page).locator("p").first().textContent()).toBe("Five bullets.");
    expect(await drawer(page).locator("[data-testid=ask-message][data-role=user]").allTextContents()).toEqual([
      'Summarize the "Kickoff" transcript in 5 bullets',
    ]);
    await context.close();
  });
});
