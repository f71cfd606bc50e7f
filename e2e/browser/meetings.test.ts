// Meetings over the production bundle: the transcript page and its clipboard,
// the meetings list with its row menu and highlight key, and a share seen from
// both sides (the sharer's context and the recipient's).
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { scriptStream, seedReadyUser, sseEvent } from "../../tools/fake-backend";
import { flashOf, go, noteFlashes, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Builder", email: bob.email });
// The list's own user, so the other tests' meetings don't crowd its rows.
const cy = backend.addUser("cy@example.com", PASSWORD);
seedReadyUser(backend, cy, { full_name: "Cy Twombly", email: cy.email });

async function contextFor(userId: string, clipboard = false): Promise<BrowserContext> {
  const context = await bed.newContext();
  if (clipboard) await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: bed.origin });
  await markMainTourSeen(context, [userId]);
  return context;
}

async function openAs(email: string, userId: string, context?: BrowserContext): Promise<Page> {
  const page = await bed.openBrowserPage(context ?? (await contextFor(userId)), "/sign-in");
  await signIn(page, email, PASSWORD);
  await waitForFrame(page);
  return page;
}

const meeting = (row: Record<string, unknown>) => backend.insertRows("meetings", [{ owner_id: ada.id, status: "completed", ...row }])[0]!.id as string;
const lines = (id: string, rows: Record<string, unknown>[]) =>
  backend.insertRows(
    "transcripts",
    rows.map((r, chunk_index) => ({ meeting_id: id, chunk_index, start_ms: chunk_index * 4000, ...r })),
  );
const toast = (page: Page, title: string) => page.getByText(title, { exact: true });

