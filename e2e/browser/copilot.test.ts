// The co-pilot and the live assistant chat in Chromium: the fake backend
// streams from a real local server, the fake shell relays window events
// between the main window and the co-pilot pop-out, and the pages share one
// installed clock so the co-pilot's 25 s and 30 s timers can be run forward.
// Documents attached on the live page reach the pop-out, and its captures the live page.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { clearScripts, scriptCohost, scriptStream } from "../../tools/fake-backend/fixtures";
import { scriptExtract } from "../../tools/fake-backend/functions/documents";
import { sseEvent } from "../../tools/fake-backend/http";
import { signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainAndMeetingToursSeen } from "../support/tours";
import type { FakeRecorder } from "../support/recorder";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const cora = backend.addUser("cora@example.com", PASSWORD);
seedReadyUser(backend, cora, { full_name: "Cora Pilot" });

function newShell(): { shell: FakeShell; recorder: FakeRecorder } {
  const shell = new FakeShell().linuxDesktop().windows();
  return { shell, recorder: shell.recorder() };
}

/** The main window, signed in, on the live page of a new recording; answers the page and the meeting's id. */
async function recordInMain(context: BrowserContext, shell: FakeShell): Promise<{ main: Page; meetingId: string }> {
  const main = await shell.openWindow(context, "main", bed.origin + "/sign-in");
  await signIn(main, cora.email, PASSWORD);
  await waitForFrame(main);
  await main.click("[data-tour=topbar-record]");
  await main.getByRole("button", { name: "Skip — start without documents", exact: true }).click();
  await main.waitForSelector("[data-testid=live-recording][data-phase=recording]");
  const meetingId = await main.evaluate(() => /^\/meeting\/([^/]+)$/.exec(location.pathname)![1]!);
  return { main, meetingId };
}

const cohostCalls = (meetingId: string) =>
  backend
    .requestsTo("/functions/v1/meeting-cohost")
    .map((r) => JSON.parse(r.body ?? "{}") as { meeting_id: string; known: { action_items: string[]; decisions: string[]; flags: string[] } })
    .filter((b) => b.meeting_id === meetingId);
const card = (page: Page) => page.getByTestId("copilot-card");
const ownership = (shell: FakeShell) =>
  shell.emitted.filter((e) => e.event === "cohost_ownership").map((e) => [e.label, (e.payload as { state: string }).state]);

/**
 * Runs the shared clock forward in heartbeat-sized steps, with a moment of real
 * time after each for the events the windows send one another to arrive: one
 * jump over many heartbeats would show the watcher a silent owner.
 */
async function pass(context: BrowserContext, ms: number): Promise<void> {
  for (let left = ms; left > 0; left -= 5_000) {
    await context.clock.runFor(Math.min(5_000, left));
    await new Promise((r) => setTimeout(r, 40));
  }
}

async function finals(recorder: FakeRecorder, ...texts: string[]): Promise<void> {
  for (const text of texts) await recorder.final(text);
}

