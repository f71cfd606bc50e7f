// The workspace people and settings pages in the frame: what each gives an
// owner, an admin and a member of one workspace, and a rename reaching the
// sidebar. Chromium against the fake backend.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { openPastTour, readyUser as readyUserOf } from "../support/workspaces";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const readyUser = (email: string, name: string) => readyUserOf(backend, email, name);
function workspace(name: string, ownerId: string, members: [string, string][], createdAt: string) {
  const [w] = backend.insertRows("workspaces", [{ name, owner_id: ownerId, created_at: createdAt }]);
  backend.insertRows(
    "workspace_members",
    [[ownerId, "owner"] as [string, string], ...members].map(([user_id, role]) => ({ workspace_id: w!.id, user_id, role })),
  );
  return w!.id as string;
}
const open = (email: string, ids: string[]) => openPastTour(bed, email, ids);

const otto = readyUser("otto@example.com", "Otto Owner");
const ann = readyUser("ann@example.com", "Ann Admin");
const mel = readyUser("mel@example.com", "Mel Member");
const mo = readyUser("mo@example.com", "Mo Member");
workspace("Otto's", otto.id, [], "2026-01-01T00:00:00.000Z");
workspace(
  "Crew Ops",
  otto.id,
  [
    [ann.id, "admin"],
    [mel.id, "member"],
    [mo.id, "member"],
  ],
  "2026-01-02T00:00:00.000Z",
);

describe("people and settings by role", () => {
  const members = (page: Page) => page.getByRole("list", { name: "Members" });
  const countOf = (page: Page, role: "combobox" | "button", name: RegExp) => members(page).getByRole(role, { name }).count();

  test("the owner renames (the sidebar follows), manages everyone but themselves, and sees both settings cards", async () => {
    const { context, page } = await open("otto@example.com", [otto.id]);
    await page.getByRole("button", { name: "Team", exact: true }).click();
    const team = page.locator("nav[aria-label=Team]");
    await team.getByRole("link", { name: "People" }).click();
    await page.getByText("4 people · invite teammates and manage who's in.").waitFor();
    await page.getByText("Invite people", { exact: true }).waitFor();
    expect(await countOf(page, "combobox", /^Role of /)).toBe(3);
    expect(await countOf(page, "button", /^Remove /)).toBe(3);

    await page.getByRole("heading", { name: "Crew Ops" }).hover();
    await page.getByRole("button", { name: "Rename workspace" }).click();
    await page.getByRole("textbox", { name: "Workspace name" }).fill("Crew Ops Two");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Crew Ops Two" }).waitFor();
    await team.getByText("Crew Ops Two").waitFor();

    await team.getByRole("link", { name: "Settings" }).click();
    await page.getByText("Workspace policy", { exact: true }).waitFor();
    await page.getByText("Digest policy", { exact: true }).waitFor();
    await page.getByRole("list", { name: "Member digest policies" }).getByText("Mel Member").waitFor();
    expect(await page.getByRole("note").count()).toBe(0);
    await context.close();
  });

  test("an admin invites and manages seats and removals, sees roles as badges, and only the digest policy", async () => {
    const { context, page } = await open("ann@example.com", [ann.id]);
    await go(page, "/workspace/people");
    await page.getByText("4 people · invite teammates and manage who's in.").waitFor();
    await page.getByText("Invite people", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "Rename workspace" }).count()).toBe(0);
    expect(await countOf(page, "combobox", /^Role of /)).toBe(0);
    expect(await countOf(page, "button", /^Remove /)).toBe(3);
    expect(await countOf(page, "button", /^Cover$/)).toBe(3);
    // The invite note's full stop stays on the line of the badge before it, at any width.
    const stopFollowsBadge = () =>
      page.evaluate(() => {
        const badge = [...document.querySelectorAll("span")].find((el) => el.textContent === "documents")!;
        const after = badge.nextSibling!;
        const range = document.createRange();
        range.setStart(after, 0);
        range.setEnd(after, 1);
        const [stop, mark] = [range.getBoundingClientRect(), badge.getBoundingClientRect()];
        return { text: after.textContent?.[0], sameLine: stop.top < mark.bottom && mark.top < stop.bottom };
      });
    for (const width of [960, 1040, 1120, 1200, 1280])
      await page
        .setViewportSize({ width, height: 800 })
        .then(async () => expect({ width, ...(await stopFollowsBadge()) }).toEqual({ width, text: ".", sameLine: true }));

    await go(page, "/workspace/settings");
    await page.getByText("Digest policy", { exact: true }).waitFor();
    expect(await page.getByText("Workspace policy", { exact: true }).count()).toBe(0);
    expect(await page.getByRole("note").count()).toBe(0);
    await context.close();
  });

  test("a member sees the people without controls and, on the settings page, only the note", async () => {
    const { context, page } = await open("mel@example.com", [mel.id]);
    await go(page, "/workspace/people");
    await page.getByText("4 people.", { exact: true }).waitFor();
    expect(await page.getByText("Invite people", { exact: true }).count()).toBe(0);
    expect(await members(page).getByRole("button").count()).toBe(0);
    expect(await members(page).getByText("Self-pay", { exact: true }).count()).toBe(3);

    await go(page, "/workspace/settings");
    await page.getByRole("note").getByText("Workspace settings are managed by the owner and admins.", { exact: false }).waitFor();
    expect(await page.getByText("Workspace policy", { exact: true }).count()).toBe(0);
    expect(await page.getByText("Digest policy", { exact: true }).count()).toBe(0);
    await context.close();
  });
});
