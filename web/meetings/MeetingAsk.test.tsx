// Asking about a meeting: the panel and the drawer over the meeting chat, against the fake backend.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { clearScripts, scriptStream } from "../../tools/fake-backend/fixtures";
import { sseEvent } from "../../tools/fake-backend/http";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { MeetingAskPanel, AskMeetingDrawer } = await import("./MeetingAsk");
const { MEETING_CHAT_SUGGESTIONS } = await import("../recording/assistant");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const meetingId = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Pricing", status: "completed" }])[0]!.id as string;

const delta = (text: string) => ({ type: "content_block_delta", delta: { type: "text_delta", text } });
const answer = (...texts: string[]) => ({ events: texts.map(delta) });
const bodies = (name: string) => backend.requestsTo(`/functions/v1/${name}`).map((r) => JSON.parse(r.body ?? "{}"));
let seen = { assistant: 0, ask: 0 };
const assistantCalls = () => bodies("meeting-assistant").slice(seen.assistant);
const askCalls = () => bodies("ask-history").slice(seen.ask);
function gate() {
  let release!: () => void;
  const until = new Promise<void>((r) => (release = r));
  return { until, release };
}

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
beforeEach(() => {
  clearScripts(backend);
  seen = { assistant: bodies("meeting-assistant").length, ask: bodies("ask-history").length };
});
afterEach(cleanup);

describe("MeetingAskPanel", () => {
  test("a question goes to meeting-assistant with the meeting id; chips and the widening link go with it", async () => {
    scriptStream(backend, "meeting-assistant", answer("Two ", "decisions."));
    let broadened = 0;
    render(<MeetingAskPanel meetingId={meetingId} onBroaden={() => broadened++} />);
    const panel = screen.getByTestId("meeting-ask-panel");
    const chips = () => MEETING_CHAT_SUGGESTIONS.filter((q) => within(panel).queryByRole("button", { name: q }));
    expect(chips()).toEqual([...MEETING_CHAT_SUGGESTIONS]);
    fireEvent.click(screen.getByText("Ask across account or all meetings →"));
    expect(broadened).toBe(1);

    const input = screen.getByPlaceholderText("Ask anything about this meeting…");
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.submit(input.closest("form")!);
    expect(assistantCalls()).toEqual([]);

    fireEvent.change(input, { target: { value: "  What did we decide? " } });
    fireEvent.submit(input.closest("form")!);
    expect((input as HTMLInputElement).value).toBe("");
    await screen.findByText("Two decisions.");
    expect(assistantCalls()).toEqual([{ meeting_id: meetingId, messages: [{ role: "user", content: "What did we decide?" }] }]);
    expect(chips()).toEqual([]);
    expect(screen.queryByText("Ask across account or all meetings →")).toBeNull();
  });

  test("a ready question is asked as it stands; a failure shows in the list", async () => {
    scriptStream(backend, "meeting-assistant", { status: 500, body: JSON.stringify({ error: { message: "Model overloaded" } }) });
    render(<MeetingAskPanel meetingId={meetingId} />);
    fireEvent.click(screen.getByRole("button", { name: MEETING_CHAT_SUGGESTIONS[0] }));
    await screen.findByText("Couldn't answer: Model overloaded");
    expect(assistantCalls().map((b) => b.messages)).toEqual([[{ role: "user", content: MEETING_CHAT_SUGGESTIONS[0] }]]);
  });
});

describe("AskMeetingDrawer", () => {
  function Drawer({ open, initialScope }: { open: boolean; initialScope?: "meeting" | "account" | "everything" }) {
    return (
      <AskMeetingDrawer open={open} onOpenChange={() => undefined} meetingId={meetingId} meetingTitle="Pricing" {...(initialScope ? { initialScope } : {})} />
    );
  }
  const input = () => screen.getByRole("dialog").querySelector("input") as HTMLInputElement;
  const askTyped = (text: string) => {
    fireEvent.change(input(), { target: { value: text } });
    fireEvent.submit(input().closest("form")!);
  };
  const scope = (label: string) => screen.getByRole("button", { name: label });

  test('"This meeting", then "Everything": the second question posts ask-history with the scope, the meeting and the first turn', async () => {
    scriptStream(backend, "meeting-assistant", answer("Price ", "is 12."));
    scriptStream(backend, "ask-history", answer("Across ", "meetings: 12."));
    render(<Drawer open />);
    expect(scope("This meeting").getAttribute("aria-pressed")).toBe("true");
    expect(input().placeholder).toBe("Ask about this meeting…");
    askTyped("What price?");
    await screen.findByText("Price is 12.");
    await waitFor(() => expect(input().disabled).toBe(false));
    fireEvent.click(scope("Everything"));
    expect(input().placeholder).toBe("Ask across all your meetings…");
    askTyped("And elsewhere?");
    await screen.findByText("Across meetings: 12.");
    expect(assistantCalls()).toHaveLength(1);
    expect(askCalls()).toEqual([
      {
        question: "And elsewhere?",
        messages: [
          { role: "user", content: "What price?" },
          { role: "assistant", content: "Price is 12." },
        ],
        scope: "everything",
        meeting_id: meetingId,
      },
    ]);
  });

  test('the scope given by the host is taken once; "This account" carries the meeting id', async () => {
    scriptStream(backend, "ask-history", answer("ok"));
    const { rerender } = render(<Drawer open initialScope="account" />);
    expect(screen.getByText("This account", { selector: "span,div" })).toBeTruthy();
    rerender(<Drawer open initialScope="everything" />);
    expect(scope("This account").getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: MEETING_CHAT_SUGGESTIONS[1] }));
    await screen.findByText("ok");
    expect(askCalls()).toEqual([{ question: MEETING_CHAT_SUGGESTIONS[1], messages: [], scope: "account", meeting_id: meetingId }]);
  });

  test("while streaming the scopes and the input are disabled; closing stops the answer and keeps what arrived", async () => {
    const held = gate();
    scriptStream(backend, "meeting-assistant", { chunks: [sseEvent(delta("The first half")), { until: held.until }, sseEvent(delta(" and the rest"))] });
    const { rerender } = render(<Drawer open />);
    askTyped("Tell me");
    await screen.findByText(/The first half/);
    for (const label of ["This meeting", "This account", "Everything"]) expect((scope(label) as HTMLButtonElement).disabled).toBe(true);
    expect(input().disabled).toBe(true);
    const askButton = screen.getByRole("button", { name: "Ask" }) as HTMLButtonElement;
    expect(askButton.disabled).toBe(true);

    rerender(<Drawer open={false} />);
    held.release();
    await new Promise((r) => setTimeout(r, 80));
    rerender(<Drawer open />);
    await waitFor(() => expect(screen.getByRole("dialog").textContent).toContain("The first half"));
    expect(screen.getByRole("dialog").textContent).not.toContain("and the rest");
    expect(within(screen.getByRole("dialog")).queryByTestId("stream-cursor")).toBeNull();
    expect(input().disabled).toBe(false);
    await eventually(() => assistantCalls().length === 1, "one request");
  });
});
