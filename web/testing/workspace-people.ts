// People for the workspace and meeting tests: accounts with a profile, a workspace of two, and a sign-in
// that waits until the auth and workspace stores follow it. Imported after
// `installFakeBackend`, like the client it signs in with.
import { expect } from "vitest";
import type { FakeBackend } from "../../tools/fake-backend";
import { eventually } from "./fake-backend";

export const PASSWORD = "long enough";

export function personWithProfile(backend: FakeBackend, email: string, full_name: string) {
  const user = backend.addUser(email, PASSWORD);
  backend.insertRows("profiles", [{ id: user.id, email, full_name }]);
  return user;
}

/** A workspace of two: `viewer` in `role`, `teammate` in the other (its owner when the viewer is a member). */
export function workspaceOfTwo(backend: FakeBackend, viewer: string, teammate: string, role: "owner" | "member"): string {
  const ws = backend.insertRows("workspaces", [{ name: "Team", owner_id: role === "owner" ? viewer : teammate }])[0]!.id as string;
  backend.insertRows("workspace_members", [
    { workspace_id: ws, user_id: viewer, role },
    { workspace_id: ws, user_id: teammate, role: role === "owner" ? "member" : "owner" },
  ]);
  return ws;
}

/** Signs in as the user; a change of user reloads the workspace store, so pages then open on the active workspace. */
export async function signInFollowed(user: { id: string; email: string }): Promise<void> {
  const { supabase } = await import("../core/backend/client");
  const { useAuthStore } = await import("../core/auth/store");
  const { useWorkspaceStore } = await import("../shared/workspaces/store");
  await supabase.auth.signOut();
  const { error } = await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  expect(error).toBeNull();
  await eventually(() => {
    const { loaded, currentUserId } = useWorkspaceStore.getState();
    return useAuthStore.getState().user?.id === user.id && loaded && currentUserId === user.id;
  }, "the stores to follow the sign-in");
}
