// Team workspaces in the frame: creating a team in the switcher, switching
// between teams, the dashboard following the active one, and what a new
// meeting and a reload take from it. Chromium against the fake backend.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { startBrowserBed } from "../support/browser";
import { openPastTour, readyUser as readyUserOf } from "../support/workspaces";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const readyUser = (email: string, name: string) => readyUserOf(backend, email, name);
function workspace(name: string, ownerId: string, members: string[], fields: Record<string, unknown> = {}) {
  const [w] = backend.insertRows("workspaces", [{ name, owner_id: ownerId, ...fields }]);
  backend.insertRows("workspace_members", [
    { workspace_id: w!.id, user_id: ownerId, role: "owner" },
    ...members.map((user_id) => ({ workspace_id: w!.id, user_id, role: "member" })),
  ]);
  return w!.id as string;
}

const tom = readyUser("tom@example.com", "Tom Team");
const tomsOwn = workspace("Tom's", tom.id, [], { created_at: "2026-01-01T00:00:00.000Z" });
const uma = readyUser("uma@example.com", "Uma Member");
const lead = readyUser("lead@example.com", "Lea Lead");
workspace("Uma's", uma.id, [], { created_at: "2026-01-01T00:00:00.000Z" });
const teamOne = workspace("Team One", lead.id, [uma.id], { created_at: "2026-01-02T00:00:00.000Z" });
const teamTwo = workspace("Team Two", lead.id, [uma.id], { created_at: "2026-01-03T00:00:00.000Z", default_meeting_visibility: "workspace" });

const open = (email: string, ids: string[]) => openPastTour(bed, email, ids);

const meetingsReadFor = (id: string) =>
  backend.requests.some((r) => r.method === "GET" && r.path === "/rest/v1/meetings" && r.query.get("workspace_id") === `eq.${id}`);
const overviewAskedFor = (id: string) =>
  backend.requestsTo("/rest/v1/rpc/workspace_manager_overview").some((r) => (JSON.parse(r.body || "{}") as { p_workspace_id?: string }).p_workspace_id === id);
const activeId = (page: Page) => page.evaluate(() => window.__PENDRO_TEST__!.stores.workspaces.getState().activeWorkspaceId);
const createMeeting = (page: Page) =>
  page.evaluate(async () => {
    const meeting = await window.__PENDRO_TEST__!.stores.meetings.getState().createMeeting({ title: "Made here" });
    return { workspace_id: meeting.workspace_id, visibility: (meeting as { visibility?: string }).visibility };
  });

describe("team workspaces", () => {
  test("a team made in the switcher becomes active, shows in the sidebar and scopes the meetings", async () => {
    const { context, page } = await open("tom@example.com", [tom.id]);
    await page.getByRole("button", { name: "Team", exact: true }).click();
    await page.getByRole("heading", { name: "Tom's" }).waitFor();
    await page.getByRole("button", { name: "Create / join team" }).click();
    const field = page.getByPlaceholder("e.g. Acme Sales");
    await field.fill("x".repeat(100));
    expect((await field.inputValue()).length).toBe(80);
    const create = page.getByRole("button", { name: "Create team" });
    await field.fill("    ");
    expect(await create.isDisabled()).toBe(true);
    await field.fill("Acme Sales");
    await create.click();
    await page.getByRole("dialog").waitFor({ state: "detached" });

    const toasts = await page.evaluate(() => window.__PENDRO_TEST__!.toasts().map((t) => [t.title, t.description]));
    expect(toasts).toContainEqual(["Team created", "“Acme Sales” is now your active workspace."]);
    const acme = backend.rows("workspaces").find((w) => w.name === "Acme Sales")!;
    expect(acme.owner_id).toBe(tom.id);
    await page.locator("nav[aria-label=Team]").getByText("Acme Sales").waitFor();
    await page.getByRole("heading", { name: "Acme Sales" }).waitFor();
    await expect.poll(() => meetingsReadFor(acme.id as string)).toBe(true);
    expect(await createMeeting(page)).toEqual({ workspace_id: acme.id, visibility: "private" });

    // The choice is Tom's and survives a reload of the window.
    await page.reload();
    await page.waitForFunction(() => window.__PENDRO_TEST__?.stores.workspaces.getState().loaded === true);
    expect(await activeId(page)).toBe(acme.id);
    expect(await page.evaluate((key) => localStorage.getItem(key), `pendro.activeWorkspaceId.${tom.id}`)).toBe(acme.id);
    expect(tomsOwn).not.toBe(acme.id);
    await context.close();
  });

  test("with two teams the popover switches, the open dashboard follows, and a new meeting takes the team's default", async () => {
    const { context, page } = await open("uma@example.com", [uma.id]);
    await page.getByRole("button", { name: "Team", exact: true }).click();
    await page.getByRole("heading", { name: "Team One" }).waitFor();
    await expect.poll(() => overviewAskedFor(teamOne)).toBe(true);

    await page.locator("button[title='Switch team']").click();
    await page.getByText("Your teams").waitFor();
    await page.getByRole("button", { name: /Team Two/ }).click();
    await page.getByRole("heading", { name: "Team Two" }).waitFor();
    await expect.poll(() => overviewAskedFor(teamTwo)).toBe(true);
    await page.getByText("Recorded by", { exact: false }).or(page.getByText("No meetings recorded in this workspace yet.")).first().waitFor();
    await expect.poll(() => meetingsReadFor(teamTwo)).toBe(true);
    expect(await createMeeting(page)).toEqual({ workspace_id: teamTwo, visibility: "workspace" });

    await page.reload();
    await page.waitForFunction(() => window.__PENDRO_TEST__?.stores.workspaces.getState().loaded === true);
    expect(await activeId(page)).toBe(teamTwo);
    await context.close();
  });
});
