// The user's context screens against the fake backend's profiles row: every
// write goes one at a time from the columns as stored just before it.
import { beforeAll, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { seedReadyUser } from "../../tools/fake-backend";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useToastStore } = await import("../core/toast/store");
const { BusinessContextEditor, ProfileFactSuggestions } = await import("./ContextPages");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada);
const bob = backend.addUser("bob@example.com", PASSWORD);
seedReadyUser(backend, bob, { profile_facts: { secret: "Bob's" } });

const suggestion = (id: string, key: string, value: string) => ({
  id,
  key,
  value,
  source_meeting_id: "m1",
  source_doc_id: null,
  created_at: "2026-12-01T10:00:00.000Z",
});
const stored = () => backend.rows("profiles").find((r) => r.id === ada.id)!;
const setProfile = (patch: Record<string, unknown>) => backend.updateRows("profiles", (r) => r.id === ada.id, patch);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);
const profileWrites = () => backend.requestsTo("/rest/v1/profiles").filter((r) => r.method === "PATCH").length;

beforeAll(async () => {
  await useAuthStore.getState().init();
  expect(await useAuthStore.getState().signIn({ email: ada.email, password: PASSWORD })).toEqual({ ok: true });
});

beforeEach(async () => {
  cleanup();
  backend.clearFaults();
  backend.requests.length = 0;
  useToastStore.setState({ toasts: [] });
  setProfile({ business_context: null, profile_facts: {}, profile_facts_pending: [], profile_facts_dismissed: [] });
  await useAuthStore.getState().refreshProfile();
});

async function reloaded(check: () => boolean) {
  await eventually(() => profileWrites() > 0 && check(), "the write and the reload");
}

describe("the business context", () => {
  test("padded text is stored trimmed and the field then shows it; the characters line counts what the field holds", async () => {
    renderRoute(<BusinessContextEditor />, "/profile-context");
    const field = screen.getByRole("textbox", { name: "Business context" }) as HTMLTextAreaElement;
    const save = screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(field, { target: { value: "  We sell boats. " } });
    expect(screen.getByTestId("context-length").textContent).toBe("17 characters · saved as part of your profile, never shared with other users.");
    fireEvent.click(save);
    await waitFor(() => expect(toasts()).toEqual([["Saved", "Threaded into every AI prompt going forward."]]));
    expect(stored().business_context).toBe("We sell boats.");
    // Saved once the reloaded profile shows: both settle together.
    await waitFor(() => {
      expect(field.value).toBe("We sell boats.");
      expect(save.disabled).toBe(true);
    });
    // Bob's row is his own.
    expect(backend.rows("profiles").find((r) => r.id === bob.id)!.profile_facts).toEqual({ secret: "Bob's" });
  });

  test("spaces only store null; a refused write shows its title with the backend's message", async () => {
    setProfile({ business_context: "Old" });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<BusinessContextEditor />, "/profile-context");
    const field = screen.getByRole("textbox", { name: "Business context" });
    fireEvent.change(field, { target: { value: "   " } });
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", status: 400, body: { message: "column is read-only" }, times: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toEqual([["Couldn't save business context", "column is read-only"]]));
    expect(stored().business_context).toBe("Old");
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await reloaded(() => stored().business_context === null);
  });
});

