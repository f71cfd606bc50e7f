// The workspace settings page against the fake backend: what each role sees,
// the owner's policies and what they change, and the members' digest policies.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, screen, waitFor, within, configure } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { PASSWORD, personWithProfile, signInFollowed } from "../testing/workspace-people";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useMeetingsStore } = await import("../shared/meetings/meetings-store");
const { useToastStore } = await import("../core/toast/store");
const { WorkspaceSettingsPage } = await import("./SettingsPage");
const { WorkspacePeoplePage } = await import("./PeoplePage");
const { digestTableNotDeployed } = await import("../../tools/fake-backend/tables/workspaces");

const person = (email: string, full_name: string) => personWithProfile(backend, email, full_name);
const olive = person("olive@example.com", "Olive Owner");
const adam = person("adam@example.com", "Adam Admin");
const mia = person("mia@example.com", "Mia Member");
const max = person("max@example.com", "Max Member");

let team = "";
function seed(fields: Record<string, unknown> = {}) {
  for (const table of ["workspaces", "workspace_members", "workspace_invites", "workspace_digest_policy", "meetings"]) backend.tables.set(table, []);
  team = backend.insertRows("workspaces", [{ name: "Crew", owner_id: olive.id, created_at: "2026-01-01T00:00:00.000Z", ...fields }])[0]!.id as string;
  // The column as a backend that never set it answers it.
  if (!("default_meeting_visibility" in fields)) backend.updateRows("workspaces", (w) => w.id === team, { default_meeting_visibility: null });
  backend.insertRows("workspace_members", [
    { workspace_id: team, user_id: olive.id, role: "owner" },
    { workspace_id: team, user_id: adam.id, role: "admin" },
    { workspace_id: team, user_id: mia.id, role: "member" },
    { workspace_id: team, user_id: max.id, role: "member" },
  ]);
}

const as = signInFollowed;

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const policyRow = (name: string) => within(screen.getByRole("list", { name: "Member digest policies" })).getByRole("listitem", { name });
const stored = (userId: string) => backend.rows("workspace_digest_policy").find((p) => p.member_user_id === userId);

async function show() {
  renderRoute(<WorkspaceSettingsPage />, "/workspace/settings");
  await screen.findByRole("heading", { name: "Workspace settings" });
}
async function showPolicies() {
  await show();
  await screen.findByRole("list", { name: "Member digest policies" });
}

beforeAll(async () => {
  await supabase.auth.signInWithPassword({ email: olive.email, password: PASSWORD });
  await useAuthStore.getState().init();
});
beforeEach(() => {
  seed();
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
});
afterEach(() => cleanup());

describe("what each role sees", () => {
  test.each<[string, { id: string; email: string }, { policy: boolean; digest: boolean; note: boolean }]>([
    ["owner: both cards", olive, { policy: true, digest: true, note: false }],
    ["admin: only the digest policy", adam, { policy: false, digest: true, note: false }],
    ["member: only the note", mia, { policy: false, digest: false, note: true }],
  ])("%s", async (_, viewer, sees) => {
    await as(viewer);
    await show();
    expect(screen.getByText("Defaults, automations, and digest rules for Crew.")).toBeTruthy();
    expect(!!screen.queryByText("Workspace policy")).toBe(sees.policy);
    expect(!!screen.queryByText("Digest policy")).toBe(sees.digest);
    expect(!!screen.queryByRole("note")).toBe(sees.note);
    if (sees.digest) await screen.findByRole("list", { name: "Member digest policies" });
  });
});

