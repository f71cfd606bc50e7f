// The top-bar search over the stores and the brain, against the fake backend.
import { beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";
import type { Meeting } from "../shared/meetings/meetings-store";
import type { Task } from "../tasks";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useTasksStore } = await import("../tasks");
const { GlobalSearch, SearchHitIcon } = await import("./GlobalSearch");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const meeting = (id: string, title: string | null, status = "completed") => ({ id, title, status }) as Meeting;
const task = (id: string, title: string) => ({ id, title }) as Task;
const entityReads = () => backend.requestsTo("/rest/v1/brain_entities").length;
const field = () => screen.getByRole("searchbox", { name: "Search" });
const rows = () => screen.queryAllByRole("option").map((o) => `${o.getAttribute("data-hit")}:${o.querySelector("span span")!.textContent}`);
const entity = (userId: string, row: Record<string, unknown>) =>
  backend.insertRows("brain_entities", [{ user_id: userId, mention_count: 1, kind: "person", ...row }]);

beforeEach(() => {
  cleanup();
  for (const table of ["brain_entities", "brain_facts"]) backend.deleteRows(table, () => true);
  backend.clearFaults();
  backend.requests.length = 0;
  useMeetingsStore.setState({ meetings: [meeting("m0", "Standing call")] });
  useTasksStore.setState({ tasks: [task("t0", "Water plants")] });
});

// Shown at every address, as in the top bar.
function search(): ReturnType<typeof renderRoute> {
  return renderRoute(<GlobalSearch />, "/", "*");
}
async function focusAndType(text: string) {
  fireEvent.focus(field());
  fireEvent.change(field(), { target: { value: text } });
  await eventually(() => screen.queryByText("Searching…") === null, "the brain load");
}

