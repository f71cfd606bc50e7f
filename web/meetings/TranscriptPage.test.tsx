// The transcript page against the fake backend: its loads, "Ask about this", a missing meeting.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import { workspaceOfTwo } from "../testing/workspace-people";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAskStore } = await import("../ask/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { TranscriptPage } = await import("./TranscriptPage");

const askStore = useAskStore.getState();
const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const meeting = (title: string, owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title, status: "completed" }])[0]!.id as string;
const line = (id: string, text: string) => backend.insertRows("transcripts", [{ meeting_id: id, chunk_index: 0, text, source: "mic", speaker_label: "You" }]);

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
beforeEach(() => {
  backend.clearFaults();
  useMeetingsStore.getState().clear();
  useAskStore.setState({ ...askStore, open: false });
});
afterEach(() => cleanup());

const open = (id: string) => renderRoute(<TranscriptPage />, `/meeting/${id}/transcript`, "/meeting/:id/transcript");

describe("TranscriptPage", () => {
  test('"Ask about this" sends the question through the ask store, and the page shows the drawer', async () => {
    const id = meeting("Q3 plan");
    line(id, "Hello");
    const sendAndOpen = vi.fn(() => useAskStore.setState({ open: true }));
    useAskStore.setState({ sendAndOpen });
    open(id);
    fireEvent.click(await screen.findByRole("button", { name: "Ask about this" }));
    expect(sendAndOpen).toHaveBeenCalledWith('Summarize the "Q3 plan" transcript in 5 bullets');
    await screen.findByRole("dialog", { name: "Ask Pendro" });
  });

  test("a load overtaken by another meeting's never shows", async () => {
    const first = meeting("First");
    const second = meeting("Second");
    line(first, "first meeting's line");
    line(second, "second meeting's line");
    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/transcripts", until: new Promise<void>((r) => (release = r)), times: 1 });
    const { router } = open(first);
    await eventually(() => backend.requestsTo("/rest/v1/transcripts").some((r) => r.query.get("meeting_id") === `eq.${first}`), "the first read");
    await act(() => router.navigate(`/meeting/${second}/transcript`));
    await screen.findByText("second meeting's line");
    release();
    await new Promise((r) => setTimeout(r, 50));
    expect(screen.queryByText("first meeting's line")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Second");
  });

  test("another user's meeting reads as not found, and leads back to the dashboard", async () => {
    const id = meeting("Bob's", bob.id);
    line(id, "not for ada");
    const { at } = open(id);
    fireEvent.click(await screen.findByRole("button", { name: "Back to dashboard" }));
    expect(screen.queryByText("not for ada")).toBeNull();
    await waitFor(() => expect(at()).toBe("/"));
  });

  test("each Copy line button names its line's speaker and time", async () => {
    const id = meeting("Two voices");
    backend.insertRows("transcripts", [
      { meeting_id: id, chunk_index: 0, start_ms: 0, text: "Hello", source: "mic", speaker_label: "You" },
      { meeting_id: id, chunk_index: 1, start_ms: 65_000, text: "Hi", source: "system", speaker_label: "Other" },
    ]);
    open(id);
    await screen.findByText("Hi");
    const speakers = screen.getAllByTestId("line-speaker").map((s) => s.textContent);
    expect(speakers[1]).toBe("Other");
    expect(screen.getAllByRole("button", { name: /^Copy line/ }).map((b) => b.getAttribute("aria-label"))).toEqual([
      `Copy line: ${speakers[0]}, 0:00`,
      "Copy line: Other, 1:05",
    ]);
  });

  describe("someone else's meeting", () => {
    backend.insertRows("profiles", [{ id: bob.id, email: bob.email, full_name: "Bob Byrne" }]);
    const both = (id: string) =>
      backend.insertRows("transcripts", [
        { meeting_id: id, chunk_index: 0, text: "Bob's point", source: "mic", speaker_label: "You" },
        { meeting_id: id, chunk_index: 1, text: "The client's answer", source: "system", speaker_label: "Other" },
      ]);
    const workspace = (role: "owner" | "member") => workspaceOfTwo(backend, ada.id, bob.id, role);
    const bobs = (row: Record<string, unknown>) =>
      backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's call", status: "completed", ...row }])[0]!.id as string;
    test.each([
      {
        viewer: "a share's recipient",
        arrange: () => {
          const id = bobs({});
          backend.insertRows("meeting_shares", [{ meeting_id: id, owner_id: bob.id, recipient_email: ada.email }]);
          return id;
        },
        owner: "bob@example.com",
      },
      { viewer: "the workspace's owner", arrange: () => bobs({ workspace_id: workspace("owner") }), owner: "Bob Byrne" },
      { viewer: 'a member, of a "workspace" meeting', arrange: () => bobs({ workspace_id: workspace("member"), visibility: "workspace" }), owner: "Bob Byrne" },
    ])("$viewer reads the owner's side under the owner's name, not as You", async ({ arrange, owner }) => {
      const id = arrange();
      both(id);
      open(id);
      await screen.findByText("Bob's point");
      const speakers = () => screen.getAllByTestId("line-speaker").map((s) => s.textContent);
      await waitFor(() => expect(speakers()).toEqual([owner, "Other"]));
      expect(screen.getAllByTestId("transcript-line").map((l) => l.dataset.side)).toEqual(["owner", "other"]);
    });
  });

  /** A meeting of 300 stored lines ("<word> 0" … "<word> 299"), with each row 50 px high as the virtualizer measures it (jsdom lays nothing out, in its 768 px window). */
  async function withLongTranscript(word: string, body: () => Promise<void>) {
    const id = meeting(`${word} meeting`);
    backend.insertRows(
      "transcripts",
      Array.from({ length: 300 }, (_, i) => ({
        meeting_id: id,
        chunk_index: i,
        start_ms: i * 1000,
        text: `${word} ${i}`,
        source: i % 2 ? "system" : "mic",
        speaker_label: i % 2 ? "Other" : "You",
      })),
    );
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 50 });
    try {
      open(id);
      await screen.findByText(`${word} 0`);
      await body();
    } finally {
      Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
      Object.defineProperty(window, "scrollY", { configurable: true, value: 0 });
    }
  }

  test("a long transcript draws the lines in view of the window and a margin, and a search draws its own", async () => {
    await withLongTranscript("Point", async () => {
      const drawn = () => screen.getAllByTestId("line-text").map((p) => p.textContent);
      await waitFor(() => expect(drawn().length).toBeLessThan(40));
      expect(drawn()).not.toContain("Point 299");
      fireEvent.change(screen.getByPlaceholderText("Search within transcript…"), { target: { value: "Point 299" } });
      await waitFor(() => expect(drawn()).toEqual(["Point 299"]));
    });
  });

  test("every line of a long transcript is there to scroll to, not only those drawn first", async () => {
    await withLongTranscript("Item", async () => {
      // As tall as 300 rows at least 50 px high, 16 px apart (the rows not drawn yet at their guessed height).
      const list = screen.getAllByTestId("transcript-line")[0]!.parentElement!.parentElement!;
      await waitFor(() => expect(parseFloat(list.style.height)).toBeGreaterThanOrEqual(300 * 50 + 299 * 16));
      Object.defineProperty(window, "scrollY", { configurable: true, value: parseFloat(list.style.height) - 768 });
      act(() => void window.dispatchEvent(new Event("scroll")));
      await screen.findByText("Item 299");
    });
  });
});
