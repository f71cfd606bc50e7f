// The shares store against the fake backend: an answer that arrives after its
// user signed out never reaches the next user's frame.
import { describe, expect, test } from "vitest";
import { eventually, useFakeBackend } from "../core/testing/fake-backend";

const { backend } = await useFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { useSharesStore } = await import("./shares-store");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("meeting_shares", [
  { meeting_id: "m-ada", owner_id: ada.id, recipient_email: "carol@example.com" },
  { meeting_id: "m-bob", owner_id: bob.id, recipient_email: "carol@example.com" },
]);

const auth = () => useAuthStore.getState();
const shared = () => {
  const { outgoing, incoming } = useSharesStore.getState();
  return [...outgoing, ...incoming].map((s) => s.meeting_id);
};

describe("loadShares", () => {
  test("a read answered after sign-out leaves the store empty for the next user", async () => {
    await auth().init();
    await auth().signIn({ email: ada.email, password: PASSWORD });
    let release!: () => void;
    backend.injectFault({ path: "/rest/v1/meeting_shares", until: new Promise<void>((resolve) => (release = resolve)), times: 1 });
    const before = backend.requestsTo("/rest/v1/meeting_shares").length;
    const late = useSharesStore.getState().loadShares();
    await eventually(() => backend.requestsTo("/rest/v1/meeting_shares").length > before, "ada's read");

    // As the root does on a change of user: sign-out clears, the next user signs in.
    await auth().signOut();
    useSharesStore.getState().clear();
    await auth().signIn({ email: bob.email, password: PASSWORD });
    release();
    await late;
    expect(shared()).toEqual([]);

    await useSharesStore.getState().loadShares();
    expect(shared()).toEqual(["m-bob"]);
  });
});
