// The team switcher's three shapes and its create dialog.
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeBackend } from "../testing/fake-backend";
import type { WorkspaceSummary } from "../shared/workspaces/data";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useToastStore } = await import("../core/toast/store");
const { TeamSwitcher } = await import("./TeamSwitcher");

const PASSWORD = "long enough";
const team = (id: string, name: string, my_role: WorkspaceSummary["my_role"] = "member"): WorkspaceSummary => ({ id, name, owner_id: "o", my_role });
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description]);

beforeEach(() => {
  useWorkspaceStore.getState().reset();
  useToastStore.setState({ toasts: [] });
  backend.clearFaults();
});
afterEach(async () => {
  cleanup();
  await supabase.auth.signOut();
});

describe("TeamSwitcher", () => {
  test.each<[string, WorkspaceSummary[], WorkspaceSummary | null, string]>([
    ["one team while the personal workspace is active: that team's name", [team("t1", "Sales")], null, "Sales"],
    ["one team with an empty name", [team("t1", "")], null, "Your team"],
    ["two teams, the second active", [team("t1", "Sales"), team("t2", "Ops")], team("t2", "Ops"), "Ops"],
    ["two teams, none active: the first", [team("t1", "Sales"), team("t2", "Ops")], null, "Sales"],
  ])("%s", (_, teams, activeTeam, label) => {
    render(<TeamSwitcher teams={teams} activeTeam={activeTeam} />);
    expect(screen.getByText(label)).toBeTruthy();
  });

  test("no team: one button that opens the dialog", () => {
    render(<TeamSwitcher teams={[]} activeTeam={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Create / join team" }));
    expect(screen.getByRole("dialog", { name: "Create a team workspace" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByPlaceholderText("e.g. Acme Sales"));
  });

  test("two teams: the popover lists each with the role and a check on the active one; picking switches", async () => {
    render(<TeamSwitcher teams={[team("t1", "Sales", "admin"), team("t2", "Ops")]} activeTeam={team("t1", "Sales", "admin")} />);
    fireEvent.click(screen.getByTitle("Switch team"));
    await screen.findByText("Your teams");
    expect(screen.getByText("Admin")).toBeTruthy();
    expect(screen.getByText("Member")).toBeTruthy();
    expect(screen.getAllByLabelText("Active")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: /Ops/ }));
    expect(useWorkspaceStore.getState().activeWorkspaceId).toBe("t2");
  });

  test("Cancel keeps the name for the next opening; Escape clears it; a blank name can't be sent", async () => {
    render(<TeamSwitcher teams={[team("t1", "Sales")]} activeTeam={null} />);
    const openDialog = () => fireEvent.click(screen.getByRole("button", { name: "Create another team" }));
    openDialog();
    const field = () => screen.getByPlaceholderText("e.g. Acme Sales") as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "   " } });
    expect(screen.getByRole("button", { name: "Create team" })).toHaveProperty("disabled", true);
    fireEvent.change(field(), { target: { value: "Kept" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    openDialog();
    expect(field().value).toBe("Kept");
    fireEvent.keyDown(field(), { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    openDialog();
    expect(field().value).toBe("");
  });

  test("while creating the dialog is locked; a failure toasts and keeps the name", async () => {
    const user = backend.addUser("maker@example.com", PASSWORD);
    await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
    await useWorkspaceStore.getState().load();
    let release!: () => void;
    backend.injectFault({
      path: "/rest/v1/rpc/create_workspace",
      status: 400,
      body: { message: "name taken" },
      until: new Promise<void>((r) => (release = r)),
      times: 1,
    });
    render(<TeamSwitcher teams={[]} activeTeam={null} />);
    fireEvent.click(screen.getByRole("button", { name: "Create / join team" }));
    fireEvent.change(screen.getByPlaceholderText("e.g. Acme Sales"), { target: { value: "Acme" } });
    fireEvent.click(screen.getByRole("button", { name: "Create team" }));
    await screen.findByText("Creating…");
    expect(screen.getByPlaceholderText("e.g. Acme Sales")).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveProperty("disabled", true);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => release());
    await waitFor(() => expect(toasts()).toContainEqual(["Couldn't create team", "name taken"]));
    expect((screen.getByPlaceholderText("e.g. Acme Sales") as HTMLInputElement).value).toBe("Acme");
    expect(screen.getByRole("button", { name: "Create team" })).toHaveProperty("disabled", false);
  });
});
