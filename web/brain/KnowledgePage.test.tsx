// The knowledge page over the fake backend's brain; another user's brain sits beside Ada's.
import { beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { KnowledgeList, KnowledgePage } = await import("./KnowledgePage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const entityReads = () => backend.requestsTo("/rest/v1/brain_entities").length;
const entity = (userId: string, row: Record<string, unknown>) => backend.insertRows("brain_entities", [{ user_id: userId, mention_count: 1, ...row }]);
const fact = (userId: string, subject: string, claim: string, confidence: number) =>
  backend.insertRows("brain_facts", [{ user_id: userId, subject_entity_id: subject, predicate: "is", claim, confidence }]);

beforeEach(() => {
  cleanup();
  for (const table of ["brain_entities", "brain_facts", "brain_relationships", "brain_entity_mentions", "meetings"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  useToastStore.setState({ toasts: [] });
});

async function openList(): Promise<ReturnType<typeof renderRoute>> {
  const route = renderRoute(<KnowledgeList />, "/knowledge");
  await waitFor(() => expect(screen.queryByLabelText("Loading")).toBeNull(), { timeout: 4000 });
  return route;
}
const filter = (label: string) => fireEvent.click(within(screen.getByRole("group", { name: "Kind" })).getByRole("button", { name: label }));

describe("KnowledgeList", () => {
  test("one entity and one fact: singular counts, the confidence as a whole percentage; another user's brain never shows", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Jane Doe", kind: "person" });
    fact(ada.id, "e1", "Runs the pilot", 0.876);
    entity(bob.id, { id: "b1", canonical_name: "Bob's contact", kind: "person", mention_count: 50 });
    await openList();
    expect(screen.getByTestId("knowledge-counts").textContent).toBe("1 entity · 1 fact");
    expect(screen.getAllByTestId("entity-card").map((c) => c.getAttribute("data-entity"))).toEqual(["e1"]);
    expect(screen.getByTitle("Confidence").textContent).toBe("88%");
    expect(screen.getByText("Person")).toBeTruthy();
    expect(screen.getByText("Origin not recorded yet — populates next time its meeting is processed.")).toBeTruthy();
    expect(screen.queryByText("Bob's contact")).toBeNull();
  });

  test("topics show only under All; the relationships card under every filter, its kind in words", async () => {
    entity(ada.id, { id: "t1", canonical_name: "Pricing", kind: "topic" });
    entity(ada.id, { id: "t2", canonical_name: "Renewal", kind: "topic" });
    backend.insertRows("brain_relationships", [{ user_id: ada.id, from_entity_id: "t1", to_entity_id: "t2", kind: "works_at" }]);
    await openList();
    expect(screen.getAllByTestId("entity-card")).toHaveLength(2);
    for (const label of ["People", "Companies", "Products", "Deals", "Projects"]) {
      filter(label);
      expect(screen.getByText("Nothing of this kind yet")).toBeTruthy();
      expect(screen.queryAllByTestId("entity-card")).toHaveLength(0);
      const relationships = screen.getByTestId("knowledge-relationships");
      expect(within(relationships).getByRole("listitem").textContent).toBe("Pricingworks atRenewal");
    }
    filter("All");
    expect(screen.getAllByTestId("entity-card")).toHaveLength(2);
  });

  test("five aliases show the first three; six meetings four buttons, newest first, and +2 more, each opening its meeting", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Acme", kind: "company", aliases: ["A1", "A2", "A3", "A4", "A5"] });
    const days = [3, 1, 6, 2, 5, 4];
    backend.insertRows(
      "meetings",
      days.map((d) => ({ id: `m${d}`, owner_id: ada.id, title: `Day ${d}`, status: "completed", recording_started_at: `2026-03-0${d}T12:00:00Z` })),
    );
    backend.insertRows(
      "brain_entity_mentions",
      days.map((d) => ({ user_id: ada.id, entity_id: "e1", source_type: "meeting", source_id: `m${d}` })),
    );
    const route = await openList();
    expect(screen.getByText("aka A1, A2, A3")).toBeTruthy();
    const sources = within(screen.getByTestId("entity-sources"));
    const buttons = sources.getAllByTitle("Open meeting");
    expect(buttons.map((b) => b.textContent!.split(" · ")[0])).toEqual(["Day 6", "Day 5", "Day 4", "Day 3"]);
    expect(buttons[0]!.textContent).toBe(`Day 6 · ${new Date("2026-03-06T12:00:00Z").toLocaleDateString(undefined, { month: "short", day: "numeric" })}`);
    expect(screen.getByText("+2 more")).toBeTruthy();
    expect(screen.getByText("No facts yet.")).toBeTruthy();
    act(() => buttons[1]!.click());
    expect(route.at()).toBe("/meeting/m5");
  });

  test("a failed load: the error toast, the empty brain's state, no counts", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Jane", kind: "person" });
    backend.injectFault({ path: "/rest/v1/brain_entities", status: 500, body: { message: "down" } });
    await openList();
    expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["Couldn't load the brain"]);
    expect(screen.getByText("Nothing learned yet")).toBeTruthy();
    expect(screen.queryByTestId("knowledge-counts")).toBeNull();
  });
});

describe("KnowledgePage", () => {
  test("starts on You; Your world, You, Your world loads the brain twice", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Jane", kind: "person" });
    renderRoute(<KnowledgePage />, "/knowledge");
    const tab = (name: string) => {
      const trigger = screen.getByRole("tab", { name });
      fireEvent.mouseDown(trigger, { button: 0 });
      fireEvent.focus(trigger);
    };
    expect(screen.getByRole("tab", { name: "You" }).getAttribute("aria-selected")).toBe("true");
    const before = entityReads();
    tab("Your world");
    await screen.findByText("Jane");
    tab("You");
    expect(screen.queryByText("Jane")).toBeNull();
    tab("Your world");
    await screen.findByText("Jane");
    expect(entityReads() - before).toBe(2);
  });
});
