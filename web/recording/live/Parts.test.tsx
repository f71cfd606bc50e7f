import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import {
  captureHeading,
  levelBars,
  LiveTranscript,
  liveSpeakerOf,
  opensRun,
  TranscriptionStatusBadge,
  type CapturePhase,
  type TranscriptionStatus,
} from "./Parts";
import type { TranscriptSegment } from "../bridge";

afterEach(cleanup);

describe("levelBars", () => {
  test.each<[number, boolean[], number[]]>([
    [0, Array(10).fill(false), Array(10).fill(15)],
    [1, Array(10).fill(true), Array(10).fill(100)],
    [0.01, [true, ...Array(9).fill(false)], [100, 48.75, 32.5, 24.375, 19.5, 16.25, 15, 15, 15, 15]],
    [0.25, [...Array(7).fill(true), false, false, false], [100, 100, 100, 100, 100, 100, 100, 60.938, 54.167, 48.75]],
  ])("level %s", (level, lit, heights) => {
    const bars = levelBars(level);
    expect(bars.map((b) => b.lit)).toEqual(lit);
    bars.forEach((bar, i) => expect(bar.height).toBeCloseTo(heights[i]!, 2));
  });
});

const line = (transcript: string, channel?: number): TranscriptSegment => ({
  meeting_id: "m",
  is_final: true,
  transcript,
  start_ms: 0,
  end_ms: 1,
  ...(channel === undefined ? {} : { channel }),
});

describe("speaker runs", () => {
  test.each<[string, TranscriptSegment[], (string | null)[]]>([
    ["one speaker's lines are one run", [line("Hi ", 0), line(" there", 0)], ["You", null]],
    [
      "a change of channel opens a run; no channel is a value of its own, stored as a mixed line of the owner's",
      [line("Hello", 0), line("Hi back", 1), line("Right", 1), line("Noise"), line("More noise"), line("Me", 3)],
      ["You", "Other", null, "Ada", null, "Ada"],
    ],
  ])("%s", (_, lines, labels) => {
    // The label a row opens with: null for a line inside a run.
    expect(lines.map((_, i) => (opensRun(lines, i) ? liveSpeakerOf(lines, i, "Ada") : null))).toEqual(labels);
  });
});

describe("captureHeading", () => {
  test.each<[CapturePhase, string, string]>([
    [{ kind: "finalizing", progress: { phase: "marking" } }, "Wrapping up…", "Wrapping up"],
    [{ kind: "finalizing", progress: { phase: "done", chunksInserted: 1, durationSeconds: 1 } }, "Done", "Wrapping up"],
    [{ kind: "stopping" }, "Saving recording…", "Auto-saved as you type"],
    [{ kind: "pausing" }, "Pausing…", "Auto-saved as you type"],
    [{ kind: "paused" }, "Paused", "Resume to keep recording, or end to summarize what you have"],
    [
      { kind: "recording", startedAt: 0, systemAudio: true, channels: 2, baselineMs: 0 },
      "Notes",
      "Auto-saved as you type · transcript captured in the background",
    ],
    [{ kind: "starting" }, "Starting capture…", "Initializing the audio device…"],
    [{ kind: "idle" }, "Notes", "Auto-saved as you type"],
    [{ kind: "error", message: "x" }, "Notes", "Auto-saved as you type"],
  ])("%j", (phase, heading, subheading) => {
    expect(captureHeading(phase)).toEqual({ heading, subheading });
  });

  // Ending while live transcription is away: the wait is for the audio the shell still holds.
  const sending = "Sending the last audio…";
  test.each<[CapturePhase, TranscriptionStatus, string]>([
    [{ kind: "stopping" }, "retrying", sending],
    [{ kind: "stopping" }, "connecting", sending],
    [{ kind: "finalizing", progress: { phase: "marking" } }, "retrying", sending],
    [{ kind: "stopping" }, "streaming", "Saving recording…"],
    [{ kind: "stopping" }, "error", "Saving recording…"],
    [{ kind: "finalizing", progress: { phase: "done", chunksInserted: 1, durationSeconds: 1 } }, "retrying", "Done"],
    [{ kind: "recording", startedAt: 0, systemAudio: true, channels: 2, baselineMs: 0 }, "retrying", "Notes"],
  ])("%j while %s", (phase, status, heading) => {
    expect(captureHeading(phase, status).heading).toBe(heading);
  });
});

describe("TranscriptionStatusBadge", () => {
  test.each([
    ["connecting", "Connecting…", "Establishing WebSocket to transcription provider"],
    ["connected", "Connected · waiting for speech", "WebSocket open. Words will appear once we detect speech in the mic."],
    ["streaming", "Streaming live", "Receiving live transcripts from the provider."],
    [
      "retrying",
      "Disconnected · retrying…",
      "Live transcription dropped. Pendro keeps reconnecting and holds what you say meanwhile, to transcribe it once the connection is back.",
    ],
    ["error", "Disconnected", "Live transcription dropped. Words spoken while disconnected won't be captured (no audio file fallback)."],
  ] as const)("%s", (status, label, tooltip) => {
    render(<TranscriptionStatusBadge status={status} />);
    expect(screen.getByText(label).getAttribute("title")).toBe(tooltip);
  });
});

