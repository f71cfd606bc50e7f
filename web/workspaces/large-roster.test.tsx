// A team longer than one backend read (the backend answers at most 1,000 rows
// a read): the people page lists its last member, with that member's seat.
import { act, cleanup, screen, within } from "@testing-library/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import { personWithProfile, signInFollowed } from "../testing/workspace-people";
import { renderRoute } from "../testing/render-route";

const { backend } = await installFakeBackend();
const { useAuthStore } = await import("../core/auth/store");
const { WorkspacePeoplePage } = await import("./PeoplePage");
const layout = installListLayout({ view: 400, row: 40 });
afterEach(cleanup);

const TEAM = 2500;
const owner = personWithProfile(backend, "owner@example.com", "Olive Owner");
const team = backend.insertRows("workspaces", [{ name: "Big Team", owner_id: owner.id }])[0]!.id as string;
const others = Array.from({ length: TEAM - 1 }, (_, i) => ({ id: `m${String(i + 1).padStart(4, "0")}`, name: `Person ${i + 1}` }));
backend.insertRows(
  "profiles",
  others.map(({ id, name }) => ({ id, email: `${id}@example.com`, full_name: name })),
);
// The owner covers every seat: more covered seats than one read answers.
backend.insertRows("workspace_members", [
  { workspace_id: team, user_id: owner.id, role: "owner" },
  ...others.map(({ id }) => ({ workspace_id: team, user_id: id, role: "member", billed_by_user_id: owner.id })),
]);

beforeAll(async () => {
  await useAuthStore.getState().init();
  await signInFollowed(owner);
});

test(`the people page of a ${TEAM.toLocaleString("en-US")}-member team reaches its last member, covered`, async () => {
  renderRoute(
    <div data-testid="scroller" style={{ overflowY: "auto" }}>
      <WorkspacePeoplePage />
    </div>,
    "/workspace/people",
  );
  await screen.findByRole("list", { name: "Members" }, { timeout: 10_000 });
  expect(screen.getByText(new RegExp(`^(${TEAM}|${TEAM.toLocaleString("en-US")}) people`))).toBeTruthy();
  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
  const last = await screen.findByRole("listitem", { name: `Person ${TEAM - 1}` });
  expect(within(last).getByRole("button", { name: /Covered/ }).title).toBe("Covered by Olive Owner — tap to release back to self-pay");
});
