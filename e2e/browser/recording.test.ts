// Recording a meeting from the front end, in Chromium against the fake backend
// and the fake shell's recorder with its real local stop route.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { go, signIn, startBrowserBed, testHooks, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainAndMeetingToursSeen } from "../support/tours";
import type { FakeRecorder } from "../support/recorder";
import { scaled } from "../support/time";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const rita = backend.addUser("rita@example.com", PASSWORD);
seedReadyUser(backend, rita, { full_name: "Rita Record", privacy_mode: true, profile_facts: { company_name: "Acme Corp" } });
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { full_name: "Bob Other" });
const [bobsMeeting] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's board meeting", status: "completed" }]);
backend.insertRows("transcripts", [{ meeting_id: bobsMeeting!.id, chunk_index: 0, text: "Bob's secret line" }]);

async function freshContext(): Promise<BrowserContext> {
  const context = await bed.newContext();
  await markMainAndMeetingToursSeen(context, [rita.id]);
  return context;
}

function shellWithRecorder(): { shell: FakeShell; recorder: FakeRecorder } {
  const shell = new FakeShell().linuxDesktop();
  return { shell, recorder: shell.recorder() };
}

async function openMain(context: BrowserContext, shell: FakeShell): Promise<Page> {
  const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
  await signIn(page, rita.email, PASSWORD);
  await waitForFrame(page);
  return page;
}

/** Navigates inside the page, as a link would: the router follows the history. */
async function createMeeting(page: Page, title: string): Promise<string> {
  return page.evaluate(async (t) => (await window.__PENDRO_TEST__!.stores.meetings.getState().createMeeting({ title: t })).id, title);
}

const phaseIs = (page: Page, phase: string) => page.waitForSelector(`[data-testid=live-recording][data-phase=${phase}]`);
const row = (id: string) => backend.rows("meetings").find((m) => m.id === id)!;
const lines = (id: string) =>
  backend
    .rows("transcripts")
    .filter((r) => r.meeting_id === id)
    .sort((a, b) => (a.chunk_index as number) - (b.chunk_index as number))
    .map((r) => [r.chunk_index, r.text, r.source, r.speaker_label]);
const stored = (id: string, count: number) => expect.poll(() => lines(id).length, { timeout: scaled(10_000) }).toBe(count);
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

