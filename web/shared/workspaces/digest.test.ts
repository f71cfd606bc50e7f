// @vitest-environment node
// The digest data calls against the fake backend: its row rules for the two
// tables, and what each call makes of a table that isn't deployed.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { installFakeBackend } from "../../testing/fake-backend";

const { backend } = await installFakeBackend();
const { supabase } = await import("../../core/backend/client");
const digest = await import("./digest");
const { digestTableNotDeployed } = await import("../../../tools/fake-backend/tables/workspaces");
const { DigestPrefsNotDeployedError } = digest;

const PASSWORD = "long enough";
const owner = backend.addUser("owner@example.com", PASSWORD);
const admin = backend.addUser("admin@example.com", PASSWORD);
const member = backend.addUser("member@example.com", PASSWORD);
const other = backend.addUser("other@example.com", PASSWORD);
const outsider = backend.addUser("outsider@example.com", PASSWORD);
const [team] = backend.insertRows("workspaces", [{ name: "Team", owner_id: owner.id }]);
const id = team!.id as string;
backend.insertRows("workspace_members", [
  { workspace_id: id, user_id: owner.id, role: "owner" },
  { workspace_id: id, user_id: admin.id, role: "admin" },
  { workspace_id: id, user_id: member.id, role: "member" },
  { workspace_id: id, user_id: other.id, role: "member" },
]);

async function as(user: { email: string }) {
  await supabase.auth.signOut();
  const { error } = await supabase.auth.signInWithPassword({ email: user.email, password: PASSWORD });
  expect(error).toBeNull();
}
const policy = (memberUserId: string, allowedCategories: string[] = ["risk"], allowedSourceUserIds: string[] = [owner.id]) => ({
  workspaceId: id,
  memberUserId,
  allowedCategories,
  allowedSourceUserIds,
});
const prefs = (fields: Partial<{ digestEnabled: boolean; mutedCategories: string[]; mutedSourceUserIds: string[] }> = {}) => ({
  workspaceId: id,
  digestEnabled: true,
  mutedCategories: [],
  mutedSourceUserIds: [],
  ...fields,
});

beforeAll(() => {
  backend.tables.set("workspace_digest_policy", []);
  backend.tables.set("user_digest_prefs", []);
});
afterEach(() => {
  backend.clearFaults();
  vi.restoreAllMocks();
});

describe("categories", () => {
  test("five in their order, each with its label; any other value has none", () => {
    expect(digest.DIGEST_CATEGORIES.map((c) => [c, digest.digestCategoryLabel(c)])).toEqual([
      ["risk", "Risks"],
      ["opportunity", "Opportunities"],
      ["follow_up", "Follow-ups"],
      ["anomaly", "Anomalies"],
      ["relationship_change", "Relationship changes"],
    ]);
    for (const value of ["digest", "toString", ""]) expect(digest.digestCategoryLabel(value)).toBeUndefined();
  });

  test.each<[string, unknown, boolean]>([
    ["code 42P01", { code: "42P01", message: "anything" }, true],
    ["another code with the same words", { code: "PGRST205", message: 'relation "x" does not exist' }, false],
    ["no object", "42P01", false],
    ["null", null, false],
  ])("isMissingTableError: %s", (_, error, missing) => {
    expect(digest.isMissingTableError(error)).toBe(missing);
  });
});

describe("digest policies", () => {
  test("owners and admins set a member's policy, signed by themselves, replacing the row; a member reads only their own", async () => {
    await as(admin);
    await digest.saveDigestPolicy(policy(member.id, ["risk", "anomaly"], [owner.id, other.id]));
    await as(owner);
    await digest.saveDigestPolicy(policy(member.id, ["follow_up"], []));
    await digest.saveDigestPolicy(policy(other.id));
    expect((await digest.loadDigestPolicies(id)).map((p) => [p.member_user_id, p.allowed_categories, p.set_by]).sort()).toEqual(
      [
        [member.id, ["follow_up"], owner.id],
        [other.id, ["risk"], owner.id],
      ].sort(),
    );
    await as(member);
    expect((await digest.loadDigestPolicies(id)).map((p) => p.member_user_id)).toEqual([member.id]);
    await as(outsider);
    expect(await digest.loadDigestPolicies(id)).toEqual([]);
  });

  test.each<[string, { email: string }, () => ReturnType<typeof policy>]>([
    ["a member for themselves", member, () => policy(member.id, [...digest.DIGEST_CATEGORIES])],
    ["a member for another member", member, () => policy(other.id)],
    ["an admin for an admin", admin, () => policy(admin.id)],
    ["the owner for the owner", owner, () => policy(owner.id)],
    ["an outsider", outsider, () => policy(member.id)],
  ])("refused: %s, nothing stored", async (_, user, made) => {
    const before = structuredClone(backend.rows("workspace_digest_policy"));
    await as(user);
    await expect(digest.saveDigestPolicy(made())).rejects.toThrow(/row-level security/);
    expect(backend.rows("workspace_digest_policy")).toEqual(before);
  });

  test("deleting makes the member private; a member's delete reaches no row", async () => {
    await as(owner);
    await digest.saveDigestPolicy(policy(other.id));
    await as(other);
    await digest.deleteDigestPolicy(id, other.id);
    expect(backend.rows("workspace_digest_policy").some((p) => p.member_user_id === other.id)).toBe(true);
    await as(admin);
    await digest.deleteDigestPolicy(id, other.id);
    expect(backend.rows("workspace_digest_policy").some((p) => p.member_user_id === other.id)).toBe(false);
  });
});

