// @vitest-environment node
// Lists that can be longer than one backend read (the backend answers at most
// 1,000 rows a read, as the hosted one does), each seeded past it: every row
// comes, the last one too.
import { beforeAll, beforeEach, expect, test } from "vitest";
import { installFakeBackend } from "./fake-backend";
import { PASSWORD, personWithProfile } from "./workspace-people";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { listOpenInvites } = await import("../shared/workspaces/data");
const { loadDigestPolicies } = await import("../shared/workspaces/digest");
const { listOutgoingShares } = await import("../meetings/shares-store");
const { useAuthStore } = await import("../core/auth/store");
const { useAccountsStore } = await import("../brain/accounts-store");
const { listFillTemplates } = await import("../documents/data");
const { listTemplateFills } = await import("../shared/documents/fills");
const { loadEntityPage, loadMeetingEntities, loadSuppressions } = await import("../brain/data");
const { extractPendingMeetings } = await import("../brain/catch-up");

const MANY = 1500;
const ada = personWithProfile(backend, "ada@example.com", "Ada Owner");
const numbered = (i: number) => String(i).padStart(4, "0");
const each = <T>(make: (i: number) => T) => Array.from({ length: MANY }, (_, i) => make(i));
let team = "";

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
  await useAuthStore.getState().init();
});
beforeEach(() => {
  for (const table of backend.tables.keys()) if (table !== "profiles") backend.tables.set(table, []);
  team = backend.insertRows("workspaces", [{ name: "Team", owner_id: ada.id }])[0]!.id as string;
  backend.insertRows("workspace_members", [{ workspace_id: team, user_id: ada.id, role: "owner" }]);
});

const meetings = () =>
  backend.insertRows(
    "meetings",
    each((i) => ({ id: `mt-${numbered(i)}`, owner_id: ada.id, title: `Meeting ${i}`, status: "completed" })),
  );