describe("facts and the dropped list", () => {
  test("removing a fact adds it, with its value, to the dropped list; Allow again on the second of two identical entries removes the second", async () => {
    const twin = { key: "role", value: "CEO", dismissed_at: "2026-12-02T00:00:00.000Z" };
    setProfile({ profile_facts: { role: "Founder", city: "Oslo" }, profile_facts_dismissed: [twin, twin] });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<BusinessContextEditor />, "/profile-context");
    const dropped = () => screen.getByTestId("dropped-suggestions");
    expect(within(dropped()).getByText("2")).toBeTruthy();
    fireEvent.click(within(document.querySelector('[data-fact="role"]') as HTMLElement).getByTitle("Remove (also stops re-suggestion)"));
    await waitFor(() => expect(within(dropped()).getByText("3")).toBeTruthy());
    expect(stored().profile_facts).toEqual({ city: "Oslo" });
    expect((stored().profile_facts_dismissed as { key: string; value: string }[]).map((d) => `${d.key}=${d.value}`)).toEqual([
      "role=CEO",
      "role=CEO",
      "role=Founder",
    ]);

    fireEvent.click(within(dropped()).getByText("Show"));
    fireEvent.click(within(document.querySelector('[data-dropped="1"]') as HTMLElement).getByRole("button", { name: "Allow again" }));
    await waitFor(() => expect(within(dropped()).getByText("2")).toBeTruthy());
    const left = stored().profile_facts_dismissed as { value: string; dismissed_at: string }[];
    expect(left.map((d) => d.value)).toEqual(["CEO", "Founder"]);
    expect(left[0]!.dismissed_at).toBe(twin.dismissed_at);
  });

  test("an edit saves the trimmed value with Enter; a blank value is refused before any write", async () => {
    setProfile({ profile_facts: { role: "Founder" } });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<BusinessContextEditor />, "/profile-context");
    fireEvent.click(screen.getByTitle("Click to edit"));
    const input = screen.getByRole("textbox", { name: "Value of role" });
    fireEvent.change(input, { target: { value: "  " } });
    expect((screen.getByTitle("Save") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(toasts()).toEqual([["Value can't be empty", "Edit it or remove the fact."]]);
    fireEvent.change(input, { target: { value: " CEO " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("textbox", { name: "Value of role" })).toBeNull());
    expect(stored().profile_facts).toEqual({ role: "CEO" });
    expect(profileWrites()).toBe(1);
  });
});

describe("the review of suggestions", () => {
  test("a suggestion the backend queues while the page is open survives a keep; two quick keeps both land", async () => {
    setProfile({ profile_facts: { role: "Engineer" }, profile_facts_pending: [suggestion("s1", "role", "Founder"), suggestion("s2", "city", "Oslo")] });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<ProfileFactSuggestions />, "/profile-context/review");
    expect(screen.getByRole("heading").textContent).toBe("2 suggestions to review");
    expect(screen.getAllByText("Suggested " + new Date("2026-12-01T10:00:00.000Z").toLocaleDateString() + " · from a meeting")).toHaveLength(2);
    // Queued by the backend after the page loaded.
    setProfile({ profile_facts_pending: [...(stored().profile_facts_pending as unknown[]), suggestion("s3", "team", "Sales")] });
    const keep = (id: string) =>
      fireEvent.click(within(document.querySelector(`[data-suggestion="${id}"]`) as HTMLElement).getByRole("button", { name: "Keep" }));
    keep("s1");
    keep("s2");
    await reloaded(() => profileWrites() === 2 && useAuthStore.getState().profile?.profileFactsPending.length === 1);
    expect(stored().profile_facts).toEqual({ role: "Founder", city: "Oslo" });
    expect((stored().profile_facts_pending as { id: string }[]).map((p) => p.id)).toEqual(["s3"]);
    await waitFor(() => expect(screen.getByRole("heading").textContent).toBe("1 suggestion to review"));
  });

  test("dropping after an edit records the suggested value; Dismiss all moves only what was shown", async () => {
    setProfile({ profile_facts_pending: [suggestion("s1", "role", "Founder"), suggestion("s2", "city", "Oslo")] });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<ProfileFactSuggestions />, "/profile-context/review");
    const row = (id: string) => within(document.querySelector(`[data-suggestion="${id}"]`) as HTMLElement);
    fireEvent.click(row("s1").getByRole("button", { name: "Edit" }));
    fireEvent.change(row("s1").getByRole("textbox"), { target: { value: "CTO" } });
    fireEvent.click(row("s1").getByRole("button", { name: "Cancel" }));
    fireEvent.click(row("s1").getByRole("button", { name: "Drop" }));
    await reloaded(() => useAuthStore.getState().profile?.profileFactsPending.length === 1);
    expect((stored().profile_facts_dismissed as { value: string }[]).map((d) => d.value)).toEqual(["Founder"]);

    setProfile({ profile_facts_pending: [...(stored().profile_facts_pending as unknown[]), suggestion("late", "team", "Sales")] });
    fireEvent.click(screen.getByRole("button", { name: "Dismiss all" }));
    await eventually(() => profileWrites() === 2, "the second write");
    await waitFor(() => expect((stored().profile_facts_pending as { id: string }[]).map((p) => p.id)).toEqual(["late"]));
    expect((stored().profile_facts_dismissed as { value: string }[]).map((d) => d.value)).toEqual(["Founder", "Oslo"]);
  });

  test("a refused keep shows its title with the backend's message and keeps the edit open", async () => {
    setProfile({ profile_facts_pending: [suggestion("s1", "role", "Founder")] });
    await useAuthStore.getState().refreshProfile();
    renderRoute(<ProfileFactSuggestions />, "/profile-context/review");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", status: 400, body: { message: "nope" }, times: 1 });
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Enter" });
    await waitFor(() => expect(toasts()).toEqual([["Couldn't keep fact", "nope"]]));
    expect(screen.getByRole("button", { name: "Save & keep" })).toBeTruthy();
    expect(stored().profile_facts_pending).toHaveLength(1);
  });
});