describe("LiveTranscript", () => {
  // jsdom lays nothing out: the list's view is 400 px high, each row 20 px (a hidden one 0), the content as high as the sizer says, as the
  // virtualizer reads them; and a scroll lands at once.
  const sizes: Record<string, (this: HTMLElement) => number> = {
    clientHeight: () => 400,
    offsetHeight(this: HTMLElement) {
      return this.closest("[hidden]") ? 0 : 20;
    },
    scrollHeight(this: HTMLElement) {
      return parseFloat((this.firstElementChild as HTMLElement | null)?.style.height ?? "") || 0;
    },
  };
  const saved = [...Object.keys(sizes), "scrollTo"].map((key) => [key, Object.getOwnPropertyDescriptor(HTMLElement.prototype, key)] as const);
  beforeAll(() => {
    for (const [key, get] of Object.entries(sizes)) Object.defineProperty(HTMLElement.prototype, key, { configurable: true, get });
    HTMLElement.prototype.scrollTo = function (this: HTMLElement, options?: ScrollToOptions | number) {
      if (typeof options === "object" && options.top !== undefined) this.scrollTop = options.top;
      this.dispatchEvent(new Event("scroll"));
    } as HTMLElement["scrollTo"];
  });
  afterAll(() => {
    for (const [key, descriptor] of saved) {
      if (descriptor) Object.defineProperty(HTMLElement.prototype, key, descriptor);
      else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[key];
    }
  });

  test.each([
    [{ starting: true, recording: false }, "Connecting to transcription…"],
    [{ starting: false, recording: true }, "Start talking — words will appear here."],
    [{ starting: false, recording: false }, "Press End below to wrap up."],
  ])("empty, %j", (flags, text) => {
    render(<LiveTranscript lines={[]} partial="" {...flags} />);
    expect(screen.getByText(text)).toBeTruthy();
  });

  test("a line from the other side is set off and labelled; the partial follows as plain text", () => {
    render(<LiveTranscript lines={[line("<b>hi</b>", 1)]} partial="and then" recording starting={false} />);
    const row = screen.getByText("<b>hi</b>").closest<HTMLElement>("[data-speaker]")!;
    expect(row.dataset.speaker).toBe("Other");
    expect(row.textContent).toBe("Other<b>hi</b>");
    expect(row.querySelector("b")).toBeNull();
    expect(screen.getByText("and then").className).toContain("italic");
  });

  describe("a long list", () => {
    const many = (n: number) => Array.from({ length: n }, (_, i) => line(`line ${i}`, i % 3 === 0 ? 1 : 0));
    // Rows out of view stay mounted, hidden, for reuse.
    const shown = (testId: string) => screen.queryAllByTestId(testId).filter((row) => !row.closest("[hidden]"));

    test("draws only a window of rows, and follows the end as lines come", async () => {
      const lines = many(10_000);
      const { rerender } = render(<LiveTranscript lines={lines} partial="" recording starting={false} />);
      const drawn = () => shown("live-line").map((row) => row.querySelector("p")!.textContent);
      await waitFor(() => expect(drawn()).toContain("line 9999"));
      // A view of 20 rows and the margin, not ten thousand.
      expect(drawn().length).toBeLessThan(40);
      expect(drawn()).not.toContain("line 0");
      const scroller = screen.getByTestId("live-transcript");
      // The rows not drawn still take their room, so the scroll bar spans the whole list.
      expect(parseFloat((scroller.firstElementChild as HTMLElement).style.height)).toBeGreaterThanOrEqual(10_000 * 20);

      lines.push(line("the newest", 1));
      rerender(<LiveTranscript lines={lines} partial="still talking" recording starting={false} />);
      await waitFor(() => expect(screen.getByText("still talking")).toBeTruthy());
      expect(drawn()).toContain("the newest");
      expect(drawn().length).toBeLessThan(40);
    });

    test("lines and partials coming at the end reuse the rows' elements; scrolled back, rows lie where they were measured", async () => {
      const lines = many(500);
      const { rerender } = render(<LiveTranscript lines={lines} partial="" recording starting={false} />);
      await waitFor(() => expect(screen.getByText("line 499")).toBeTruthy());
      const scroller = screen.getByTestId("live-transcript");
      const elements = () => new Set(scroller.querySelectorAll("*"));
      const say = async (i: number) => {
        rerender(<LiveTranscript lines={lines} partial={`partial ${i}`} recording starting={false} />);
        await waitFor(() => expect(shown("live-partial").map((row) => row.textContent)).toEqual([`partial ${i}`]));
        lines.push(line(`said ${i}`, 0));
        rerender(<LiveTranscript lines={lines} partial="" recording starting={false} />);
        await waitFor(() => expect(shown("live-line").at(-1)?.textContent).toBe(`said ${i}`));
      };
      // The pool fills in its first round, then only rows that scrolled away are used again.
      for (let i = 0; i < 70; i++) await say(i);
      const before = elements();
      for (let i = 70; i < 130; i++) await say(i);
      // Sixty lines later the list is drawn with the elements it had: none made, none dropped.
      expect(elements()).toEqual(before);
      expect(shown("live-line").length).toBeLessThan(40);
      expect(shown("live-line").map((row) => row.textContent)).not.toContain("said 69");
      // Back up the list, the rows drawn before lie where they were measured, each 20 px below the last.
      const placed = () =>
        shown("live-line")
          .map((row) => row.parentElement!)
          .map((slot) => [Number(slot.dataset.index), Number(/translateY\((.+)px\)/.exec(slot.style.transform)![1])] as const)
          .sort((a, b) => a[0] - b[0]);
      const end = placed();
      scroller.scrollTop -= 40 * 20;
      scroller.dispatchEvent(new Event("scroll"));
      await waitFor(() => expect(placed()[0]![0]).toBeLessThan(end[0]![0] - 30));
      const back = placed();
      back.slice(1).forEach(([index, top], i) => expect([index, top - back[i]![1]]).toEqual([back[i]![0] + 1, 20]));
    });
  });
});
