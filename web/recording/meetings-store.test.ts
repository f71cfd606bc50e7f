// The meetings store against the fake backend: an answer for a user who has
// left, or for a workspace no longer active, is dropped.
import { describe, expect, test } from "vitest";
import { eventually, useFakeBackend } from "../core/testing/fake-backend";

const { backend } = await useFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useWorkspaceStore } = await import("../workspaces/store");
const { useMeetingsStore } = await import("./meetings-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("meetings", [
  { owner_id: ada.id, title: "Ada's standup", workspace_id: "w-1" },
  { owner_id: ada.id, title: "Ada's review", workspace_id: "w-2" },
  { owner_id: bob.id, title: "Bob's sync" },
]);

const auth = () => useAuthStore.getState();
const titles = () => useMeetingsStore.getState().meetings.map((m) => m.title);

const signInAs = async (email: string) => {
  await auth().signIn({ email, password: PASSWORD });
  await eventually(() => auth().user?.email === email, email);
};

describe("loadMeetings", () => {
  test.each([
    {
      name: "after sign-out, for the next user",
      meanwhile: async () => {
        // As the root does on a change of user: sign-out clears, the next user signs in.
        await auth().signOut();
        useMeetingsStore.getState().clear();
        await signInAs(bob.email);
      },
      reload: ["Bob's sync"],
    },
    {
      name: "after the active workspace changed",
      meanwhile: async () => {
        useWorkspaceStore.setState({ activeWorkspaceId: "w-2" });
      },
      reload: ["Ada's review"],
    },
  ])("a read answered $name is dropped", async ({ meanwhile, reload }) => {
    await auth().init();
    await signInAs(ada.email);
    await eventually(() => useWorkspaceStore.getState().loaded, "the workspace load");
    useWorkspaceStore.setState({ activeWorkspaceId: "w-1" });
    useMeetingsStore.getState().clear();

    let release!: () => void;
    backend.injectFault({ method: "GET", path: "/rest/v1/meetings", until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    const before = backend.requestsTo("/rest/v1/meetings").length;
    const late = useMeetingsStore.getState().loadMeetings();
    await eventually(() => backend.requestsTo("/rest/v1/meetings").length > before, "the read");
    await meanwhile();
    release();
    await late;
    expect(titles()).toEqual([]);

    await useMeetingsStore.getState().loadMeetings();
    expect(titles()).toEqual(reload);
    await auth().signOut();
  });
});
