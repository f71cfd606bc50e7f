// The settings' digest section against the fake backend: what each role is
// shown, muting, the switch, a refused save, and tables not deployed.
import { afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within, configure } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import { PASSWORD, personWithProfile, signInFollowed } from "../testing/workspace-people";

const { backend } = await installFakeBackend();

// Room for a loaded machine: the waits end as soon as their check holds.
configure({ asyncUtilTimeout: 10_000 });
const { supabase } = await import("../core/backend/client");
const { useAuthStore } = await import("../core/auth/store");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useToastStore } = await import("../core/toast/store");
const { DigestPrefsSection } = await import("./DigestPrefsSection");
const { digestTableNotDeployed } = await import("../../tools/fake-backend/tables/workspaces");

const person = (email: string, full_name: string) => personWithProfile(backend, email, full_name);
const olive = person("olive@example.com", "Olive Owner");
const mia = person("mia@example.com", "Mia Member");
const max = person("max@example.com", "Max Member");
const loner = person("loner@example.com", "Lou Loner");
const nobody = person("nobody@example.com", "No Body");

let team = "";
let solo = "";
function seed() {
  for (const table of ["workspaces", "workspace_members", "workspace_digest_policy", "user_digest_prefs"]) backend.tables.set(table, []);
  [team, solo] = backend
    .insertRows("workspaces", [
      { name: "Crew", owner_id: olive.id, created_at: "2026-01-01T00:00:00.000Z" },
      { name: "Solo", owner_id: loner.id, created_at: "2026-01-01T00:00:00.000Z" },
    ])
    .map((w) => w.id as string) as [string, string];
  backend.insertRows("workspace_members", [
    { workspace_id: team, user_id: olive.id, role: "owner" },
    { workspace_id: team, user_id: mia.id, role: "member" },
    { workspace_id: team, user_id: max.id, role: "member" },
    { workspace_id: solo, user_id: loner.id, role: "owner" },
  ]);
}

const as = signInFollowed;
async function show() {
  const view = render(<DigestPrefsSection />);
  await waitFor(() => expect(screen.queryByRole("status", { name: "Loading digest preferences" })).toBeNull());
  return view;
}

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? null]);
const digestSwitch = () => screen.getByRole("switch", { name: "In-app digest" });
const chip = (name: string) => screen.getByRole("button", { name: new RegExp(name) });
const prefsRow = (userId: string) => backend.rows("user_digest_prefs").find((r) => r.user_id === userId && r.workspace_id === team);
const policy = (memberId: string, categories: string[], sources: string[]) =>
  backend.insertRows("workspace_digest_policy", [
    { workspace_id: team, member_user_id: memberId, allowed_categories: categories, allowed_source_user_ids: sources, set_by: olive.id },
  ]);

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

