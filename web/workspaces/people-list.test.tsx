// A team of thousands: only the members in view are drawn, with their
// controls, and scrolling reaches the last of them.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import { afterEach, expect, test } from "vitest";
import { installFakeBackend } from "../testing/fake-backend";
import { installListLayout } from "../testing/list-layout";
import type { RosterMember } from "../shared/workspaces/roster";

await installFakeBackend();
const { MembersList } = await import("./People");
const layout = installListLayout({ view: 400, row: 40 });
afterEach(cleanup);

const TEAM = 5_000;
const members: RosterMember[] = Array.from({ length: TEAM }, (_, i) => ({
  user_id: `u${i}`,
  role: i === 0 ? "owner" : "member",
  joined_at: "2026-01-01T00:00:00.000Z",
  name: `Person ${i}`,
  email: `person${i}@example.com`,
  billed_by_user_id: i % 3 === 0 ? "u0" : null,
}));
const workspace = { id: "w1", name: "Big Team", owner_id: "u0", my_role: "owner" } as Parameters<typeof MembersList>[0]["workspace"];

test.each([
  ["in a scrolling frame, a window of rows and their controls; the last row once scrolled to", TEAM, true],
  ["outside one (nothing scrolls), the whole list", 60, false],
])("%s", async (_, count, scrolls) => {
  render(
    <div data-testid="scroller" style={scrolls ? { overflowY: "auto" } : {}}>
      <MembersList workspace={workspace} members={members.slice(0, count)} canManage isOwner viewerId="u0" onChanged={() => undefined} />
    </div>,
  );
  const list = screen.getByRole("list", { name: "Members" });
  const drawn = () =>
    within(list)
      .queryAllByRole("listitem")
      .map((row) => row.getAttribute("aria-label"));
  if (!scrolls) {
    expect(drawn()).toHaveLength(count);
    return;
  }
  // 400 px of 40 px rows and the margin either side: a few dozen rows, each with its controls, never thousands.
  expect(drawn().length).toBeGreaterThan(5);
  expect(drawn().length).toBeLessThan(40);
  expect(drawn()[0]).toBe("Person 0");
  expect(screen.getAllByRole("combobox")).toHaveLength(drawn().length - 1);
  expect(screen.getAllByRole("button", { name: /^Remove / })).toHaveLength(drawn().length - 1);
  expect(screen.queryByRole("listitem", { name: `Person ${TEAM - 1}` })).toBeNull();

  const scroller = screen.getByTestId("scroller");
  act(() => layout.scrollTo(scroller, scroller.scrollHeight - 400));
  const last = await screen.findByRole("listitem", { name: `Person ${TEAM - 1}` });
  expect(within(last).getByRole("combobox", { name: `Role of Person ${TEAM - 1}` })).toBeTruthy();
  expect(within(last).getByRole("button", { name: /^Cover/ }).textContent).toContain("Cover");
  expect(drawn().length).toBeLessThan(40);
  expect(drawn()).not.toContain("Person 0");
});
