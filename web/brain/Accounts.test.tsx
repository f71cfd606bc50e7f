// The accounts tab and the account panel against the fake backend: the list
// and its selection, open questions, notes, delete, durable facts and what
// the brain knows of the account.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
// Pages that load the whole brain from the fake: room for a loaded machine, never a hang.
configure({ asyncUtilTimeout: 5_000 });
vi.setConfig({ testTimeout: 20_000 });
const { supabase } = await import("../core/backend/client");
const { useToastStore } = await import("../core/toast/store");
const { useAccountsStore } = await import("./accounts-store");
const { AccountsTab } = await import("./RelationshipsPage");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const seed = (name: string, row: Record<string, unknown> = {}) => backend.insertRows("accounts", [{ owner_id: ada.id, name, ...row }])[0]!;
const show = () => renderRoute(<AccountsTab />, "/relationships?tab=accounts", "/relationships");
const panel = () => screen.getByTestId("account-panel");
const accountButton = (name: string) => within(screen.getByTestId("tracked-accounts")).getByRole("button", { name: new RegExp(`^${name}`) });

beforeEach(() => {
  for (const table of ["accounts", "brain_entities", "brain_facts", "brain_relationships"]) backend.tables.set(table, []);
  backend.clearFaults();
  useToastStore.setState({ toasts: [] });
  useAccountsStore.getState().clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the accounts tab", () => {
  test("no accounts: the hint; an account made elsewhere shows at the next visit, the first selected", async () => {
    show();
    expect(await screen.findByText(/Want to track a customer account/)).toBeTruthy();
    expect(await screen.findByText("No companies yet")).toBeTruthy();
    cleanup();

    seed("Older", { updated_at: "2026-01-01T00:00:00Z" });
    seed("Newest", { updated_at: "2026-02-01T00:00:00Z" });
    show();
    await waitFor(() => expect(accountButton("Newest").getAttribute("aria-current")).toBe("true"));
    expect(within(panel()).getByRole("heading", { name: "Newest" })).toBeTruthy();
    fireEvent.click(accountButton("Older"));
    expect(within(panel()).getByRole("heading", { name: "Older" })).toBeTruthy();
  });

  test("two open questions, one resolved: badge 1; Mark resolved closes it and clears the badge", async () => {
    const acme = seed("Acme", {
      open_questions: [
        { id: "q1", question: "Who signs?", resolved_at: "2026-01-01T00:00:00Z" },
        { id: "q2", question: "What budget?", resolved_at: "" },
      ],
    });
    show();
    await waitFor(() => expect(accountButton("Acme").textContent).toBe("Acme1"));
    expect(screen.getAllByTestId("open-question").map((q) => q.textContent)).toEqual(["What budget?Mark resolved"]);
    fireEvent.click(within(panel()).getByRole("button", { name: "Mark resolved" }));
    await waitFor(() => expect(screen.getByText(/No open questions\./)).toBeTruthy());
    expect(accountButton("Acme").textContent).toBe("Acme");
    const stored = backend.rows("accounts").find((a) => a.id === acme.id)!.open_questions as { id: string; resolved_at: string }[];
    expect(stored[1]!.resolved_at).not.toBe("");
    expect(toasts()).toEqual([]);
  });

  test('notes: "Notes saved"; a failed save leaves "Save notes" enabled and toasts nothing', async () => {
    seed("Acme", { notes: "Prefers email" });
    show();
    const field = await screen.findByPlaceholderText("Notes the AI should treat as ground truth for this account…");
    expect((field as HTMLTextAreaElement).value).toBe("Prefers email");
    const save = within(panel()).getByRole("button", { name: "Save notes" });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.change(field, { target: { value: "Prefers calls" } });
    fireEvent.click(save);
    await waitFor(() => expect(toasts()).toEqual([["success", "Notes saved", null]]));
    expect(backend.rows("accounts")[0]!.notes).toBe("Prefers calls");
    expect(save).toHaveProperty("disabled", true);

    backend.injectFault({ method: "PATCH", path: "/rest/v1/accounts", status: 500, body: { message: "down" }, times: 1 });
    fireEvent.change(field, { target: { value: "Unsaved" } });
    fireEvent.click(save);
    await waitFor(() => expect(useAccountsStore.getState().lastError).toBe("down"));
    expect(save).toHaveProperty("disabled", false);
    expect((field as HTMLTextAreaElement).value).toBe("Unsaved");
    expect(toasts()).toHaveLength(1);
  });

  test("delete asks first: Cancel deletes nothing, OK deletes and says so", async () => {
    seed("Acme");
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    show();
    const remove = await within(await screen.findByTestId("account-panel")).findByRole("button", { name: "Delete account" });
    fireEvent.click(remove);
    expect(confirm).toHaveBeenCalledWith("Delete Acme? Linked meetings and documents will be untagged.");
    expect(backend.rows("accounts")).toHaveLength(1);
    confirm.mockReturnValue(true);
    fireEvent.click(remove);
    await waitFor(() => expect(toasts()).toEqual([["success", "Account deleted", null]]));
    expect(backend.rows("accounts")).toHaveLength(0);
    expect(screen.getByText(/Want to track a customer account/)).toBeTruthy();
  });

  test("durable facts: texts as they are, other values as JSON text; none says so", async () => {
    seed("Acme", { durable_facts: { renewal: "March", seats: 40, regions: ["EU", "US"] }, updated_at: "2026-02-01T00:00:00Z" });
    seed("Bare", { updated_at: "2026-01-01T00:00:00Z" });
    show();
    const facts = await within(await screen.findByTestId("account-panel")).findByText("renewal");
    const list = facts.closest("dl")!;
    expect([...list.querySelectorAll("dd")].map((d) => d.textContent)).toEqual(["March", "40", '["EU","US"]']);
    fireEvent.click(accountButton("Bare"));
    expect(within(panel()).getByText(/Nothing extracted yet\. Run a meeting/)).toBeTruthy();
  });
});

