// @vitest-environment node
// The documents store against the fake backend: the active workspace's
// rows, the limit, upsert and remove, and loads that must not land.
import { beforeEach, describe, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { useWorkspaceStore } = await import("../shared/workspaces/store");
const { useDocumentsStore } = await import("./store");
type Document = import("./store").Document;

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const WS = "11111111-1111-4111-8111-111111111111";
const OTHER = "22222222-2222-4222-8222-222222222222";
const seed = (name: string, row: Record<string, unknown> = {}) =>
  backend.insertRows("documents", [
    { owner_id: ada.id, name, workspace_id: WS, created_at: `2026-01-01T00:00:${String(row.sec ?? 0).padStart(2, "0")}Z`, ...row },
  ])[0]!;
const names = () => useDocumentsStore.getState().documents.map((d) => d.name);

/** Holds the next documents read until released. */
function holdNextRead(): () => void {
  let release!: () => void;
  backend.injectFault({ method: "GET", path: "/rest/v1/documents", until: new Promise<void>((r) => (release = r)), times: 1 });
  return release;
}

beforeEach(() => {
  backend.tables.set("documents", []);
  backend.clearFaults();
  useDocumentsStore.getState().clear();
  useWorkspaceStore.setState({ activeWorkspaceId: WS });
});

describe("loading", () => {
  test("the active workspace's rows, newest first; never another user's", async () => {
    seed("old", { sec: 1 });
    seed("new", { sec: 2 });
    seed("elsewhere", { workspace_id: OTHER });
    backend.insertRows("documents", [{ owner_id: bob.id, name: "bob's", workspace_id: WS }]);
    await useDocumentsStore.getState().loadDocuments();
    expect(names()).toEqual(["new", "old"]);
    useWorkspaceStore.setState({ activeWorkspaceId: null });
    await useDocumentsStore.getState().loadDocuments();
    expect(names()).toEqual(["new", "old", "elsewhere"]);
  });

  test("at most 200 rows", async () => {
    backend.insertRows(
      "documents",
      Array.from({ length: 205 }, (_, i) => ({ owner_id: ada.id, name: `d${i}`, workspace_id: WS })),
    );
    await useDocumentsStore.getState().loadDocuments();
    expect(names()).toHaveLength(200);
  });

  test("a failed load keeps the list and says why", async () => {
    seed("kept");
    await useDocumentsStore.getState().loadDocuments();
    backend.injectFault({ method: "GET", path: "/rest/v1/documents", status: 500, body: { code: "XX000", message: "down" }, times: 1 });
    await useDocumentsStore.getState().loadDocuments();
    expect(useDocumentsStore.getState()).toMatchObject({ isLoading: false, lastError: "down" });
    expect(names()).toEqual(["kept"]);
  });

  test("an overtaken load changes nothing: a workspace switch ends on the new list", async () => {
    seed("first");
    seed("second", { workspace_id: OTHER });
    const release = holdNextRead();
    const slow = useDocumentsStore.getState().loadDocuments();
    useWorkspaceStore.setState({ activeWorkspaceId: OTHER });
    await useDocumentsStore.getState().loadDocuments();
    release();
    await slow;
    expect(names()).toEqual(["second"]);
  });

  test("a load answering after a clear (sign-out) doesn't refill the list", async () => {
    seed("previous user's");
    const release = holdNextRead();
    const slow = useDocumentsStore.getState().loadDocuments();
    useDocumentsStore.getState().clear();
    release();
    await slow;
    expect(useDocumentsStore.getState()).toMatchObject({ documents: [], isLoading: false, lastError: null });
  });
});

test("upsert keeps a known row's place and puts a new one first; remove drops one", async () => {
  const [a, b] = [seed("a", { sec: 2 }), seed("b", { sec: 1 })];
  await useDocumentsStore.getState().loadDocuments();
  const { upsert, remove } = useDocumentsStore.getState();
  upsert({ ...(b as unknown as Document), name: "b2" });
  expect(names()).toEqual(["a", "b2"]);
  upsert({ ...(a as unknown as Document), id: "new", name: "c" });
  expect(names()).toEqual(["c", "a", "b2"]);
  remove(a.id as string);
  expect(names()).toEqual(["c", "b2"]);
});