describe("digest preferences", () => {
  test("each user reads and writes only their own row, for workspaces they belong to", async () => {
    await as(member);
    expect(await digest.loadDigestPrefs(id)).toBeNull();
    await digest.saveDigestPrefs(prefs({ digestEnabled: false, mutedCategories: ["risk"] }));
    await digest.saveDigestPrefs(prefs({ mutedSourceUserIds: [owner.id] }));
    expect(await digest.loadDigestPrefs(id)).toMatchObject({
      user_id: member.id,
      digest_enabled: true,
      muted_categories: [],
      muted_source_user_ids: [owner.id],
    });
    await as(other);
    expect(await digest.loadDigestPrefs(id)).toBeNull();
    await as(outsider);
    await expect(digest.saveDigestPrefs(prefs())).rejects.toThrow(/row-level security/);
    expect(backend.rows("user_digest_prefs").map((r) => r.user_id)).toEqual([member.id]);
  });

  test("the read asks for the signed-in user's row, not only the workspace's", async () => {
    await as(other);
    await digest.loadDigestPrefs(id);
    const read = backend.requestsTo("/rest/v1/user_digest_prefs").at(-1)!;
    expect([read.query.get("workspace_id"), read.query.get("user_id")]).toEqual([`eq.${id}`, `eq.${other.id}`]);
  });

  test("without a signed-in user the savers fail before any request", async () => {
    await supabase.auth.signOut();
    const before = backend.requests.length;
    await expect(digest.saveDigestPrefs(prefs())).rejects.toThrow(new Error("Not signed in"));
    await expect(digest.saveDigestPolicy(policy(member.id))).rejects.toThrow(new Error("Not signed in"));
    expect(backend.requests.slice(before).filter((r) => r.path.startsWith("/rest/"))).toEqual([]);
  });
});

describe("tables not deployed", () => {
  const missing = { code: "42P01", message: 'relation "x" does not exist' };
  // What each call gives on a backend without its table: answered by the backend, or thrown by the client.
  const cases: [string, () => Promise<unknown>, "nothing" | "null" | "success" | "not deployed", "workspace_digest_policy" | "user_digest_prefs"][] = [
    ["loadDigestPolicies", () => digest.loadDigestPolicies(id), "nothing", "workspace_digest_policy"],
    ["saveDigestPolicy", () => digest.saveDigestPolicy(policy(member.id)), "not deployed", "workspace_digest_policy"],
    ["deleteDigestPolicy", () => digest.deleteDigestPolicy(id, member.id), "success", "workspace_digest_policy"],
    ["loadDigestPrefs", () => digest.loadDigestPrefs(id), "null", "user_digest_prefs"],
    ["saveDigestPrefs", () => digest.saveDigestPrefs(prefs()), "not deployed", "user_digest_prefs"],
  ];
  const expectOutcome = async (call: Promise<unknown>, outcome: (typeof cases)[number][2]) => {
    if (outcome === "not deployed") {
      const error = await call.then(
        () => null,
        (e: unknown) => e,
      );
      expect(error).toBeInstanceOf(DigestPrefsNotDeployedError);
      expect([(error as Error).name, (error as Error).message]).toEqual([
        "DigestPrefsNotDeployedError",
        "Digest preferences aren't deployed yet (D-P1 migration pending).",
      ]);
    } else await expect(call).resolves.toEqual(outcome === "nothing" ? [] : outcome === "null" ? null : undefined);
  };

  test.each(cases)("%s answered by the backend", async (_, call, outcome, table) => {
    await as(owner);
    backend.injectFault(digestTableNotDeployed(table));
    await expectOutcome(call(), outcome);
  });

  test.each(cases)("%s thrown by the client", async (_, call, outcome) => {
    await as(owner);
    const from = supabase.from.bind(supabase);
    vi.spyOn(supabase, "from").mockImplementation((table: string) => {
      const builder = from(table);
      // Every step of the query answers by throwing the missing-table error.
      const throwing: unknown = new Proxy(builder, {
        get: (_target, key) => (key === "then" ? (_ok: unknown, bad: (e: unknown) => void) => bad(missing) : () => throwing),
      });
      return throwing as ReturnType<typeof from>;
    });
    await expectOutcome(call(), outcome);
  });

  test("any other failure is thrown with the backend's message", async () => {
    await as(owner);
    for (const table of ["workspace_digest_policy", "user_digest_prefs"])
      backend.injectFault({ path: `/rest/v1/${table}`, status: 500, body: { code: "XX000", message: "disk on fire" } });
    for (const [, call] of cases) await expect(call()).rejects.toThrow(new Error("disk on fire"));
  });
});