describe("the co-pilot between the main window and the pop-out", () => {
  test("the pop-out takes ownership and the main window mirrors it; closing releases it, and the main window's own call comes 25 s later", async () => {
    clearScripts(backend);
    const context = await bed.newContext();
    await markMainAndMeetingToursSeen(context, [cora.id]);
    await context.clock.install();
    const { shell, recorder } = newShell();
    const { main, meetingId } = await recordInMain(context, shell);

    // The main window polls on its own: one call once 4 lines are there, at its next timer.
    scriptCohost(backend, { suggestions: ["Who signs off?"], new_action_items: ["Send the deck"] });
    await finals(recorder, "one", "two", "three", "four");
    await pass(context, 30_000);
    await card(main).getByText("Send the deck").waitFor();
    expect(cohostCalls(meetingId)).toHaveLength(1);

    // The pop-out opens for the running recording and owns it at once.
    const popout = await shell.openWindow(context, "copilot-popout", `${bed.origin}/copilot-popout?meeting_id=${encodeURIComponent(meetingId)}`);
    await popout.waitForSelector("[data-testid=copilot-popout][data-recording]");
    await expect.poll(() => ownership(shell)).toContainEqual(["copilot-popout", "owned"]);
    // Its first call needs 4 lines heard in its own window and 25 s; the main window makes none of its own.
    scriptCohost(backend, { suggestions: [], new_decisions: ["Ship on Friday"] });
    await finals(recorder, "five", "six", "seven", "eight");
    await pass(context, 25_000);
    await card(main).getByText("Ship on Friday").waitFor();
    await pass(context, 60_000);
    const sinceOpen = cohostCalls(meetingId).slice(1);
    expect(sinceOpen.map((c) => c.known)).toEqual([{ action_items: [], decisions: [], flags: [] }]);
    // The mirror shows the owner's lists whole: the main window's own items are replaced.
    expect(await card(main).getByText("Send the deck").count()).toBe(0);
    expect(await card(popout).getByText("Ship on Friday").count()).toBe(1);

    // Closing: "released" goes out before the window hides, and no heartbeat after it.
    const releasedBeforeHide: boolean[] = [];
    shell.answer("hide_copilot_popout", () => {
      releasedBeforeHide.push(ownership(shell).some(([label, state]) => label === "copilot-popout" && state === "released"));
      setTimeout(() => void popout.close().catch(() => undefined));
    });
    await popout.getByRole("button", { name: "Close co-pilot" }).click();
    await expect.poll(() => releasedBeforeHide).toEqual([true]);
    await expect.poll(() => popout.isClosed()).toBe(true);
    expect(ownership(shell).at(-1)).toEqual(["copilot-popout", "released"]);

    // The main window owns again: new timers, from the lists it last mirrored and its own count.
    scriptCohost(backend, { suggestions: [], new_flags: ["Budget unclear"] });
    await finals(recorder, "nine");
    // The installed clock also runs on in real time, seconds of it on a loaded machine: the check before 25 s keeps room for that.
    await pass(context, 20_000);
    expect(cohostCalls(meetingId)).toHaveLength(2);
    await pass(context, 5_000);
    await card(main).getByText("Budget unclear").waitFor();
    expect(cohostCalls(meetingId).at(-1)!.known).toEqual({ action_items: [], decisions: ["Ship on Friday"], flags: [] });
    await context.close();
  });
});

