// The one write of an action item's state, as the review and the tasks page
// use it: null once the row is stored, else a text that says why not, never
// an empty one.
import { beforeEach, afterEach, expect, test } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const { writeActionItemState, CANT_CHANGE, TRY_AGAIN } = await import("./action-items");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);

const item = (owner: string) => {
  const meeting = backend.insertRows("meetings", [{ owner_id: owner, title: "Sync", status: "completed" }])[0]!.id as string;
  return backend.insertRows("action_items", [{ meeting_id: meeting, title: "Do it", state: "pending" }])[0]!.id as string;
};
const stateOf = (id: string) => backend.rows("action_items").find((r) => r.id === id)!.state;

beforeEach(async () => {
  await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
});
afterEach(() => backend.clearFaults());

const PATCH = { method: "PATCH", path: "/rest/v1/action_items", times: 1 };

test.each([
  { case: "the caller's own item is stored", owner: () => ada.id, fault: null, answer: null, stored: "accepted" },
  {
    case: "a refusal with a message answers it",
    owner: () => ada.id,
    fault: { status: 500, body: { message: "db down" } },
    answer: "db down",
    stored: "pending",
  },
  // The tasks page took an empty text for success and kept its change on screen.
  {
    case: "a refusal with an empty message still fails",
    owner: () => ada.id,
    fault: { status: 500, body: { message: "" } },
    answer: TRY_AGAIN,
    stored: "pending",
  },
  // The review read an empty answer as a passing failure; the row rule hid the item, and a retry changes nothing.
  { case: "an item whose row comes back empty can't be changed", owner: () => bob.id, fault: null, answer: CANT_CHANGE, stored: "pending" },
])("$case", async ({ owner, fault, answer, stored }) => {
  const id = item(owner());
  if (fault) backend.injectFault({ ...PATCH, ...fault });
  expect(await writeActionItemState(id, { state: "accepted", accepted_at: new Date().toISOString() })).toBe(answer);
  expect(stateOf(id)).toBe(stored);
});

test("a write whose connection drops answers a text of its own", async () => {
  const id = item(ada.id);
  backend.injectFault({ ...PATCH, drop: true });
  const answer = await writeActionItemState(id, { state: "dismissed" });
  expect(answer).toMatch(/\S/);
  expect(stateOf(id)).toBe("pending");
});