describe("what the section shows", () => {
  test("a user in no workspace: nothing at all", async () => {
    await as(nobody);
    const { container } = await show();
    expect(container.innerHTML).toBe("");
  });

  test("an owner alone: the badge, five categories, no sources block", async () => {
    await as(loner);
    await show();
    expect(screen.getByText("You see everything")).toBeTruthy();
    expect(screen.getByText("As an owner/admin you receive every category from every member by default. Mute anything you don't want.")).toBeTruthy();
    expect(
      within(screen.getByLabelText("Categories"))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Risks", "Opportunities", "Follow-ups", "Anomalies", "Relationship changes"]);
    expect(screen.getByText("Categories you receive (5 on)")).toBeTruthy();
    expect(screen.queryByLabelText("Sources")).toBeNull();
  });

  test("a member without a policy: the switch on but disabled, the hint, nothing listed", async () => {
    await as(mia);
    await show();
    expect(screen.getByText("You're private by default — your workspace owner hasn't enabled digest updates for you yet.")).toBeTruthy();
    expect(digestSwitch().getAttribute("aria-checked")).toBe("true");
    expect((digestSwitch() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Ask your workspace owner to give you access to digest categories.")).toBeTruthy();
    expect(screen.queryByLabelText("Categories")).toBeNull();
    expect(screen.queryByLabelText("Sources")).toBeNull();
  });

  test("a failed load toasts and still shows what was loaded", async () => {
    await as(loner);
    backend.injectFault({ path: "/rest/v1/rpc/workspace_roster", status: 500, body: { message: "roster down" }, times: 1 });
    await show();
    expect(toasts()).toEqual([["error", "Couldn't load digest prefs", "roster down"]]);
    expect(screen.getByText("Categories you receive (5 on)")).toBeTruthy();
  });

  test("the active workspace is used when the user belongs to it, else the first listed", async () => {
    backend.insertRows("workspace_members", [{ workspace_id: solo, user_id: mia.id, role: "admin" }]);
    await as(mia);
    useWorkspaceStore.getState().setActive(solo);
    await show();
    expect(screen.getByText("You see everything")).toBeTruthy();
    cleanup();
    useWorkspaceStore.getState().setActive(team);
    await show();
    expect(screen.queryByText("You see everything")).toBeNull();
  });
});

describe("changing the choices", () => {
  test("a member mutes within the policy; the whole row is saved, hidden mutes included; the count follows", async () => {
    policy(mia.id, ["risk", "follow_up"], [olive.id, "gone-user"]);
    backend.insertRows("user_digest_prefs", [
      { user_id: mia.id, workspace_id: team, digest_enabled: true, muted_categories: ["anomaly"], muted_source_user_ids: [] },
    ]);
    await as(mia);
    await show();
    expect(screen.getByText("What your workspace owner has allowed you to receive. Mute anything you'd rather not see.")).toBeTruthy();
    // The old mute of a category no longer allowed doesn't count.
    expect(screen.getByText("Categories you receive (2 on)")).toBeTruthy();
    expect(
      within(screen.getByLabelText("Sources"))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["OOOlive Owner"]);
    expect(screen.getByText("Sources you hear about (1 on)")).toBeTruthy();

    fireEvent.click(chip("Risks"));
    await waitFor(() => expect(prefsRow(mia.id)?.muted_categories).toEqual(["anomaly", "risk"]));
    expect(screen.getByText("Categories you receive (1 on)")).toBeTruthy();
    expect(chip("Risks").getAttribute("title")).toBe("Muted — click to unmute");
    expect(chip("Follow-ups").getAttribute("title")).toBe("Click to mute");
    await waitFor(() => expect((chip("Olive Owner") as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(chip("Olive Owner"));
    await waitFor(() =>
      expect(prefsRow(mia.id)).toMatchObject({ digest_enabled: true, muted_categories: ["anomaly", "risk"], muted_source_user_ids: [olive.id] }),
    );
    expect(screen.getByText("Sources you hear about (0 on)")).toBeTruthy();
  });

  test("switching off hides both blocks and keeps the mutes; on again shows them", async () => {
    await as(olive);
    await show();
    fireEvent.click(chip("Max Member"));
    await waitFor(() => expect(prefsRow(olive.id)?.muted_source_user_ids).toEqual([max.id]));
    await waitFor(() => expect((digestSwitch() as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(digestSwitch());
    await waitFor(() => expect(prefsRow(olive.id)).toMatchObject({ digest_enabled: false, muted_source_user_ids: [max.id] }));
    expect(screen.queryByLabelText("Categories")).toBeNull();
    expect(screen.queryByLabelText("Sources")).toBeNull();
    await waitFor(() => expect((digestSwitch() as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(digestSwitch());
    await waitFor(() => expect(prefsRow(olive.id)?.digest_enabled).toBe(true));
    expect(chip("Max Member").getAttribute("title")).toBe("Muted — click to unmute");
  });

  test("a refused save goes back to what is stored, with Couldn't save", async () => {
    await as(olive);
    await show();
    backend.injectFault({ method: "POST", path: "/rest/v1/user_digest_prefs", status: 500, body: { code: "XX000", message: "write failed" }, times: 1 });
    fireEvent.click(chip("Risks"));
    await waitFor(() => expect(toasts()).toEqual([["error", "Couldn't save", "write failed"]]));
    expect(chip("Risks").getAttribute("title")).toBe("Click to mute");
    expect(screen.getByText("Categories you receive (5 on)")).toBeTruthy();
    expect(prefsRow(olive.id)).toBeUndefined();
  });

  test("tables not deployed: it loads as if nothing were stored; the first change shows the notice, no toast", async () => {
    for (const table of ["workspace_digest_policy", "user_digest_prefs"] as const) backend.injectFault(digestTableNotDeployed(table));
    await as(olive);
    await show();
    expect(screen.queryByRole("note")).toBeNull();
    fireEvent.click(chip("Risks"));
    await screen.findByRole("note");
    expect(screen.getByRole("note").textContent).toBe(
      "The digest preference tables aren't deployed yet (ADR 0005 D-P1 migration pending). Your selections will save once the migration is applied.",
    );
    expect((digestSwitch() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByLabelText("Categories")).toBeNull();
    expect(toasts()).toEqual([]);
  });
});