describe("the live assistant chat", () => {
  test("streams word by word with the web search and its sources; a newer question cuts the older off; failures are told", async () => {
    clearScripts(backend);
    const context = await bed.newContext();
    await markMainAndMeetingToursSeen(context, [cora.id]);
    const { shell } = newShell();
    const { main } = await recordInMain(context, shell);
    const delta = (text: string) => sseEvent({ type: "content_block_delta", delta: { type: "text_delta", text } });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    let holdFirst!: () => void;
    const first = new Promise<void>((r) => (holdFirst = r));
    scriptStream(
      backend,
      "meeting-assistant",
      { chunks: [delta("Cut "), { until: first }, delta("never shown")] },
      {
        chunks: [
          sseEvent({ type: "pendro_search_state", active: true }),
          { until: gate },
          // CRLF framing, one separator split across two chunks.
          delta("Pricing ").replace(/\n/g, "\r\n").slice(0, -1),
          "\n",
          delta("is settled."),
          sseEvent({
            type: "pendro_sources",
            sources: [
              { url: "https://www.acme.example/pricing", title: "Acme pricing" },
              { url: "javascript:alert(document.cookie)", title: "Not a link" },
            ],
          }),
        ],
      },
      { status: 500, body: JSON.stringify({ error: { message: "Model overloaded" } }) },
    );
    const input = main.getByPlaceholder("Ask about the conversation…");
    const assistant = main.getByTestId("live-assistant");

    await input.fill("What changed?");
    await main.getByRole("button", { name: "Send", exact: true }).click();
    await assistant.getByText("Cut").waitFor();
    await input.fill("What about pricing?");
    await input.press("Enter");
    await assistant.getByText("Searching the web…").waitFor();
    release();
    await assistant.getByText("Pricing is settled.").waitFor();
    holdFirst();
    const link = assistant.getByRole("link", { name: "acme.example" });
    await link.waitFor();
    expect(await link.getAttribute("href")).toBe("https://www.acme.example/pricing");
    expect(await link.getAttribute("rel")).toBe("noopener noreferrer");
    // The javascript: source is shown as text, not as a link.
    await assistant.getByText("javascript:alert(document.cookie)").waitFor();
    expect(await assistant.getByRole("link").count()).toBe(1);
    // The cut-off answer ended: no cursor left anywhere, and it got nothing later.
    expect(await assistant.locator("[data-testid=stream-cursor]").count()).toBe(0);
    expect(await assistant.getByText("never shown").count()).toBe(0);
    expect(await assistant.getByText("Searching the web…").count()).toBe(0);

    await input.fill("And the timeline?");
    await input.press("Enter");
    await main.getByText("Assistant interrupted").waitFor();
    await assistant.getByText("Model overloaded").waitFor();
    const histories = backend.requestsTo("/functions/v1/meeting-assistant").map((r) => (JSON.parse(r.body ?? "{}") as { messages: unknown[] }).messages);
    expect(histories.at(-1)).toEqual([
      { role: "user", content: "What changed?" },
      { role: "user", content: "What about pricing?" },
      { role: "assistant", content: "Pricing is settled." },
      { role: "user", content: "And the timeline?" },
    ]);
    await context.close();
  });
});

describe("in-meeting documents on the live page and the pop-out", () => {
  test("a document attached on the live page shows in the pop-out; a tap there stores an ai capture both pages show", async () => {
    const context = await bed.newContext();
    await markMainAndMeetingToursSeen(context, [cora.id]);
    const { shell, recorder } = newShell();
    backend.insertRows("documents", [
      {
        owner_id: cora.id,
        name: "Pilot NDA",
        usage: "fill",
        state: "analyzed",
        fields: [{ label: "Client name", audience: "recipient" }],
        questions: ["Who signs?"],
      },
    ]);
    const { main, meetingId } = await recordInMain(context, shell);
    const mainDocs = main.getByTestId("meeting-documents");
    await mainDocs.getByText(/^Attach a form or contract/).waitFor();
    await mainDocs.getByRole("button", { name: "Add document", exact: true }).click();
    await main.getByTestId("attach-picker").getByRole("button", { name: "Pilot NDA", exact: true }).click();
    await main.getByText("Document attached").waitFor();
    await mainDocs.getByRole("button", { name: "Client name", exact: true }).waitFor();

    const popout = await shell.openWindow(context, "copilot-popout", `${bed.origin}/copilot-popout?meeting_id=${encodeURIComponent(meetingId)}`);
    const popDocs = popout.getByTestId("meeting-documents");
    await popDocs.getByText("Who signs?").waitFor();
    scriptExtract(backend, { found: true, value: "Globex", source_quote: "we are Globex" });
    await recorder.partial("we are Globex");
    await popDocs.getByRole("button", { name: "Client name", exact: true }).click();
    await popDocs.getByTestId("capture-value").getByText("Globex").waitFor();
    await mainDocs.getByTestId("capture-value").getByText("Globex").waitFor();
    expect(backend.requestsTo("/functions/v1/extract-field").map((r) => (JSON.parse(r.body) as { tail_text: unknown }).tail_text)).toEqual(["we are Globex"]);
    expect(backend.rows("meeting_field_captures")).toEqual([
      expect.objectContaining({ meeting_id: meetingId, var_key: "client name", captured_via: "ai", owner_id: cora.id }),
    ]);
  });
});
