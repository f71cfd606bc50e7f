// The research panel against the fake backend: questions sent, findings
// followed over realtime, the first read racing the channel; and its helpers by table.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { json } from "../../tools/fake-backend/http";
import { eventually, installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { ResearchPanel } = await import("./ResearchPanel");
const { billedLabel, parseCitations } = await import("./research");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const FINDINGS = "research_findings";
const original = new Map(backend.functions);
const meeting = (owner = ada.id) => backend.insertRows("meetings", [{ owner_id: owner, title: "Pricing" }])[0]!.id as string;
const asked = (id: string) =>
  backend
    .requestsTo("/functions/v1/research-question")
    .filter((r) => r.body.includes(id))
    .map((r) => JSON.parse(r.body) as Record<string, unknown>);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const joined = (id: string) => eventually(() => backend.realtimeTopics().includes(`realtime:research:${id}`), "the research channel");
const answer = (id: string, patch: Record<string, unknown>) => act(() => void backend.updateRows(FINDINGS, (r) => r.id === id, patch));

/** Holds research-question until released; the finding is made only then. */
function holdResearch(): () => void {
  let release: () => void = () => undefined;
  const gate = new Promise<void>((r) => (release = r));
  backend.functions.set("research-question", async (ctx) => {
    await gate;
    return original.get("research-question")!(ctx);
  });
  return release;
}

beforeEach(() => {
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
  for (const [name, fn] of original) backend.functions.set(name, fn);
});
afterEach(() => cleanup());

describe("the helpers", () => {
  test.each([
    [0.4, "<1¢"],
    [0, "<1¢"],
    [12, "12¢"],
    [null, null],
  ])("billedLabel(%j) is %j", (cents, label) => {
    expect(billedLabel(cents)).toBe(label);
  });

  test.each([
    ["no array", { url: "https://a" }, []],
    ["null", null, []],
    ["non-objects and an object without url", [null, 5, "x", ["https://a"], { title: "No url" }], []],
    ["missing and non-text fields", [{ url: "https://a", title: 7 }], [{ url: "https://a", title: "", cited_text: "" }]],
    [
      "complete entries kept in order",
      [
        { url: "https://a", title: "A", cited_text: "quote" },
        { url: "", title: "empty" },
        { url: "https://b", title: "B" },
      ],
      [
        { url: "https://a", title: "A", cited_text: "quote" },
        { url: "https://b", title: "B", cited_text: "" },
      ],
    ],
  ])("parseCitations: %s", (_, value, expected) => {
    expect(parseCitations(value)).toEqual(expected);
  });
});

describe("the panel", () => {
  test("Quick check spins both buttons, sends once, shows Searching…, then the answer with its sources", async () => {
    const id = meeting();
    const release = holdResearch();
    render(<ResearchPanel meetingId={id} openQuestions={["What does Acme charge?"]} />);
    await joined(id);
    const box = screen.getByTestId("open-question");
    fireEvent.click(within(box).getByRole("button", { name: /Quick check/ }));
    const buttons = within(box).getAllByRole("button");
    await waitFor(() => expect(buttons.map((b) => b.hasAttribute("disabled"))).toEqual([true, true]));
    expect(buttons.map((b) => b.getAttribute("aria-busy"))).toEqual(["true", "true"]);
    fireEvent.click(within(box).getByRole("button", { name: /Deep research/ }));
    release();
    await within(box).findByText("Searching…");
    expect(within(box).queryAllByRole("button")).toEqual([]);
    expect(asked(id)).toEqual([{ meeting_id: id, question: "What does Acme charge?", source: "open_question", depth: "quick" }]);
    const row = backend.rows(FINDINGS).find((r) => r.meeting_id === id)!;
    answer(row.id as string, {
      state: "done",
      answer: "About $40 a seat.\nBilled yearly.",
      web_search_count: 1,
      billed_cents: 0.4,
      citations: [
        { url: "https://acme.example/pricing", title: "Acme pricing", cited_text: "$40 per seat" },
        { url: "javascript:alert(1)", title: "Sneaky", cited_text: "" },
      ],
    });
    await within(box).findByText("Sources");
    expect(within(box).getByTestId("finding-facts").textContent).toBe("Quick check· 1 search· 2 sources· <1¢");
    expect(within(box).getByText(/About \$40 a seat/).textContent).toBe("About $40 a seat.\nBilled yearly.");
    expect(within(box).getByRole("link", { name: "Acme pricing" }).getAttribute("href")).toBe("https://acme.example/pricing");
    expect(within(box).getByText('"$40 per seat"')).toBeTruthy();
    expect(within(box).getByText("Sneaky").closest("a")).toBeNull();
    expect(within(box).queryByText("Searching…")).toBeNull();
  });

  test("a typed question needs 3 characters; sending empties the box and lists it under Past research", async () => {
    const id = meeting();
    render(<ResearchPanel meetingId={id} openQuestions={[]} />);
    await joined(id);
    const input = screen.getByLabelText("Research question");
    const quick = () => within(screen.getByRole("region", { name: "Ask something else" })).getByRole("button", { name: /Quick check/ });
    fireEvent.change(input, { target: { value: "  ab  " } });
    expect(quick()).toHaveProperty("disabled", true);
    fireEvent.change(input, { target: { value: " abc " } });
    fireEvent.click(quick());
    expect(input).toHaveProperty("value", "");
    const past = await screen.findByRole("region", { name: "Past research" });
    await within(past).findByText("abc");
    expect(asked(id)).toEqual([{ meeting_id: id, question: "abc", source: "custom", depth: "quick" }]);
  });

  test("a typed question equal to an open question shows under both", async () => {
    const id = meeting();
    render(<ResearchPanel meetingId={id} openQuestions={["Who signs?"]} />);
    await joined(id);
    fireEvent.change(screen.getByLabelText("Research question"), { target: { value: "Who signs?" } });
    fireEvent.click(within(screen.getByRole("region", { name: "Ask something else" })).getByRole("button", { name: /Deep research/ }));
    const past = await screen.findByRole("region", { name: "Past research" });
    await within(past).findByText("Deep research in progress — searching, refining, verifying…");
    const box = screen.getByTestId("open-question");
    expect(within(box).getByText("Deep research in progress — searching, refining, verifying…")).toBeTruthy();
    expect(within(box).queryAllByRole("button")).toEqual([]);
  });

  test("a failure toasts and frees the buttons", async () => {
    const id = meeting();
    backend.functions.set("research-question", () => json(500, { error: { code: "agent_down", message: "The agent is down" } }));
    render(<ResearchPanel meetingId={id} openQuestions={["Who decides?"]} />);
    await joined(id);
    const box = screen.getByTestId("open-question");
    fireEvent.click(within(box).getByRole("button", { name: /Deep research/ }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't research that question", "The agent is down"]));
    await waitFor(() => expect(within(box).getByRole("button", { name: /Deep research/ })).toHaveProperty("disabled", false));
    expect(within(box).getByRole("button", { name: /Quick check/ })).toHaveProperty("disabled", false);
  });

  test("a finding answered during the first read shows answered", async () => {
    const id = meeting();
    const [row] = backend.insertRows(FINDINGS, [{ meeting_id: id, user_id: ada.id, question: "Budget?", source: "custom", depth: "deep", state: "pending" }]);
    let release: (value?: unknown) => void = () => undefined;
    backend.injectFault({ path: `/rest/v1/${FINDINGS}`, times: 1, until: new Promise((r) => (release = r)) });
    render(<ResearchPanel meetingId={id} openQuestions={[]} />);
    await joined(id);
    await eventually(() => backend.requestsTo(`/rest/v1/${FINDINGS}`).some((r) => r.query.get("meeting_id") === `eq.${id}`), "the first read");
    answer(row!.id as string, { state: "done", answer: "Forty thousand." });
    await screen.findByText("Forty thousand.");
    release();
    // The read's answer, made before the update, must not put the pending row back.
    await waitFor(() => expect(screen.getByTestId("research-panel").getAttribute("aria-busy")).toBe("false"));
    expect(screen.getByText("Forty thousand.")).toBeTruthy();
    expect(screen.queryByText(/Deep research in progress/)).toBeNull();
  });

  test("a failed finding says why; a deleted one disappears; an unlisted open question shows nowhere", async () => {
    const id = meeting();
    const [failed, gone, stray] = backend.insertRows(FINDINGS, [
      {
        meeting_id: id,
        user_id: ada.id,
        question: "Why?",
        source: "custom",
        depth: "quick",
        state: "failed",
        error_message: null,
        created_at: "2026-03-01T00:00:00Z",
      },
      {
        meeting_id: id,
        user_id: ada.id,
        question: "Gone?",
        source: "custom",
        depth: "quick",
        state: "done",
        answer: "Soon gone",
        created_at: "2026-03-02T00:00:00Z",
      },
      {
        meeting_id: id,
        user_id: ada.id,
        question: "Old question",
        source: "open_question",
        depth: "quick",
        state: "done",
        answer: "Stray",
        created_at: "2026-03-03T00:00:00Z",
      },
    ]);
    render(<ResearchPanel meetingId={id} openQuestions={[]} />);
    await screen.findByText("Research failed: unknown error");
    await screen.findByText("Soon gone");
    expect(failed && stray).toBeTruthy();
    expect(screen.queryByText("Stray")).toBeNull();
    await joined(id);
    act(() => void backend.deleteRows(FINDINGS, (r) => r.id === gone!.id));
    await waitFor(() => expect(screen.queryByText("Soon gone")).toBeNull());
  });

  test("another user's meeting: no findings reach the page and nothing is researched", async () => {
    const theirs = meeting(bob.id);
    backend.insertRows(FINDINGS, [
      { meeting_id: theirs, user_id: bob.id, question: "Secret plan?", source: "custom", depth: "quick", state: "done", answer: "Bob's answer" },
    ]);
    render(<ResearchPanel meetingId={theirs} openQuestions={[]} />);
    await joined(theirs);
    act(() => void backend.updateRows(FINDINGS, (r) => r.meeting_id === theirs, { answer: "Bob's newer answer" }));
    fireEvent.change(screen.getByLabelText("Research question"), { target: { value: "Let me in" } });
    fireEvent.click(screen.getByRole("button", { name: /Quick check/ }));
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't research that question", "Meeting not found"]));
    expect(screen.queryByText(/Bob's/)).toBeNull();
    expect(backend.rows(FINDINGS).filter((r) => r.meeting_id === theirs)).toHaveLength(1);
  });

  test("leaving removes the channel", async () => {
    const id = meeting();
    const { unmount } = render(<ResearchPanel meetingId={id} openQuestions={[]} />);
    await joined(id);
    unmount();
    await eventually(() => !backend.realtimeTopics().includes(`realtime:research:${id}`), "the channel removed");
  });
});