describe("the transcript page", () => {
  test('"You", "You", "Other" show two lines, and "Copy all" copies three; a line copies its merged text', async () => {
    const id = meeting({ title: "Standup" });
    lines(id, [
      { text: "Morning all.", source: "mic", speaker_label: "You" },
      { text: "Two updates.", source: "mic", speaker_label: "You" },
      { text: "Go ahead.", source: "system", speaker_label: "Other" },
    ]);
    const page = await openAs(ada.email, ada.id, await contextFor(ada.id, true));
    await go(page, `/meeting/${id}/transcript`);
    const rows = page.getByTestId("transcript-line");
    await expect.poll(() => rows.allInnerTexts()).toHaveLength(2);
    expect(await page.getByTestId("line-text").allInnerTexts()).toEqual(["Morning all. Two updates.", "Go ahead."]);
    expect(await rows.evaluateAll((els) => els.map((e) => e.getAttribute("data-side")))).toEqual(["owner", "other"]);
    expect(await page.getByTestId("transcript-when").innerText()).toMatch(/ · 0:13$/);

    await page.getByRole("button", { name: "Copy all", exact: true }).click();
    await toast(page, "Full transcript copied to clipboard").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("[0:00] You: Morning all.\n[0:04] You: Two updates.\n[0:08] Other: Go ahead.");

    await rows.first().hover();
    await rows
      .first()
      .getByRole("button", { name: /^Copy line: / })
      .click();
    await toast(page, "Line copied to clipboard").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("Morning all. Two updates.");
  });

  test("a mono line carries the owner's first name on the owner's side; search keeps a speaker's lines and takes ( and . as text", async () => {
    const id = meeting({ title: "Mono memo" });
    lines(id, [
      { text: "Budget (draft) is 3.5k", source: "mixed" },
      { text: "Sounds fine", source: "system" },
      { text: "Ship it", source: "mixed" },
    ]);
    const page = await openAs(ada.email, ada.id);
    await go(page, `/meeting/${id}/transcript`);
    const speakers = page.getByTestId("line-speaker");
    await expect.poll(() => speakers.allInnerTexts()).toEqual(["Ada", "Other", "Ada"]);
    expect(await page.getByTestId("transcript-line").first().getAttribute("data-side")).toBe("owner");

    const search = page.getByPlaceholder("Search within transcript…");
    const marks = () => page.locator("mark").allInnerTexts();
    await search.fill("(");
    await expect.poll(() => page.getByTestId("line-text").allInnerTexts()).toEqual(["Budget (draft) is 3.5k"]);
    expect(await marks()).toEqual(["("]);
    await search.fill(".");
    await expect.poll(marks).toEqual(["."]);
    await search.fill("ada");
    await expect.poll(() => speakers.allInnerTexts()).toEqual(["Ada", "Ada"]);
    await search.fill("nothing like it");
    await page.getByText('No lines match "nothing like it".').waitFor();
  });

  test('a recording meeting without lines shows its recording text; a refused clipboard warns instead of "Copied"', async () => {
    const id = meeting({ title: "Copy me" });
    lines(id, [{ text: "One line", source: "mic", speaker_label: "You" }]);
    const context = await contextFor(ada.id);
    // The page's clipboard refuses, as a denied permission does.
    await context.addInitScript(() => {
      navigator.clipboard.writeText = () => Promise.reject(new DOMException("Write permission denied.", "NotAllowedError"));
    });
    const page = await openAs(ada.email, ada.id, context);
    // Made once the page has gone quiet: the frame's start-up and the dashboard's visit reap a recording without a running capture.
    for (let seen = -1, i = 0; backend.requests.length !== seen && i < 30; i++) {
      seen = backend.requests.length;
      await new Promise((resolve) => setTimeout(resolve, 1500));
    }
    const recording = meeting({ title: "Live now", status: "recording" });
    await go(page, `/meeting/${recording}/transcript`);
    await page.getByText("This meeting is still recording. Transcripts will appear here once it's saved.").waitFor();
    expect(await page.getByTestId("transcript-when").innerText()).not.toContain(" · 0:");
    expect(await page.getByRole("button", { name: "Copy all", exact: true }).isDisabled()).toBe(true);

    await go(page, `/meeting/${id}/transcript`);
    await page.getByTestId("transcript-line").hover();
    await page.getByRole("button", { name: /^Copy line: / }).click();
    await toast(page, "Clipboard access was denied.").waitFor();
    expect(await toast(page, "Line copied to clipboard").count()).toBe(0);
  });

  test("a long transcript draws only the lines in view as the reader scrolls, and is searched whole", async () => {
    const id = meeting({ title: "Long one" });
    lines(
      id,
      Array.from({ length: 130 }, (_, i) => ({ text: `Point ${i}`, source: i % 2 ? "system" : "mic", speaker_label: i % 2 ? "Other" : "You" })),
    );
    const page = await openAs(ada.email, ada.id);
    await go(page, `/meeting/${id}/transcript`);
    const texts = () => page.getByTestId("line-text").allInnerTexts();
    await expect.poll(texts).toContain("Point 0");
    expect((await texts()).length).toBeLessThan(60);
    await page.mouse.wheel(0, 100_000);
    await expect.poll(texts).toContain("Point 129");
    const atEnd = await texts();
    expect(atEnd.length).toBeLessThan(60);
    expect(atEnd).not.toContain("Point 0");
    await page.getByPlaceholder("Search within transcript…").fill("Point 12");
    await expect.poll(texts).toEqual(["Point 12", ...Array.from({ length: 10 }, (_, i) => `Point ${120 + i}`)]);
  });
});

