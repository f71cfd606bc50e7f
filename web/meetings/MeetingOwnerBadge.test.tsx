// The owner badge of a teammate's meeting against the fake backend's roster.
import { afterAll, afterEach, beforeAll, expect, test } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { PASSWORD, personWithProfile, workspaceOfTwo } from "../testing/workspace-people";

const { backend } = await installFakeBackend();
const { supabase } = await import("../core/backend/client");
const { MeetingOwnerBadge } = await import("./MeetingOwnerBadge");

const ada = personWithProfile(backend, "ada@example.com", "Ada Lovelace");
const carl = personWithProfile(backend, "carl@example.com", "Carl Cole");
const dana = personWithProfile(backend, "dana@example.com", "Dana Dorn");
const team = workspaceOfTwo(backend, ada.id, carl.id, "member");

beforeAll(async () => {
  expect((await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD })).error).toBeNull();
});
afterAll(() => supabase.auth.signOut());
afterEach(() => {
  cleanup();
  backend.clearFaults();
});

const rosterReads = () => backend.requestsTo("/rest/v1/rpc/workspace_roster").length;

test.each([
  { owner: "a member of the meeting's workspace", ownerId: carl.id, workspaceId: team, fail: false, reads: 1, shown: "Recorded by Carl Cole" },
  { owner: "someone not on the roster", ownerId: dana.id, workspaceId: team, fail: false, reads: 1, shown: null },
  { owner: "a member, with the roster failing to load", ownerId: carl.id, workspaceId: team, fail: true, reads: 1, shown: null },
  { owner: "anyone, of a meeting with no workspace", ownerId: carl.id, workspaceId: null, fail: false, reads: 0, shown: null },
])("$owner: $shown", async ({ ownerId, workspaceId, fail, reads, shown }) => {
  if (fail) backend.injectFault({ method: "POST", path: "/rest/v1/rpc/workspace_roster", status: 500 });
  const before = rosterReads();
  render(<MeetingOwnerBadge ownerId={ownerId} workspaceId={workspaceId} />);
  await eventually(() => rosterReads() - before === reads, "the roster read");
  await act(() => new Promise((r) => setTimeout(r, 50)));
  expect(screen.queryByTestId("owner-line")?.textContent ?? null).toBe(shown);
});
