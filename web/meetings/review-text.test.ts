// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { Meeting } from "../shared/meetings/meetings-store";
import type { ActionItem } from "../shared/tasks/action-items";
import { freshState } from "./action-items";
import {
  buildRecapText,
  mapParticipants,
  meetingMinutes,
  oneSidedText,
  peopleLabel,
  stringItems,
  untranscribedMs,
  untranscribedText,
  wordCount,
} from "./review-text";

const meeting = (over: Partial<Meeting>): Meeting => ({ kind: "meeting", metadata: null, ...over }) as Meeting;
const item = (over: Partial<ActionItem>): ActionItem =>
  ({ id: crypto.randomUUID(), title: "Do it", priority: "medium", state: "pending", proposed_owner: null, proposed_due_at: null, ...over }) as ActionItem;

describe("derived texts", () => {
  test.each([
    [{ deepgram_channels: 1, system_audio_silent: true }, "meeting", "System audio wasn't captured"],
    [{ deepgram_channels: 1 }, "meeting", "System audio wasn't captured"],
    [{ system_audio_silent: true }, "meeting", "System audio was on but no call audio"],
    [{ deepgram_channels: 2 }, "meeting", null],
    [{ deepgram_channels: 1 }, "solo", null],
    [null, "meeting", null],
  ])("metadata %j of a %s warns %j", (metadata, kind, start) => {
    const text = oneSidedText(meeting({ metadata: metadata as Meeting["metadata"], kind }));
    if (start === null) expect(text).toBeNull();
    else expect(text?.startsWith(start)).toBe(true);
  });

  test.each([
    [null, 0, null],
    [{}, 0, null],
    [{ transcript_gaps: [] }, 0, null],
    [{ transcript_gaps: "25000" }, 0, null],
    [{ transcript_gaps: [{ start_ms: 1000, duration_ms: 25_000 }] }, 25_000, "0:25 of the recording couldn't be transcribed"],
    [
      {
        transcript_gaps: [
          { start_ms: 0, duration_ms: 65_000 },
          { start_ms: 90_000, duration_ms: 20_000 },
        ],
      },
      85_000,
      "1:25 of the recording",
    ],
    // Under a second still shows; entries without a usable length count nothing.
    [{ transcript_gaps: [{ start_ms: 0, duration_ms: 400 }, { start_ms: 5 }, null, { duration_ms: -3 }, { duration_ms: "9" }] }, 400, "0:01 of the recording"],
    // A loss of unknown length (after a crash) is said to be so, with no figure.
    [{ transcript_gaps: [{ start_ms: 61_400, duration_ms: null }] }, 0, "The recording stopped unexpectedly, so the end of this meeting may be missing"],
    [
      {
        transcript_gaps: [
          { start_ms: 5_000, duration_ms: 30_000 },
          { start_ms: 61_400, duration_ms: null },
        ],
      },
      30_000,
      "0:30 of the recording couldn't be transcribed and the end of this meeting may be missing",
    ],
  ])("transcript gaps in %j: %d ms untranscribed, noted as %j", (metadata, ms, start) => {
    const m = meeting({ metadata: metadata as Meeting["metadata"] });
    expect(untranscribedMs(m)).toBe(ms);
    const text = untranscribedText(m);
    if (start === null) expect(text).toBeNull();
    else expect(text?.startsWith(start)).toBe(true);
  });

  test.each([
    [29, 1],
    [90, 2],
    [30, 1],
    [150, 3],
    [0, null],
    [null, null],
  ])("%j seconds are %j minutes", (seconds, minutes) => expect(meetingMinutes(seconds)).toBe(minutes));

  test.each([
    [null, "1 person"],
    ["nope", "1 person"],
    [[{ name: "Ada" }, { name: "Bob Stone" }], "3 people"],
    [[{ name: "Ada" }, "Bob", { email: "x@y" }, null], "2 people"],
  ])("participants %j count as %s", (participants, label) => expect(peopleLabel(participants)).toBe(label));

  test("participants' initials: their own, else the first two words' first letters", () => {
    expect(mapParticipants([{ name: "ada  lovelace byron" }, { name: "Bob", initials: "BX" }, { name: 3 }])).toEqual([
      { name: "ada  lovelace byron", initials: "AL" },
      { name: "Bob", initials: "BX" },
    ]);
  });

  test.each([
    [
      ["a", 1, "b", null],
      ["a", "b"],
    ],
    ["a", []],
    [{ 0: "a" }, []],
  ])("stringItems(%j) is %j", (value, list) => expect(stringItems(value)).toEqual(list));

  test("words are counted over all chunks at runs of white space", () => {
    expect(wordCount(["  one two\n three ", "", "four"])).toBe(4);
  });
});

describe("buildRecapText", () => {
  test("with nothing to report it is the closing line alone", () => {
    expect(buildRecapText(null, [], [], [])).toBe("Let me know if I missed anything.");
  });

  test("leaves dismissed items out, keeps pending ones, and names owner and working due date", () => {
    const due = new Date(2026, 2, 4, 17);
    const states = [
      { ...freshState(item({ title: "Send deck", proposed_owner: "Ada" })), dueAt: due },
      freshState(item({ title: "Skipped", state: "dismissed" })),
      freshState(item({ title: "Call back", state: "accepted" })),
    ];
    const text = buildRecapText(
      { meeting_id: "m", summary_text: "We met.", decisions: [], open_questions: [], generated_at: null },
      states,
      ["Ship it"],
      ["When?"],
    );
    const day = due.toLocaleDateString(undefined, { month: "short", day: "numeric" });
    expect(text).toBe(
      [
        "We met.",
        "",
        "Decisions:",
        "• Ship it",
        "",
        "Action items:",
        `• Send deck (Ada) — due ${day}`,
        "• Call back",
        "",
        "Open questions:",
        "• When?",
        "",
        "Let me know if I missed anything.",
      ].join("\n"),
    );
  });
});