describe("the meetings list", () => {
  test("rename, a refused rename keeping the dialog, delete, and a teammate's meeting that stays", async () => {
    const workspace = crypto.randomUUID();
    backend.insertRows("workspace_members", [
      { workspace_id: workspace, user_id: cy.id, role: "owner" },
      { workspace_id: workspace, user_id: bob.id, role: "member" },
    ]);
    meeting({ owner_id: cy.id, title: "Rename me", recording_started_at: new Date().toISOString() });
    meeting({ owner_id: cy.id, title: "Delete me", recording_started_at: new Date(Date.now() - 60_000).toISOString() });
    backend.insertRows("meetings", [{ owner_id: bob.id, workspace_id: workspace, visibility: "workspace", title: "Bob's call", status: "completed" }]);
    const page = await openAs(cy.email, cy.id);
    await go(page, "/meetings");
    const row = (title: string) => page.getByTestId("meeting-row").filter({ hasText: title });
    const menu = async (title: string, entry: string) => {
      await row(title).getByRole("button", { name: "Meeting actions" }).click();
      await page.getByRole("menuitem", { name: entry }).click();
    };
    await row("Rename me").waitFor();

    const recordings = page.getByTestId("tile-Recordings").getByTestId("tile-value");
    // The tiles are the backend's counts, read beside the rows.
    await expect.poll(() => recordings.innerText()).not.toBe("—");
    const before = await recordings.innerText();
    await page.getByPlaceholder("Search by title or description…").fill("zzz");
    await page.getByText("No meetings match").waitFor();
    await page.getByRole("button", { name: "Active", exact: true }).click();
    expect(await recordings.innerText()).toBe(before);
    await page.getByRole("button", { name: "All", exact: true }).click();
    await page.getByPlaceholder("Search by title or description…").fill("");

    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", status: 500, body: { message: "rename refused" }, times: 1 });
    await menu("Rename me", "Rename");
    const name = page.getByLabel("Meeting name");
    await name.fill("Renamed once");
    await name.press("Enter");
    await toast(page, "Couldn't rename meeting").waitFor();
    expect(await page.getByRole("dialog").getByText("Rename meeting").count()).toBe(1);
    expect(await row("Rename me").count()).toBe(1);
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await toast(page, "Meeting renamed").waitFor();
    await page.getByText('Now "Renamed once".').waitFor();
    await row("Renamed once").waitFor();

    await menu("Delete me", "Delete");
    await page.getByRole("dialog").getByRole("button", { name: "Delete", exact: true }).click();
    await toast(page, "Meeting deleted").waitFor();
    await page.getByText('"Delete me" was removed.').waitFor();
    await row("Delete me").waitFor({ state: "detached" });

    await menu("Bob's call", "Delete");
    await page.getByRole("dialog").getByRole("button", { name: "Delete", exact: true }).click();
    await toast(page, "Couldn't delete meeting").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(1);
    expect(backend.rows("meetings").some((m) => m.title === "Bob's call")).toBe(true);
    await page.keyboard.press("Escape");
    expect(await row("Bob's call").count()).toBe(1);
  });

  test("?highlight=<id> centres and flashes the row (a still ring under reduced motion), then leaves the address in place; an unknown id is dropped", async () => {
    const ids = Array.from({ length: 40 }, (_, i) =>
      meeting({ title: `Old meeting ${i}`, recording_started_at: new Date(Date.now() - (i + 1) * 86_400_000).toISOString() }),
    );
    const target = ids[30]!;
    const context = await contextFor(ada.id);
    await noteFlashes(context);
    const page = await openAs(ada.email, ada.id, context);
    const depth = await page.evaluate(() => history.length);
    await go(page, `/meetings?highlight=${target}`);
    const row = page.locator(`[data-highlight-id="${target}"]`);
    // The shared style sheet's flash: a fading ring, still under reduced motion (below).
    await expect.poll(() => flashOf(page, target)).toMatchObject({ animation: "pendro-highlight" });
    await expect
      .poll(() => row.evaluate((el) => Math.abs(el.getBoundingClientRect().top + el.getBoundingClientRect().height / 2 - innerHeight / 2)))
      .toBeLessThan(40);
    await expect.poll(() => page.evaluate(() => location.search)).toBe("");
    expect(await row.evaluate((el) => el.classList.contains("pendro-highlight-active"))).toBe(false);
    expect(await page.evaluate(() => history.length)).toBe(depth + 1);

    await page.emulateMedia({ reducedMotion: "reduce" });
    await go(page, `/meetings?highlight=${ids[3]}`);
    await expect.poll(() => flashOf(page, ids[3]!)).toMatchObject({ animation: "none", inset: true });
    await expect.poll(() => page.evaluate(() => location.search)).toBe("");
    await page.emulateMedia({ reducedMotion: null });

    await go(page, "/meetings?highlight=no-such-row");
    await expect.poll(() => page.evaluate(() => location.search)).toBe("");
    expect(await page.locator(".pendro-highlight-active").count()).toBe(0);
  });
});