describe("what the brain knows of an account", () => {
  test("two facts of one name and kind are one group, linked to the first fact's entity; relationships follow", async () => {
    const acme = seed("Acme");
    backend.insertRows("brain_entities", [
      { id: "e1", user_id: ada.id, canonical_name: "Jane Doe", kind: "person" },
      { id: "e2", user_id: ada.id, canonical_name: "Jane Doe", kind: "person" },
      { id: "e3", user_id: ada.id, canonical_name: "Acme", kind: "company" },
    ]);
    backend.insertRows("brain_facts", [
      { user_id: ada.id, id: "f1", subject_entity_id: "e2", claim: "Leads procurement", confidence: 0.92, account_id: acme.id },
      { user_id: ada.id, id: "f2", subject_entity_id: "e3", claim: "Renews in March", confidence: 0.8, account_id: acme.id },
      { user_id: ada.id, id: "f3", subject_entity_id: "e1", claim: "Prefers email", confidence: 0.5, account_id: acme.id },
    ]);
    backend.insertRows("brain_relationships", [{ user_id: ada.id, from_entity_id: "e1", to_entity_id: "e3", kind: "works_at", account_id: acme.id }]);
    const view = show();
    const groups = await screen.findAllByTestId("account-fact-group");
    expect(groups.map((g) => g.textContent)).toEqual(["Jane DoePersonLeads procurement92%Prefers email50%", "AcmeCompanyRenews in March80%"]);
    expect(within(groups[0]!).getByTitle("Open Jane Doe")).toBeTruthy();
    expect(screen.getByTestId("account-relationship").textContent).toBe("Jane Doeworks atAcme");
    fireEvent.click(within(groups[0]!).getByRole("button", { name: "Jane Doe" }));
    expect(view.at()).toBe("/entity/e2");
  });

  test("relationships without facts, or a failed load, show only the empty text", async () => {
    const acme = seed("Acme");
    backend.insertRows("brain_entities", [
      { id: "e1", user_id: ada.id, canonical_name: "Jane Doe", kind: "person" },
      { id: "e3", user_id: ada.id, canonical_name: "Acme", kind: "company" },
    ]);
    backend.insertRows("brain_relationships", [{ user_id: ada.id, from_entity_id: "e1", to_entity_id: "e3", kind: "works_at", account_id: acme.id }]);
    show();
    expect(await screen.findByText(/^Nothing yet\. As you record meetings tagged to this account/)).toBeTruthy();
    expect(screen.queryByTestId("account-relationship")).toBeNull();
    cleanup();

    backend.injectFault({ method: "GET", path: "/rest/v1/brain_facts", status: 500, body: { message: "down" }, times: 1 });
    show();
    expect(await screen.findByText(/^Nothing yet\./)).toBeTruthy();
  });
});
