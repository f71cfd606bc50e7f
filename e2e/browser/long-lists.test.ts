// Lists longer than one backend read (it answers at most 1,000 rows a read),
// end to end over the production bundle: a long meeting's last line on the
// transcript page, a big team's last member on the people page.
import { afterEach, describe, expect, test } from "vitest";
import type { BrowserContext } from "playwright-core";
import { go, startBrowserBed } from "../support/browser";
import { openPastTour, readyUser } from "../support/workspaces";

const bed = await startBrowserBed();
const { backend } = bed.backend;
let context: BrowserContext | null = null;
afterEach(async () => {
  await context?.close();
  context = null;
});

describe("past one read", () => {
  test("a 3,000-line meeting: the transcript page finds its last line", async () => {
    const ada = readyUser(backend, "ada@example.com", "Ada Lovelace");
    const id = backend.insertRows("meetings", [{ owner_id: ada.id, title: "All-hands", status: "completed" }])[0]!.id as string;
    backend.insertRows(
      "transcripts",
      Array.from({ length: 3000 }, (_, i) => ({
        meeting_id: id,
        chunk_index: i,
        start_ms: i * 1000,
        text: `Line ${i}`,
        // Turns of one line each, so every line is a row of its own.
        source: i % 2 ? "system" : "mic",
        speaker_label: i % 2 ? "Other" : "You",
      })),
    );
    const opened = await openPastTour(bed, ada.email, [ada.id]);
    context = opened.context;
    const { page } = opened;
    await go(page, `/meeting/${id}/transcript`);
    await page.getByText("Line 0", { exact: true }).waitFor();
    await page.getByPlaceholder("Search within transcript…").fill("Line 2999");
    await expect.poll(() => page.getByTestId("line-text").allInnerTexts()).toEqual(["Line 2999"]);
  });

  test("a 2,500-member team, every seat covered: the people page reaches its last member, covered", async () => {
    const olive = readyUser(backend, "olive@example.com", "Olive Owner");
    const team = backend.insertRows("workspaces", [{ name: "Big Team", owner_id: olive.id }])[0]!.id as string;
    const others = Array.from({ length: 2499 }, (_, i) => ({ id: `member-${String(i + 1).padStart(4, "0")}`, name: `Person ${i + 1}` }));
    backend.insertRows(
      "profiles",
      others.map(({ id, name }) => ({ id, email: `${id}@example.com`, full_name: name })),
    );
    backend.insertRows("workspace_members", [
      { workspace_id: team, user_id: olive.id, role: "owner" },
      ...others.map(({ id }) => ({ workspace_id: team, user_id: id, role: "member", billed_by_user_id: olive.id })),
    ]);
    const opened = await openPastTour(bed, olive.email, [olive.id]);
    context = opened.context;
    const { page } = opened;
    await go(page, "/workspace/people");
    const members = page.getByRole("list", { name: "Members" });
    await members.waitFor();
    // Down to the end of whatever scrolls the page, as the wheel would take it.
    await members.evaluate((list) => {
      let scroller: HTMLElement | null = list.parentElement;
      while (scroller && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
      (scroller ?? document.scrollingElement!).scrollTo({ top: 1e9 });
    });
    const last = members.getByRole("listitem", { name: "Person 2499" });
    await last.waitFor();
    expect(await last.getByRole("button", { name: /Covered/ }).getAttribute("title")).toBe("Covered by Olive Owner — tap to release back to self-pay");
  });
});
