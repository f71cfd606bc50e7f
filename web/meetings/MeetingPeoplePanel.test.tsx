// The review's people and companies panel against the fake backend.
import { beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, screen, within } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { MeetingPeoplePanel } = await import("./slots");
const { useBrainVersionStore } = await import("../brain");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

function mentioned(userId: string, meetingId: string, rows: { id: string; name: string; kind: string; mentions?: number }[]) {
  backend.insertRows(
    "brain_entities",
    rows.map((r) => ({ user_id: userId, id: r.id, canonical_name: r.name, kind: r.kind, mention_count: r.mentions ?? 1 })),
  );
  backend.insertRows(
    "brain_entity_mentions",
    rows.map((r) => ({ user_id: userId, entity_id: r.id, source_type: "meeting", source_id: meetingId })),
  );
}

const mentionReads = () => backend.requestsTo("/rest/v1/brain_entity_mentions").length;
const chips = () =>
  within(screen.getByTestId("meeting-people"))
    .getAllByRole("listitem")
    .map((li) => li.textContent);

beforeEach(() => {
  cleanup();
  for (const table of ["brain_entities", "brain_entity_mentions"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
});

describe("MeetingPeoplePanel", () => {
  test("people and companies only, companies first, each a link to its page; other users' entities never show", async () => {
    mentioned(ada.id, "m1", [
      { id: "p1", name: "Jane Doe", kind: "person", mentions: 3 },
      { id: "c1", name: "Acme", kind: "company" },
      { id: "t1", name: "Pricing", kind: "topic" },
      { id: "p2", name: "Al", kind: "person" },
    ]);
    mentioned(bob.id, "m1", [{ id: "b1", name: "Bob's client", kind: "company", mentions: 9 }]);
    const route = renderRoute(<MeetingPeoplePanel meetingId="m1" />, "/meeting/m1");
    await screen.findByText("People & companies");
    expect(chips()).toEqual(["Acme", "Jane Doe", "Al"]);
    expect(screen.getByTestId("meeting-people").textContent).toContain("3");
    expect(screen.getByRole("button", { name: "Acme" }).title).toBe("Open Acme");
    act(() => screen.getByRole("button", { name: "Jane Doe" }).click());
    expect(route.at()).toBe("/entity/p1");
  });

  test.each([
    [
      "only products, deals and topics",
      () =>
        mentioned(ada.id, "m2", [
          { id: "x1", name: "Widget", kind: "product" },
          { id: "x2", name: "Renewal", kind: "deal" },
        ]),
    ],
    [
      "a failed load",
      () => {
        mentioned(ada.id, "m2", [{ id: "p1", name: "Jane", kind: "person" }]);
        backend.injectFault({ path: "/rest/v1/brain_entity_mentions", status: 500 });
      },
    ],
  ])("%s: no panel at all", async (_, seed) => {
    seed();
    const before = mentionReads();
    renderRoute(<MeetingPeoplePanel meetingId="m2" />, "/meeting/m2");
    await eventually(() => mentionReads() > before, "the load");
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(document.body.querySelector("[data-testid=meeting-people]")).toBeNull();
  });

  test("a bump of the brain version loads it again", async () => {
    mentioned(ada.id, "m3", [{ id: "p1", name: "Jane", kind: "person" }]);
    renderRoute(<MeetingPeoplePanel meetingId="m3" />, "/meeting/m3");
    await screen.findByText("Jane");
    // A merge elsewhere folded Jane into Jane Doe.
    backend.updateRows("brain_entities", (e) => e.id === "p1", { canonical_name: "Jane Doe" });
    act(() => useBrainVersionStore.getState().bump());
    await screen.findByText("Jane Doe");
    expect(chips()).toEqual(["Jane Doe"]);
  });
});
