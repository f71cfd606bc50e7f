// Meeting preparation against the fake backend's `meeting-prep`: the checked
// answer, the first request and Refresh, failures, and late answers.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { functionError, scriptMeetingPrep } = await import("../../tools/fake-backend");
const { fetchMeetingPrep, normalizeMeetingPrep } = await import("./meeting-prep");
const { MeetingPrepDialog } = await import("./MeetingPrepDialog");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
const original = backend.functions.get("meeting-prep")!;
const event = (owner: string, title: string | null = "Acme intro") =>
  backend.insertRows("calendar_events", [{ owner_id: owner, title, starts_at: new Date().toISOString(), ends_at: new Date().toISOString() }])[0]!.id as string;
const prepBodies = () => backend.requestsTo("/functions/v1/meeting-prep").map((r) => JSON.parse(r.body ?? "{}"));
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);

beforeEach(async () => {
  backend.functions.set("meeting-prep", original);
  useToastStore.setState({ toasts: [] });
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
});
afterEach(() => {
  cleanup();
  backend.clearFaults();
});

describe("normalizeMeetingPrep", () => {
  test.each([
    ["nothing", undefined, { headline: "", sections: [], people: [] }],
    ["no brief", { known_count: 2 }, { headline: "", sections: [], people: [] }],
    ["a brief that is a list", { brief: [1, 2] }, { headline: "", sections: [], people: [] }],
    [
      "malformed elements",
      {
        brief: {
          headline: 42,
          sections: ["loose", null, { title: 7, bullets: ["a", 3] }, { title: "History", bullets: ["Met twice"] }, { title: "Open" }],
          people: [3, { name: null, email: "cy@acme.com", known: "yes" }, { name: "Di", email: 5, known: true }],
        },
      },
      {
        headline: "",
        sections: [
          { title: "", bullets: [] },
          { title: "History", bullets: ["Met twice"] },
          { title: "Open", bullets: [] },
        ],
        people: [
          { name: "", email: "cy@acme.com", known: false },
          { name: "Di", email: "", known: true },
        ],
      },
    ],
  ])("%s", (_, raw, brief) => {
    expect(normalizeMeetingPrep(raw).brief).toEqual(brief);
  });

  test("the record's other fields keep their types", () => {
    expect(normalizeMeetingPrep({ known_count: "3", generated_at: 5, cached: "true" })).toMatchObject({ known_count: 0, generated_at: "", cached: false });
    expect(normalizeMeetingPrep({ known_count: 3, generated_at: "2026-01-01", cached: true })).toMatchObject({
      known_count: 3,
      generated_at: "2026-01-01",
      cached: true,
    });
  });
});

describe("the fake's meeting-prep", () => {
  test("answers the caller's own event, cached unless forced, and refuses another user's", async () => {
    const own = event(ada.id, "Acme intro");
    const first = await fetchMeetingPrep(own);
    expect(first).toMatchObject({ brief: { headline: "Prep for Acme intro" }, cached: false });
    expect((await fetchMeetingPrep(own)).cached).toBe(true);
    expect((await fetchMeetingPrep(own, true)).cached).toBe(false);
    await expect(fetchMeetingPrep(event(bob.id))).rejects.toThrow("Calendar event not found");
  });
});

function Harness({ eventId, title, onOpenChange }: { eventId: string | null; title?: string | null; onOpenChange(open: boolean): void }) {
  return <MeetingPrepDialog open={eventId !== null} onOpenChange={onOpenChange} eventId={eventId} eventTitle={title} />;
}

describe("MeetingPrepDialog", () => {
  test("shows the brief; the first request has no force key and Refresh sends force true", async () => {
    const id = event(ada.id);
    scriptMeetingPrep(backend, id, {
      brief: {
        headline: "Second call with Acme.",
        people: [
          { name: "", email: "cy@acme.com", known: true },
          { name: "Di Nguyen", email: "di@acme.com", known: false },
        ],
        sections: [{ title: "History", bullets: ["Met in May", "<b>bold</b>"] }, { title: "Open items" }],
      },
    });
    const before = prepBodies().length;
    render(<Harness eventId={id} title="Acme intro" onOpenChange={() => undefined} />);
    expect(screen.getByText("Meeting prep — Acme intro")).toBeTruthy();
    await screen.findByText("Second call with Acme.");
    const people = screen.getAllByTestId("prep-person");
    expect(people.map((p) => [p.textContent, p.title])).toEqual([
      ["cy@acme.com", "Known contact — Pendro has history"],
      ["Di Nguyen", "No prior history"],
    ]);
    expect(screen.getAllByTestId("prep-section").map((s) => s.textContent)).toEqual(["History• Met in May• <b>bold</b>", "Open items"]);
    expect(prepBodies().slice(before)).toEqual([{ calendar_event_id: id }]);

    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await screen.findByText("Pulling together what we know…");
    await screen.findByText("Second call with Acme.");
    expect(prepBodies().slice(before)).toEqual([{ calendar_event_id: id }, { calendar_event_id: id, force: true }]);
  });

  test("an answer without a brief shows only the foot line and Refresh; an untitled event is titled alone", async () => {
    const id = event(ada.id, null);
    scriptMeetingPrep(backend, id, { known_count: 1 });
    render(<Harness eventId={id} title={null} onOpenChange={() => undefined} />);
    await screen.findByText("From your meetings + brain · always proposed, nothing sent");
    expect(screen.getByText("Meeting prep")).toBeTruthy();
    expect(screen.queryAllByTestId("prep-person")).toHaveLength(0);
    expect(screen.queryAllByTestId("prep-section")).toHaveLength(0);
  });

  test.each([
    ["out of credit (402)", () => functionError(402, "tier_cap_reached", "Not enough credit", { capability: "balance" }), "Not enough credit"],
    ["a plain-text body", () => new Response("upstream exploded", { status: 500 }), "upstream exploded"],
  ])("a failure, %s, toasts the decoded message and closes the dialog", async (_, answer, message) => {
    backend.functions.set("meeting-prep", answer);
    const onOpenChange = vi.fn();
    render(<Harness eventId={event(ada.id)} onOpenChange={onOpenChange} />);
    await waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(toasts()).toContainEqual(["Couldn't prep this meeting", message]);
  });

  test("a late answer for the event shown before is dropped", async () => {
    const first = event(ada.id, "First call");
    const second = event(ada.id, "Second call");
    let release!: () => void;
    backend.injectFault({ path: "/functions/v1/meeting-prep", until: new Promise<void>((r) => (release = r)), times: 1 });
    const view = render(<Harness eventId={first} title="First call" onOpenChange={() => undefined} />);
    await waitFor(() => expect(prepBodies().some((b) => b.calendar_event_id === first)).toBe(true));
    view.rerender(<Harness eventId={second} title="Second call" onOpenChange={() => undefined} />);
    await screen.findByText("Prep for Second call");
    await act(async () => {
      release();
      await new Promise((r) => setTimeout(r, 100));
    });
    expect(screen.queryByText("Prep for First call")).toBeNull();
    expect(screen.getByText("Prep for Second call")).toBeTruthy();
  });
});