describe("a share, from both sides", () => {
  test("shared from the list, the recipient's badge and inbox count it; opening shows the granted scopes and records a view; revoked and unknown shares", async () => {
    const id = meeting({ title: "Pricing review", duration_seconds: 600 });
    lines(id, [{ text: "We price at 12.", source: "mic", speaker_label: "Ada" }]);
    backend.insertRows("summaries", [{ meeting_id: id, summary_text: "Pricing agreed.", decisions: ["Price at 12"], generated_at: new Date().toISOString() }]);
    const sharer = await openAs(ada.email, ada.id);
    await go(sharer, "/meetings");
    const row = sharer.getByTestId("meeting-row").filter({ hasText: "Pricing review" });
    await row.getByRole("button", { name: "Meeting actions" }).click();
    await sharer.getByRole("menuitem", { name: "Share with people" }).click();
    await sharer.getByLabel("Recipients").fill("Bob@Example.com");
    await sharer.getByLabel("Recipients").press(",");
    await sharer.getByRole("switch", { name: "Full transcript" }).click();
    await sharer.getByRole("button", { name: "Send share", exact: true }).click();
    await toast(sharer, "Share sent").waitFor();
    const share = backend.rows("meeting_shares").find((s) => s.meeting_id === id)!;
    expect(share).toMatchObject({ recipient_email: "bob@example.com", recipient_user_id: bob.id, scope_summary: true, scope_transcript: false });

    // The recipient, in a context of their own.
    const old = backend.insertRows("meeting_shares", [
      {
        meeting_id: id,
        owner_id: ada.id,
        recipient_email: bob.email,
        status: "revoked",
        revoked_at: new Date().toISOString(),
        first_viewed_at: new Date(Date.now() - 9 * 86_400_000).toISOString(),
        view_count: 2,
        created_at: new Date(Date.now() - 10 * 86_400_000).toISOString(),
      },
    ])[0]!;
    const expired = backend.insertRows("meeting_shares", [
      { meeting_id: id, owner_id: ada.id, recipient_email: bob.email, expires_at: new Date(Date.now() - 1000).toISOString() },
    ])[0]!;
    const page = await openAs(bob.email, bob.id);
    const badge = page.getByTestId("shared-badge");
    await expect.poll(() => badge.innerText()).toBe("1");
    await go(page, "/shared");
    await page.getByText("1 meeting shared with you · 1 unread.").waitFor();
    expect(await page.getByRole("button", { name: "All · 2" }).count()).toBe(1);
    expect(await page.locator("[data-testid=inbox-group] h2").allTextContents()).toEqual(["Today · 1", "Earlier this month · 1"]);
    await page.getByRole("button", { name: "Unread · 1" }).click();
    expect(await page.getByTestId("inbox-row").count()).toBe(1);

    await page.getByTestId("inbox-row").click();
    await page.getByText("Pricing agreed.").waitFor();
    await page.getByTestId("sharer").getByText(ada.email).waitFor();
    expect(await page.getByTestId("shared-transcript").count()).toBe(0);
    expect(await page.getByText("We price at 12.").count()).toBe(0);
    expect(await page.getByText("Price at 12").count()).toBe(1);
    expect(await page.getByRole("link", { name: "Email back" }).getAttribute("href")).toBe("mailto:ada%40example.com");
    await expect.poll(() => badge.count()).toBe(0);
    expect(share).toMatchObject({ view_count: 1, status: "first_viewed" });

    const views = backend.requestsTo("/functions/v1/share-mark-viewed").length;
    await go(page, `/shared/${old.id}`);
    await page.getByText("Access revoked").waitFor();
    // The meeting's title still reads: the newer share of it is live.
    await page.getByText('The sender revoked access to "Pricing review". The contents are no longer available.').waitFor();
    for (const missing of [expired.id, "no-such-share"]) {
      await go(page, `/shared/${missing}`);
      await page.getByText("This share doesn't exist, or it's been revoked, or it's not for you.").waitFor();
    }
    expect(backend.requestsTo("/functions/v1/share-mark-viewed")).toHaveLength(views);

    // A share with the transcript: the sharer's own side reads as the sharer, the other side keeps its label.
    const call = meeting({ title: "Both sides" });
    lines(call, [
      { text: "I said this.", source: "mic", speaker_label: "You" },
      { text: "They answered.", source: "system", speaker_label: "Other" },
    ]);
    const full = backend.insertRows("meeting_shares", [{ meeting_id: call, owner_id: ada.id, recipient_email: bob.email, scope_transcript: true }])[0]!;
    await go(page, `/shared/${full.id}`);
    const transcript = page.getByTestId("shared-transcript");
    await transcript.getByText("They answered.", { exact: false }).waitFor();
    expect((await transcript.innerText()).split("\n").filter((l) => l.includes(": "))).toEqual([`${ada.email}: I said this.`, "Other: They answered."]);
  });
});