describe("workspace policy", () => {
  test("an unset default reads Private; switching to Workspace toasts, reloads the store and the next meeting takes it", async () => {
    await as(olive);
    await show();
    const select = screen.getByRole("combobox", { name: "Default visibility for new meetings" }) as HTMLSelectElement;
    expect(select.value).toBe("private");
    fireEvent.change(select, { target: { value: "workspace" } });
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Default visibility updated", "New meetings will be shared with the workspace."]));
    await waitFor(() => expect(useWorkspaceStore.getState().active()?.default_meeting_visibility).toBe("workspace"));
    expect(backend.rows("workspaces").find((w) => w.id === team)?.default_meeting_visibility).toBe("workspace");
    await screen.findByRole("combobox", { name: "Default visibility for new meetings" });
    expect((screen.getByRole("combobox", { name: "Default visibility for new meetings" }) as HTMLSelectElement).value).toBe("workspace");

    const meeting = await useMeetingsStore.getState().createMeeting({ title: "Next one" });
    expect(backend.rows("meetings").find((m) => m.id === meeting.id)).toMatchObject({ workspace_id: team, visibility: "workspace" });
  });

  test("with member invites on, a member gets the form without role or cover and sends an invitation", async () => {
    await as(olive);
    await show();
    fireEvent.click(screen.getByRole("switch", { name: "Let members invite teammates" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Members can invite", "Any member can now invite teammates."]));
    cleanup();

    await as(mia);
    renderRoute(<WorkspacePeoplePage />, "/workspace/people");
    const field = await screen.findByRole("textbox", { name: "Email addresses" });
    expect(screen.queryByRole("combobox", { name: "Role" })).toBeNull();
    expect(screen.queryByRole("checkbox", { name: "Cover their usage" })).toBeNull();
    fireEvent.change(field, { target: { value: "friend@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Send invite" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "1 invite sent", "They'll get an email to join."]));
    expect(backend.rows("workspace_invites")).toEqual([
      expect.objectContaining({ workspace_id: team, email: "friend@example.com", role: "member", billed_by_user_id: null }),
    ]);
  });

  test("a refused policy change toasts and changes nothing", async () => {
    await as(olive);
    await show();
    backend.injectFault({ method: "PATCH", path: "/rest/v1/workspaces", status: 403, body: { code: "42501", message: "not allowed" }, times: 1 });
    fireEvent.click(screen.getByRole("switch", { name: "Let members invite teammates" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't update", "not allowed"]));
    expect(screen.getByRole("switch", { name: "Let members invite teammates" }).getAttribute("aria-checked")).toBe("false");
    expect(backend.rows("workspaces").find((w) => w.id === team)?.allow_member_invites).toBe(false);
  });
});

describe("digest policies", () => {
  test("a policy of 2 categories and 1 source in a roster of 4 reads 2/5 and 1/3; members without one read private", async () => {
    backend.insertRows("workspace_digest_policy", [
      { workspace_id: team, member_user_id: mia.id, allowed_categories: ["risk", "anomaly"], allowed_source_user_ids: [olive.id], set_by: olive.id },
    ]);
    await as(adam);
    await showPolicies();
    expect(within(policyRow("Mia Member")).getByText("2/5 categories · 1/3 sources")).toBeTruthy();
    expect(within(policyRow("Mia Member")).getByRole("button", { name: "Edit" })).toBeTruthy();
    expect(within(policyRow("Max Member")).getByText("Private — receives nothing")).toBeTruthy();
    expect(within(policyRow("Max Member")).getByRole("button", { name: "Set up" })).toBeTruthy();
    // Owners and admins get no row.
    expect(within(screen.getByRole("list", { name: "Member digest policies" })).getAllByRole("listitem")).toHaveLength(2);
  });

  test("the editor: one open at a time; sources leave the member out and mark roles; saving empty lists differs from Make private", async () => {
    await as(olive);
    await showPolicies();
    fireEvent.click(within(policyRow("Mia Member")).getByRole("button", { name: "Set up" }));
    const editor = () => within(screen.getByLabelText("Digest policy of Mia Member"));
    expect(
      editor()
        .getAllByRole("button", { pressed: false })
        .map((b) => b.textContent),
    ).toEqual(["Risks", "Opportunities", "Follow-ups", "Anomalies", "Relationship changes", "OOOlive OwnerOwner", "AAAdam AdminAdmin", "MMMax Member"]);
    expect((editor().getByRole("button", { name: "Make private" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(policyRow("Max Member")).getByRole("button", { name: "Set up" }));
    expect(screen.queryByLabelText("Digest policy of Mia Member")).toBeNull();
    fireEvent.click(within(policyRow("Max Member")).getByRole("button", { name: "Close" }));
    expect(screen.queryByLabelText("Digest policy of Max Member")).toBeNull();

    // Empty choices are stored as a policy of two empty lists.
    fireEvent.click(within(policyRow("Mia Member")).getByRole("button", { name: "Set up" }));
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Saved", "Updated Mia Member's digest policy."]));
    expect(stored(mia.id)).toMatchObject({ allowed_categories: [], allowed_source_user_ids: [], set_by: olive.id });
    await waitFor(() => expect(within(policyRow("Mia Member")).getByText("0/5 categories · 0/3 sources")).toBeTruthy());
    expect(screen.queryByLabelText("Digest policy of Mia Member")).toBeNull();

    // "all", "everyone", then one category off: stored in the order chosen.
    fireEvent.click(within(policyRow("Mia Member")).getByRole("button", { name: "Edit" }));
    fireEvent.click(editor().getByRole("button", { name: "all" }));
    fireEvent.click(editor().getByRole("button", { name: "Risks" }));
    fireEvent.click(editor().getByRole("button", { name: "Risks" }));
    fireEvent.click(editor().getByRole("button", { name: "everyone" }));
    fireEvent.click(editor().getByRole("button", { name: "Save" }));
    await waitFor(() => expect(stored(mia.id)?.allowed_categories).toEqual(["opportunity", "follow_up", "anomaly", "relationship_change", "risk"]));
    expect(stored(mia.id)?.allowed_source_user_ids).toEqual([olive.id, adam.id, max.id]);

    await waitFor(() => expect(within(policyRow("Mia Member")).getByRole("button", { name: "Edit" })).toBeTruthy());
    fireEvent.click(within(policyRow("Mia Member")).getByRole("button", { name: "Edit" }));
    fireEvent.click(editor().getByRole("button", { name: "Make private" }));
    await waitFor(() => expect(toasts()).toContainEqual(["success", "Now private", "Mia Member won't receive digests."]));
    expect(stored(mia.id)).toBeUndefined();
    await waitFor(() => expect(within(policyRow("Mia Member")).getByText("Private — receives nothing")).toBeTruthy());
  });

  test("a roster of only owners and admins says so", async () => {
    backend.tables.set(
      "workspace_members",
      backend.rows("workspace_members").filter((m) => m.role !== "member"),
    );
    await as(olive);
    await show();
    await screen.findByText(/No member-tier teammates yet\. Invite teammates and assign them the/);
  });

  test("a save the backend refuses keeps the editor open with the choices; nothing stored", async () => {
    await as(adam);
    await showPolicies();
    fireEvent.click(within(policyRow("Max Member")).getByRole("button", { name: "Set up" }));
    const editor = within(screen.getByLabelText("Digest policy of Max Member"));
    fireEvent.click(editor.getByRole("button", { name: "Risks" }));
    // Adam is no longer an admin when he saves.
    backend.updateRows("workspace_members", (m) => m.workspace_id === team && m.user_id === adam.id, { role: "member" });
    fireEvent.click(editor.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(toasts()).toContainEqual(["error", "Couldn't save", 'new row violates row-level security policy for table "workspace_digest_policy"']),
    );
    expect(editor.getByRole("button", { name: "Risks" }).getAttribute("aria-pressed")).toBe("true");
    expect(backend.rows("workspace_digest_policy")).toEqual([]);
  });

  test("with the table not deployed every member reads private and a save fails with the not-deployed message", async () => {
    backend.insertRows("workspace_digest_policy", [
      { workspace_id: team, member_user_id: mia.id, allowed_categories: ["risk"], allowed_source_user_ids: [], set_by: olive.id },
    ]);
    backend.injectFault(digestTableNotDeployed("workspace_digest_policy"));
    await as(olive);
    await showPolicies();
    for (const name of ["Mia Member", "Max Member"]) expect(within(policyRow(name)).getByText("Private — receives nothing")).toBeTruthy();
    fireEvent.click(within(policyRow("Mia Member")).getByRole("button", { name: "Set up" }));
    const editor = within(screen.getByLabelText("Digest policy of Mia Member"));
    expect((editor.getByRole("button", { name: "Make private" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(editor.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContainEqual(["error", "Couldn't save", "Digest preferences aren't deployed yet (D-P1 migration pending)."]));
  });
});
