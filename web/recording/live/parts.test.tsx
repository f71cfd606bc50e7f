import { afterEach, describe, expect, test } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { captureHeading, levelBars, LiveTranscript, transcriptBlocks, TranscriptionStatusBadge, type CapturePhase } from "./parts";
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

describe("transcriptBlocks", () => {
  test.each<[string, TranscriptSegment[], { label: string | null; text: string }[]]>([
    ["none", [], []],
    ["one speaker's lines join", [line("Hi "), line(" there")].map((l) => ({ ...l, channel: 0 })), [{ label: "You", text: "Hi   there" }]],
    [
      "a change of channel starts a block; no channel is a value of its own",
      [line("Hello", 0), line("Hi back", 1), line("Right", 1), line("Noise"), line("Me", 3)],
      [
        { label: "You", text: "Hello" },
        { label: "Other", text: "Hi back Right" },
        { label: null, text: "Noise" },
        { label: "You", text: "Me" },
      ],
    ],
  ])("%s", (_, lines, blocks) => {
    expect(transcriptBlocks(lines).map(({ label, text }) => ({ label, text }))).toEqual(blocks);
  });
});

describe("captureHeading", () => {
  test.each<[CapturePhase, string, string]>([
    [{ kind: "finalizing", progress: { phase: "marking" } }, "Wrapping up…", "Wrapping up"],
    [{ kind: "finalizing", progress: { phase: "done", chunksInserted: 1, durationSeconds: 1 } }, "Done", "Wrapping up"],
    [{ kind: "stopping" }, "Saving recording…", "Auto-saved as you type"],
    [{ kind: "pausing" }, "Pausing…", "Auto-saved as you type"],
    [{ kind: "paused" }, "Paused", "Resume to keep recording, or end to summarize what you have"],
    [{ kind: "recording", startedAt: 0, systemAudio: true, channels: 2, baselineMs: 0 }, "Notes", "Auto-saved as you type · transcript captured in the background"],
    [{ kind: "starting" }, "Starting capture…", "Initializing the audio device…"],
    [{ kind: "idle" }, "Notes", "Auto-saved as you type"],
    [{ kind: "error", message: "x" }, "Notes", "Auto-saved as you type"],
  ])("%j", (phase, heading, subheading) => {
    expect(captureHeading(phase)).toEqual({ heading, subheading });
  });
});

describe("TranscriptionStatusBadge", () => {
  test.each([
    ["connecting", "Connecting…", "Establishing WebSocket to transcription provider"],
    ["connected", "Connected · waiting for speech", "WebSocket open. Words will appear once we detect speech in the mic."],
    ["streaming", "Streaming live", "Receiving live transcripts from the provider."],
    ["error", "Disconnected", "Live transcription dropped. Words spoken while disconnected won't be captured (no audio file fallback)."],
  ] as const)("%s", (status, label, tooltip) => {
    render(<TranscriptionStatusBadge status={status} />);
    expect(screen.getByText(label).getAttribute("title")).toBe(tooltip);
  });
});

describe("LiveTranscript", () => {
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
    const block = screen.getByText("<b>hi</b>").parentElement!;
    expect(block.dataset.speaker).toBe("Other");
    expect(block.querySelector("b")).toBeNull();
    expect(screen.getByText("and then").className).toContain("italic");
  });
});