describe("recording a meeting", () => {
  test("every line is stored across leaving and returning, pause and resume, a reload and the stop; End saves and finishes the meeting", async () => {
    const context = await freshContext();
    await context.addInitScript(() => localStorage.setItem("pendro.aec_enabled", "false"));
    const { shell, recorder } = shellWithRecorder();
    const page = await openMain(context, shell);
    const id = await createMeeting(page, "Pipeline review");
    await go(page, `/meeting/${id}`);
    await phaseIs(page, "recording");
    expect(recorder.starts).toEqual([
      { meetingId: id, deepgramToken: "fake-deepgram-key", keywords: ["company name", "Acme", "Corp"], privacyMode: true, aecEnabled: false },
    ]);

    await recorder.final("Let's look at the pipeline.", { channel: 0 });
    await recorder.final("Sounds good.", { channel: 1 });
    await stored(id, 2);

    // Away from the page the capture goes on, and so does the storing.
    await button(page, "Dashboard").click();
    await page.waitForFunction(() => location.pathname === "/");
    await recorder.final("Said while away.", { channel: 0 });
    await stored(id, 3);
    await page.goBack();
    await phaseIs(page, "recording");
    await recorder.final("Back on the page.");
    await stored(id, 4);
    await expect.poll(() => button(page, "View transcript (4)").count()).toBe(1);

    recorder.nextStopSeconds = 12;
    await button(page, "Pause").click();
    await phaseIs(page, "paused");
    expect(row(id)).toMatchObject({ status: "paused", duration_seconds: 12 });
    await button(page, "Resume").click();
    await phaseIs(page, "recording");
    expect(row(id).status).toBe("recording");
    await recorder.final("After the pause.", { channel: 1 });
    await stored(id, 5);

    await page.reload();
    await phaseIs(page, "recording");
    await recorder.final("After the reload.", { channel: 0 });
    await stored(id, 6);

    recorder.nextStopSeconds = 8.4;
    // As the shell does: the last line comes after the stop, then the transcript's end.
    recorder.holdEnd = true;
    const finalizes = backend.requestsTo("/functions/v1/meeting-finalize").length;
    await button(page, "End & summarize").click();
    await expect.poll(() => recorder.stops).toBe(2);
    await recorder.final("Delivered after the stop.", { channel: 1 });
    await recorder.end();
    const saved = page.locator("[data-variant=success]", { hasText: "Meeting saved" });
    await saved.waitFor();
    expect(await saved.innerText()).toContain("0:20 captured · 7 transcript chunks");
    await page.getByTestId("meeting-review").waitFor();
    expect(row(id)).toMatchObject({ status: "completed", duration_seconds: 20 });
    expect(typeof row(id).recording_ended_at).toBe("string");
    await expect.poll(() => backend.requestsTo("/functions/v1/meeting-finalize").length).toBe(finalizes + 1);
    expect(lines(id)).toEqual([
      [0, "Let's look at the pipeline.", "mic", "You"],
      [1, "Sounds good.", "system", "Other"],
      [2, "Said while away.", "mic", "You"],
      [3, "Back on the page.", "mixed", null],
      [4, "After the pause.", "system", "Other"],
      [5, "After the reload.", "mic", "You"],
      [6, "Delivered after the stop.", "system", "Other"],
    ]);
    await page.getByTestId("transcript-card").getByText("7 chunks", { exact: false }).waitFor();
    // Every control-route call carried the token and passed its preflight.
    expect(recorder.routeRequests.filter((r) => r.method === "POST")).toEqual([
      { method: "POST", token: "right" },
      { method: "POST", token: "right" },
    ]);
    await recorder.close();
    await context.close();
  });

  test("failures: no session discards only an empty meeting, a stop that times out fails it but never a completed one, and a stuck save offers Force end", async () => {
    const context = await freshContext();
    await context.clock.install();
    const { shell, recorder } = shellWithRecorder();
    const page = await openMain(context, shell);

    // The capture ended elsewhere: an empty meeting is discarded with an audit record…
    const empty = await createMeeting(page, "Empty");
    await go(page, `/meeting/${empty}`);
    await phaseIs(page, "recording");
    await recorder.stop();
    const reaps = backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length;
    await button(page, "End & summarize").click();
    await page.waitForFunction(() => location.pathname === "/");
    // The dashboard reloads the meetings on each visit, reaping rows left "recording": the next
    // meeting is made once that is over, as a user's press on the page would come after it.
    await expect.poll(() => backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length).toBeGreaterThan(reaps);
    await page.waitForFunction(() => !window.__PENDRO_TEST__!.stores.meetings.getState().isLoading);
    await expect.poll(() => row(empty).status).toBe("discarded");
    await expect
      .poll(() =>
        backend
          .rows("audit_events")
          .filter((e) => e.target_id === empty)
          .map((e) => e.action),
      )
      .toEqual(["meeting.discard"]);

    // …one with lines is finished.
    const kept = await createMeeting(page, "Kept");
    await go(page, `/meeting/${kept}`);
    await phaseIs(page, "recording");
    await recorder.final("Worth keeping.");
    await stored(kept, 1);
    await recorder.stop();
    await button(page, "End & summarize").click();
    await page.getByTestId("meeting-review").waitFor();
    expect(row(kept).status).toBe("completed");

    // A stop that stalls past its 8 s limit fails the meeting…
    const stalled = await createMeeting(page, "Stalled");
    await go(page, `/meeting/${stalled}`);
    await phaseIs(page, "recording");
    let release!: () => void;
    recorder.holdRoute = new Promise<void>((r) => (release = r));
    await button(page, "End & summarize").click();
    await phaseIs(page, "stopping");
    // The two Ends before found no session of their own, so this is the first stop sent.
    await expect.poll(() => recorder.routeRequests.filter((r) => r.method === "POST").length).toBe(1);
    await context.clock.fastForward(8_000);
    await expect.poll(() => row(stalled).status).toBe("failed");
    expect(await page.locator("[data-variant=error]", { hasText: "Couldn't stop recording" }).innerText()).toContain(
      "stopRecording http timed out after 8000ms",
    );
    release();
    recorder.holdRoute = null;

    // …but not one that was completed meanwhile.
    const finished = await createMeeting(page, "Finished elsewhere");
    await go(page, `/meeting/${finished}`);
    await phaseIs(page, "recording");
    recorder.holdRoute = new Promise<void>((r) => (release = r));
    await button(page, "End & summarize").click();
    await phaseIs(page, "stopping");
    row(finished).status = "completed";
    await context.clock.fastForward(8_000);
    await page.locator("[data-variant=error]", { hasText: "Couldn't stop recording" }).last().waitFor();
    await page.getByTestId("meeting-review").waitFor();
    expect(row(finished).status).toBe("completed");
    release();
    recorder.holdRoute = null;

    // A save stuck without a limit of its own offers Force end after 30 s.
    const stuck = await createMeeting(page, "Stuck");
    await go(page, `/meeting/${stuck}`);
    await phaseIs(page, "recording");
    let releaseCount!: () => void;
    backend.injectFault({ method: "HEAD", path: "/rest/v1/transcripts", until: new Promise<void>((r) => (releaseCount = r)), times: 1 });
    await button(page, "End & summarize").click();
    await phaseIs(page, "finalizing");
    await expect.poll(() => backend.requestsTo("/rest/v1/transcripts").some((r) => r.method === "HEAD")).toBe(true);
    await context.clock.fastForward(29_000);
    expect(await button(page, "Force end").count()).toBe(0);
    await context.clock.fastForward(1_000);
    await button(page, "Force end").click();
    await page.waitForFunction(() => location.pathname === "/");
    await expect.poll(() => row(stuck).status).toBe("failed");
    releaseCount();
    await recorder.close();
    await context.close();
  });

  test("the live transcript sheet follows the end over many lines with its rows in order and in place, and scrolled back the earlier lines lie where they were", async () => {
    const context = await freshContext();
    const { shell, recorder } = shellWithRecorder();
    const page = await openMain(context, shell);
    const id = await createMeeting(page, "Long call");
    await go(page, `/meeting/${id}`);
    await phaseIs(page, "recording");
    // Every third line long enough to wrap, so the rows differ in height and must be measured.
    const text = (i: number) => (i % 3 === 0 ? `Line ${i}: ${"and then the renewal plan for the quarter ".repeat(4).trim()}` : `Line ${i}.`);
    const say = async (from: number, to: number, partials: boolean) => {
      for (let i = from; i < to; i++) {
        if (partials) await recorder.partial(`Line ${i} so far`, { channel: i % 5 === 4 ? 1 : 0 });
        await recorder.final(text(i), { channel: i % 5 === 4 ? 1 : 0 });
      }
    };
    await say(0, 60, false);
    await button(page, "View transcript (60)").waitFor();
    await button(page, "View transcript (60)").click();
    await page.getByTestId("live-transcript").waitFor();
    // With the sheet open the window slides past more rows than it shows, so hidden rows are taken again.
    await say(60, 100, true);
    await stored(id, 100);

    // The rows shown, in the order the page has them, with their boxes; the hidden slots kept for reuse apart.
    const view = () =>
      page.evaluate(() => {
        const scroller = document.querySelector<HTMLElement>("[data-testid=live-transcript]")!;
        const box = scroller.getBoundingClientRect();
        const slots = [...scroller.firstElementChild!.children] as HTMLElement[];
        const shown = slots.filter((slot) => !slot.hidden);
        return {
          slots: slots.length,
          box: { top: box.top, bottom: box.bottom },
          rows: shown.map((slot) => {
            const r = slot.getBoundingClientRect();
            return { index: Number(slot.dataset.index), text: slot.querySelector("p")!.textContent!, top: r.top, bottom: r.bottom };
          }),
        };
      });
    // What is wrong with the rows shown, or null: each its own line's text,
    // consecutive, each starting where the one above ends. Rows that come
    // into view are measured a frame or two later, so the checks wait for it;
    // a row that keeps its estimate for good still fails them.
    const misplaced = (rows: { index: number; text: string; top: number; bottom: number }[]): string | null => {
      for (const row of rows) if (row.text !== text(row.index)) return `row ${row.index} reads "${row.text}"`;
      for (let i = 1; i < rows.length; i++) {
        if (rows[i]!.index !== rows[i - 1]!.index + 1) return `row ${rows[i]!.index} follows row ${rows[i - 1]!.index}`;
        const gap = rows[i]!.top - rows[i - 1]!.bottom;
        if (Math.abs(gap) > 1) return `rows ${rows[i - 1]!.index} and ${rows[i]!.index} are ${gap} px apart`;
      }
      return null;
    };
    const inOrderAndInPlace = () => expect.poll(async () => misplaced((await view()).rows)).toBeNull();
    await expect.poll(async () => (await view()).rows.at(-1)?.text, { timeout: scaled(10_000) }).toBe(text(99));
    // Scrolling settles a moment after the last line.
    await expect
      .poll(async () => {
        const { rows, box } = await view();
        return rows.at(-1)!.bottom <= box.bottom + 1 && rows.at(-1)!.bottom > box.top;
      })
      .toBe(true);
    await inOrderAndInPlace();
    const end = await view();
    expect(end.rows.length).toBeLessThan(60);
    expect(end.slots).toBeLessThanOrEqual(64);

    // Back to the start and to the middle, through rows that were drawn and hidden again.
    for (const [to, lo, hi] of [
      [0, 0, 0],
      [0.5, 25, 70],
    ] as const) {
      await page.getByTestId("live-transcript").evaluate((el, f) => (el.scrollTop = f * el.scrollHeight), to);
      await expect
        .poll(
          async () => {
            const first = (await view()).rows[0]!.index;
            return first >= lo && first <= hi;
          },
          { timeout: scaled(5_000) },
        )
        .toBe(true);
      await inOrderAndInPlace();
    }
    await recorder.close();
    await context.close();
  });

  test("a share's recipient opens a meeting its owner is recording: a read-only screen naming the owner, and nothing starts on the recipient's machine", async () => {
    const [live] = backend.insertRows("meetings", [{ owner_id: rita.id, title: "Rita's live call", status: "recording" }]);
    const id = live!.id as string;
    backend.insertRows("meeting_shares", [{ meeting_id: id, owner_id: rita.id, recipient_email: bob.email }]);
    const context = await bed.newContext();
    await markMainAndMeetingToursSeen(context, [bob.id]);
    const { shell, recorder } = shellWithRecorder();
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(page, bob.email, PASSWORD);
    await waitForFrame(page);
    const keys = backend.requestsTo("/functions/v1/deepgram-token").length;
    await go(page, `/meeting/${id}`);
    const shown = page.getByTestId("being-recorded");
    await shown.getByText(`Being recorded by ${rita.email}`).waitFor();
    expect(await shown.getByRole("heading").innerText()).toBe("Rita's live call");
    expect(await page.getByTestId("live-recording").count()).toBe(0);
    expect(await page.getByRole("textbox", { name: "Notes" }).count()).toBe(0);
    for (const name of ["End & summarize", "Pause", "Discard"]) expect(await button(page, name).count()).toBe(0);
    // A start would have asked for a key and reached the recorder by the time the owner's name was read.
    expect(recorder.starts).toEqual([]);
    expect(backend.requestsTo("/functions/v1/deepgram-token").length).toBe(keys);
    expect(row(id).status).toBe("recording");
    row(id).status = "completed";
    await recorder.close();
    await context.close();
  });

  test("in a plain browser the live page starts nothing; a processing meeting is waited for; another user's meeting is never shown", async () => {
    const context = await freshContext();
    const page = await bed.openSignedIn(context, rita.email, PASSWORD);
    await testHooks(page);
    const keys = backend.requestsTo("/functions/v1/deepgram-token").length;
    const id = await createMeeting(page, "Browser preview");
    await go(page, `/meeting/${id}`);
    await page.getByText("Audio capture only runs inside the desktop app.").waitFor();

    const [processing] = backend.insertRows("meetings", [{ owner_id: rita.id, title: "Summarizing", status: "processing" }]);
    await go(page, `/meeting/${processing!.id}`);
    await page.getByText("Transcribing and summarizing your recording…").waitFor();
    row(processing!.id as string).status = "completed";
    await page.getByTestId("meeting-review").waitFor({ timeout: scaled(10_000) });

    await go(page, `/meeting/${bobsMeeting!.id}`);
    await page.getByText("Couldn't open this meeting").waitFor();
    expect(await page.getByText("Bob's secret line").count()).toBe(0);
    expect(await page.getByText("Bob's board meeting").count()).toBe(0);
    // By now the preview's page would long have asked for a key had it tried to start.
    expect(backend.requestsTo("/functions/v1/deepgram-token").length).toBe(keys);
    await go(page, `/meeting/${id}`);
    expect(await page.locator("[data-testid=live-recording]").getAttribute("data-phase")).toBe("idle");
    await context.close();
  });
});