describe("asking about a meeting", () => {
  test("the panel asks meeting-assistant about this meeting; its widening link opens the drawer on Everything, which asks ask-history", async () => {
    const id = meeting({ title: "Budget review" });
    lines(id, [{ text: "We keep the budget.", source: "mic", speaker_label: "Ada" }]);
    backend.insertRows("summaries", [{ meeting_id: id, summary_text: "Budget kept.", generated_at: new Date().toISOString() }]);
    const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });
    scriptStream(backend, "meeting-assistant", { events: [delta("It was "), delta("kept.")] });
    scriptStream(backend, "ask-history", { events: [delta("Kept in "), delta("every meeting.")] });
    const page = await openAs(ada.email, ada.id);
    await go(page, `/meeting/${id}`);
    const panel = page.getByTestId("meeting-ask-panel");
    await panel.getByPlaceholder("Ask anything about this meeting…").fill("What about the budget?");
    await panel.getByPlaceholder("Ask anything about this meeting…").press("Enter");
    await panel.getByText("It was kept.").waitFor();
    const bodyOf = (name: string) => backend.requestsTo(`/functions/v1/${name}`).map((r) => JSON.parse(r.body ?? "{}"));
    expect(bodyOf("meeting-assistant")).toEqual([{ meeting_id: id, messages: [{ role: "user", content: "What about the budget?" }] }]);
    expect(await panel.getByText("Ask across account or all meetings →").count()).toBe(0);

    // The list must show between the two moves, or the router takes both at once and the page keeps its answer.
    await go(page, "/meetings");
    await page.waitForFunction(() => document.querySelector("[data-testid=page-title]")?.textContent === "Meetings");
    await go(page, `/meeting/${id}`);
    await page.getByText("Ask across account or all meetings →").click();
    const drawer = page.getByTestId("ask-meeting-drawer");
    expect(await drawer.getByRole("button", { name: "Everything" }).getAttribute("aria-pressed")).toBe("true");
    await drawer.getByPlaceholder("Ask across all your meetings…").fill("Elsewhere?");
    await drawer.getByPlaceholder("Ask across all your meetings…").press("Enter");
    await drawer.getByText("Kept in every meeting.").waitFor();
    expect(bodyOf("ask-history")).toEqual([{ question: "Elsewhere?", messages: [], scope: "everything", meeting_id: id }]);
  });
  test("closing the drawer mid-answer stops it and keeps the partial text, ended; while it streams, scopes and input are disabled", async () => {
    const id = meeting({ title: "Hiring plan" });
    lines(id, [{ text: "Two hires in March.", source: "mic", speaker_label: "Ada" }]);
    backend.insertRows("summaries", [{ meeting_id: id, summary_text: "Two hires.", generated_at: new Date().toISOString() }]);
    const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    scriptStream(backend, "meeting-assistant", { chunks: [sseEvent(delta("Two hires")), { until: held }, sseEvent(delta(" and a late part"))] });
    const page = await openAs(ada.email, ada.id);
    await go(page, `/meeting/${id}`);
    const widen = page.getByText("Ask across account or all meetings →");
    await widen.click();
    const drawer = page.getByTestId("ask-meeting-drawer");
    await drawer.getByRole("button", { name: "This meeting", exact: true }).click();
    const input = drawer.getByPlaceholder("Ask about this meeting…");
    await input.fill("How many hires?");
    await input.press("Enter");
    await drawer.getByText(/^Two hires/).waitFor();
    for (const scope of ["This meeting", "This account", "Everything"])
      expect(await drawer.getByRole("button", { name: scope, exact: true }).isDisabled()).toBe(true);
    expect(await input.isDisabled()).toBe(true);
    expect(await drawer.getByTestId("stream-cursor").count()).toBe(1);

    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "hidden" });
    release();
    await widen.click();
    await drawer.getByText(/^Two hires/).waitFor();
    expect(await drawer.getByTestId("stream-cursor").count()).toBe(0);
    expect(await input.isDisabled()).toBe(false);
    expect(await drawer.getByText("late part").count()).toBe(0);
    expect(backend.requestsTo("/functions/v1/meeting-assistant").filter((r) => JSON.parse(r.body ?? "{}").meeting_id === id)).toHaveLength(1);
  });
});
