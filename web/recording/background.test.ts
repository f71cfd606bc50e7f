// @vitest-environment node
import { describe, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";
import { json } from "../../tools/fake-backend/http";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { HARDWARE_PROBE_MAX_AGE_MS, probeIsFresh, backfillMeetingEmbeddings } = await import("./background");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });

const NOW = 1_800_000_000_000;
const DAY = 86_400_000;

describe("probeIsFresh", () => {
  test.each([
    { name: "missing", probe: undefined, fresh: false },
    { name: "not an object", probe: "fast", fresh: false },
    { name: "of another version", probe: { probe_version: 0, probed_at_unix_ms: NOW - DAY }, fresh: false },
    { name: "without a stamp", probe: { probe_version: 1 }, fresh: false },
    { name: "just measured", probe: { probe_version: 1, probed_at_unix_ms: NOW }, fresh: true },
    { name: "29 days old", probe: { probe_version: 1, probed_at_unix_ms: NOW - 29 * DAY }, fresh: true },
    { name: "a moment under 30 days old", probe: { probe_version: 1, probed_at_unix_ms: NOW - HARDWARE_PROBE_MAX_AGE_MS + 1 }, fresh: true },
    { name: "exactly 30 days old", probe: { probe_version: 1, probed_at_unix_ms: NOW - 30 * DAY }, fresh: false },
    { name: "31 days old", probe: { probe_version: 1, probed_at_unix_ms: NOW - 31 * DAY }, fresh: false },
    { name: "stamped in the future", probe: { probe_version: 1, probed_at_unix_ms: NOW + 1 }, fresh: false },
  ])("a probe $name is fresh: $fresh", ({ probe, fresh }) => {
    expect(probeIsFresh(probe, NOW)).toBe(fresh);
  });
});

describe("backfillMeetingEmbeddings", () => {
  test("makes at most 50 calls even when every answer says there is more, and runs once per page", async () => {
    backend.functions.set("backfill-meeting-embeddings", () => json(200, { has_more: true }));
    const calls = () => backend.requestsTo("/functions/v1/backfill-meeting-embeddings");
    await backfillMeetingEmbeddings();
    expect(calls()).toHaveLength(50);
    expect(calls().map((c) => JSON.parse(c.body ?? "null"))).toEqual(Array.from({ length: 50 }, () => ({})));
    await backfillMeetingEmbeddings();
    expect(calls()).toHaveLength(50);
  });
});