describe("GlobalSearch", () => {
  test("a query of blanks shows no drop-down and Enter does nothing", async () => {
    const route = search();
    await focusAndType("   ");
    expect(screen.queryByRole("listbox")).toBeNull();
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(route.at()).toBe("/");
  });

  test("an entity found by its alias in any case; another user's entity never", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Globex", kind: "company", aliases: ["Acme Inc"] });
    entity(bob.id, { id: "b1", canonical_name: "Acme Bob", kind: "company" });
    search();
    await focusAndType("ACME");
    expect(rows()).toEqual(["entity:Globex"]);
    expect(screen.getByRole("option").textContent).toBe("GlobexCompanycompany");
  });

  test("five of each type at most, in the stores' order; a meeting without a title matches nothing", async () => {
    useMeetingsStore.setState({ meetings: [meeting("x", null), ...[1, 2, 3, 4, 5, 6].map((n) => meeting(`m${n}`, `Plan ${n}`))] });
    useTasksStore.setState({ tasks: [1, 2, 3, 4, 5, 6].map((n) => task(`t${n}`, `plan task ${n}`)) });
    for (let n = 1; n <= 6; n++) entity(ada.id, { id: `e${n}`, canonical_name: `Planner ${n}`, mention_count: 10 - n });
    search();
    await focusAndType("plan");
    await waitFor(() => expect(rows()).toHaveLength(15), { timeout: 4000 });
    expect(rows()).toEqual([
      ...[1, 2, 3, 4, 5].map((n) => `meeting:Plan ${n}`),
      ...[1, 2, 3, 4, 5].map((n) => `task:plan task ${n}`),
      ...[1, 2, 3, 4, 5].map((n) => `entity:Planner ${n}`),
    ]);
  });

  test.each<[string, Meeting[], string]>([
    ["with all three types Enter opens the first meeting", [meeting("m/1", "Acme sync")], "/meeting/m%2F1"],
    ["with only task and entity hits Enter opens the task list at the task", [], "/tasks?highlight=t1"],
  ])("%s", async (_, meetings, path) => {
    useMeetingsStore.setState({ meetings: [meeting("other", "Unrelated"), ...meetings] });
    useTasksStore.setState({ tasks: [task("t1", "Send Acme the deck")] });
    entity(ada.id, { id: "e1", canonical_name: "Acme", kind: "company" });
    const route = search();
    await focusAndType("acme");
    await waitFor(() => expect(rows()).toContain("entity:Acme"), { timeout: 4000 });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(route.at()).toBe(path);
    expect((field() as HTMLInputElement).value).toBe("");
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("a grouped entity is found once and opens its survivor's page", async () => {
    entity(ada.id, { id: "a1", canonical_name: "ACME corp", kind: "company" });
    entity(ada.id, { id: "a2", canonical_name: "Acme Corp", kind: "company" });
    backend.insertRows("brain_facts", [{ user_id: ada.id, subject_entity_id: "a2", predicate: "is", claim: "A customer", confidence: 0.9 }]);
    const route = search();
    await focusAndType("acme");
    expect(rows()).toEqual(["entity:Acme Corp"]);
    fireEvent.click(screen.getByRole("option"));
    expect(route.at()).toBe("/entity/a2");
  });

  test("a focus while the brain loads starts no second load; Searching… only while nothing matches", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Jane Doe" });
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/brain_entities", until: new Promise<void>((r) => (release = r)), times: 1 });
    search();
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: "jane" } });
    await eventually(() => entityReads() === 1, "the load");
    fireEvent.blur(field());
    fireEvent.focus(field());
    expect(screen.getByText("Searching…")).toBeTruthy();
    fireEvent.change(field(), { target: { value: "stand" } });
    expect(rows()).toEqual(["meeting:Standing call"]);
    fireEvent.change(field(), { target: { value: "jane" } });
    release();
    await screen.findByRole("option");
    expect(rows()).toEqual(["entity:Jane Doe"]);
    expect(entityReads()).toBe(1);
  });

  test("after a failed load: the no-match text, and no later focus loads again", async () => {
    entity(ada.id, { id: "e1", canonical_name: "Jane Doe" });
    backend.injectFault({ path: "/rest/v1/brain_entities", status: 500, body: { message: "down" } });
    search();
    await focusAndType("  Jane ");
    expect(screen.getByRole("listbox").textContent).toBe("No matches for “Jane”.");
    fireEvent.blur(field());
    fireEvent.focus(field());
    expect(entityReads()).toBe(1);
  });

  test("Escape closes and leaves the field; a focus reopens; a press outside closes", async () => {
    render(
      <div>
        <button type="button">outside</button>
      </div>,
    );
    search();
    await focusAndType("stand");
    field().focus();
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(document.activeElement).not.toBe(field());
    fireEvent.focus(field());
    expect(screen.getByRole("listbox")).toBeTruthy();
    fireEvent.mouseDown(screen.getByRole("button", { name: "outside" }));
    expect(screen.queryByRole("listbox")).toBeNull();
  });

  test("a focus with empty stores starts the meetings' and the tasks' loads", async () => {
    useMeetingsStore.setState({ meetings: [] });
    useTasksStore.setState({ tasks: [] });
    useAuthStore.setState({ user: (await supabase.auth.getUser()).data.user });
    backend.insertRows("meetings", [{ id: "m1", owner_id: ada.id, title: "Kick-off", status: "completed" }]);
    search();
    fireEvent.focus(field());
    await eventually(() => backend.requestsTo("/rest/v1/meetings").length > 0 && backend.requestsTo("/rest/v1/tasks").length > 0, "both loads");
    fireEvent.change(field(), { target: { value: "kick" } });
    await screen.findByRole("option");
    expect(rows()).toEqual(["meeting:Kick-off"]);
    act(() => useAuthStore.setState({ user: null }));
  });
});

describe("SearchHitIcon", () => {
  test.each([
    [{ type: "meeting", id: "1", label: "" }, "lucide-calendar"],
    [{ type: "task", id: "1", label: "" }, "lucide-square-check-big"],
    [{ type: "entity", id: "1", label: "", kind: "company" }, "lucide-building-2"],
    [{ type: "entity", id: "1", label: "", kind: "deal" }, "lucide-file-text"],
    [{ type: "entity", id: "1", label: "", kind: "topic" }, "lucide-user"],
  ] as const)("%o", (hit, icon) => {
    const { container } = render(<SearchHitIcon hit={hit} />);
    expect(container.querySelector("svg")!.getAttribute("class")).toContain(icon);
  });
});