test.each<{ list: string; seed: () => void; read: () => Promise<unknown[]>; last: unknown }>([
  {
    list: "a workspace's open invitations",
    seed: () =>
      backend.insertRows(
        "workspace_invites",
        each((i) => ({ workspace_id: team, email: `guest${numbered(i)}@example.com`, created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString() })),
      ),
    read: async () => (await listOpenInvites(team)).map((r) => r.email),
    last: "guest0000@example.com",
  },
  {
    list: "a workspace's digest policies, one a member",
    seed: () =>
      backend.insertRows(
        "workspace_digest_policy",
        each((i) => ({ workspace_id: team, member_user_id: `u${numbered(i)}`, set_by: ada.id })),
      ),
    read: async () => (await loadDigestPolicies(team)).map((r) => r.member_user_id),
    last: `u${numbered(MANY - 1)}`,
  },
  {
    list: "the user's shares",
    seed: () => {
      meetings();
      backend.insertRows(
        "meeting_shares",
        each((i) => ({
          meeting_id: `mt-${numbered(i)}`,
          owner_id: ada.id,
          recipient_email: `r${i}@example.com`,
          created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
        })),
      );
    },
    read: async () => (await listOutgoingShares()).map((r) => r.recipient_email),
    last: "r0@example.com",
  },
  {
    list: "the accounts",
    seed: () =>
      backend.insertRows(
        "accounts",
        each((i) => ({ owner_id: ada.id, name: `Account ${i}`, updated_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString() })),
      ),
    read: async () => {
      await useAccountsStore.getState().load();
      return useAccountsStore.getState().accounts.map((a) => a.name);
    },
    last: "Account 0",
  },
  {
    list: "the fill templates",
    seed: () =>
      backend.insertRows(
        "documents",
        each((i) => ({
          owner_id: ada.id,
          name: `Template ${i}`,
          usage: "fill",
          state: "analyzed",
          created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
        })),
      ),
    read: async () => (await listFillTemplates()).map((d) => d.name),
    last: "Template 0",
  },
  {
    list: "a template's fills",
    seed: () => {
      backend.insertRows("documents", [{ id: "t-1", owner_id: ada.id, name: "NDA", usage: "fill", state: "analyzed" }]);
      backend.insertRows(
        "document_fills",
        each((i) => ({
          owner_id: ada.id,
          template_document_id: "t-1",
          counterparty_name: `Party ${i}`,
          created_at: new Date(Date.UTC(2026, 0, 1) + i * 1000).toISOString(),
        })),
      );
    },
    read: async () => (await listTemplateFills("t-1")).map((f) => f.counterparty_name),
    last: "Party 0",
  },
  {
    list: "the pairs declared not duplicates",
    seed: () =>
      backend.insertRows(
        "brain_duplicate_suppressions",
        each((i) => ({ user_id: ada.id, entity_low: `a${numbered(i)}`, entity_high: `b${numbered(i)}` })),
      ),
    read: async () => [...(await loadSuppressions())].sort(),
    last: `a${numbered(MANY - 1)}|b${numbered(MANY - 1)}`,
  },
  {
    list: "the entities one meeting mentions",
    seed: () => {
      meetings();
      const entities = backend.insertRows(
        "brain_entities",
        each((i) => ({ user_id: ada.id, canonical_name: `Entity ${numbered(i)}`, kind: "person", mention_count: 1 })),
      );
      backend.insertRows(
        "brain_entity_mentions",
        entities.map((e) => ({ user_id: ada.id, entity_id: e.id, source_type: "meeting", source_id: "mt-0000" })),
      );
    },
    read: async () => (await loadMeetingEntities("mt-0000")).map((e) => e.name).sort(),
    last: `Entity ${numbered(MANY - 1)}`,
  },
  {
    list: "an entity's facts",
    seed: () => {
      const [entity] = backend.insertRows("brain_entities", [{ id: "e-1", user_id: ada.id, canonical_name: "Acme", kind: "company", mention_count: 1 }]);
      backend.insertRows(
        "brain_facts",
        each((i) => ({ user_id: ada.id, subject_entity_id: entity!.id, claim: `Fact ${i}`, confidence: 1 - i / MANY })),
      );
    },
    read: async () => (await loadEntityPage("company", "", 0)).entities[0]!.facts.map((f) => f.claim),
    last: `Fact ${MANY - 1}`,
  },
  {
    list: "an entity's meetings",
    seed: () => {
      meetings();
      backend.insertRows("brain_entities", [{ id: "e-1", user_id: ada.id, canonical_name: "Acme", kind: "company", mention_count: MANY }]);
      backend.insertRows(
        "brain_entity_mentions",
        each((i) => ({ user_id: ada.id, entity_id: "e-1", source_type: "meeting", source_id: `mt-${numbered(i)}` })),
      );
    },
    read: async () => (await loadEntityPage("company", "", 0)).entities[0]!.sources.map((s) => s.meetingId).sort(),
    last: `mt-${numbered(MANY - 1)}`,
  },
])("$list: every row, the last one too", async ({ seed, read, last }) => {
  seed();
  const rows = await read();
  expect(rows).toHaveLength(MANY);
  expect(rows.at(-1)).toBe(last);
});

test("the knowledge catch-up sees every summarised meeting and every cursor: only the one without a cursor is sent", async () => {
  meetings();
  backend.insertRows(
    "summaries",
    each((i) => ({ meeting_id: `mt-${numbered(i)}`, generated_at: "2026-01-01T00:00:00.000Z" })),
  );
  // Every meeting but one already extracted, the one left out among the last.
  const pending = `mt-${numbered(MANY - 2)}`;
  backend.insertRows(
    "brain_source_cursors",
    each((i) => `mt-${numbered(i)}`)
      .filter((id) => id !== pending)
      .map((source_key) => ({ user_id: ada.id, source_type: "meeting", source_key })),
  );
  backend.requests.length = 0;
  await extractPendingMeetings(MANY);
  expect(backend.requestsTo("/functions/v1/brain-extract").map((r) => (JSON.parse(r.body) as { meeting_id: string }).meeting_id)).toEqual([pending]);
});
