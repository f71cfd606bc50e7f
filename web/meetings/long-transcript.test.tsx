// A meeting longer than one backend read (the backend answers at most 1,000
// rows a read): its last line on the transcript page and on the shared page.
import { afterEach, beforeAll, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { TranscriptPage } = await import("./TranscriptPage");
const { SharedMeetingPage } = await import("./SharedPages");

const PASSWORD = "long enough";
const owner = backend.addUser("owner@example.com", PASSWORD);
const viewer = backend.addUser("viewer@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: owner.id, email: owner.email }]);
const LINES = 3000;
const meetingId = backend.insertRows("meetings", [{ owner_id: owner.id, title: "All-hands", status: "completed", duration_seconds: LINES }])[0]!.id as string;
backend.insertRows(
  "transcripts",
  Array.from({ length: LINES }, (_, i) => ({
    meeting_id: meetingId,
    chunk_index: i,
    start_ms: i * 1000,
    text: `Line ${i}`,
    // Turns of one line each, so every line is a row of its own.
    source: i % 2 ? "system" : "mic",
    speaker_label: i % 2 ? "Other" : "You",
  })),
);

beforeAll(() => useAuthStore.getState().init());
afterEach(() => cleanup());

const signIn = (email: string) => useAuthStore.getState().signIn({ email, password: PASSWORD });

describe(`a ${LINES.toLocaleString("en-US")}-line meeting`, () => {
  test("the transcript page finds its last line", async () => {
    await signIn(owner.email);
    // Rows 50 px high as the list measures them: jsdom lays nothing out.
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 50 });
    try {
      renderRoute(<TranscriptPage />, `/meeting/${meetingId}/transcript`, "/meeting/:id/transcript");
      await screen.findByText("Line 0");
      fireEvent.change(screen.getByPlaceholderText("Search within transcript…"), { target: { value: `Line ${LINES - 1}` } });
      await waitFor(() => expect(screen.getAllByTestId("line-text").map((p) => p.textContent)).toEqual([`Line ${LINES - 1}`]));
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
    }
  });

  test("the shared page shows every line to its recipient, the last one last", async () => {
    const share = backend.insertRows("meeting_shares", [
      { meeting_id: meetingId, owner_id: owner.id, recipient_email: viewer.email, scope_summary: false, scope_transcript: true },
    ])[0]!;
    await signIn(viewer.email);
    renderRoute(<SharedMeetingPage />, `/shared/${String(share.id)}`, "/shared/:id");
    const shown = () => screen.getByTestId("shared-transcript").querySelector("pre")!.textContent!.split("\n");
    await waitFor(() => expect(shown().at(-1)).toBe(`Other: Line ${LINES - 1}`));
    expect(shown()).toHaveLength(LINES);
  });
});
