// The review page's side panels over the production bundle: research answered
// over realtime, the documents filled in turn, a follow-up event, and a CRM
// connected through the fake shell's loopback sign-in, confirmed and undone.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { consentReturn, scriptCrmAccount, scriptFill } from "../../tools/fake-backend/fixtures";
import { go, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email: ada.email });

async function context(): Promise<BrowserContext> {
  const made = await bed.newContext();
  await markMainTourSeen(made, [ada.id]);
  return made;
}

async function openReview(page: Page, id: string): Promise<void> {
  await signIn(page, ada.email, PASSWORD);
  await waitForFrame(page);
  await go(page, `/meeting/${id}`);
  await page.getByTestId("meeting-review").waitFor();
}

/** A finished meeting with its summary already made, so the page asks for none. */
function summarized(title: string, openQuestions: string[] = []): string {
  const id = backend.insertRows("meetings", [{ owner_id: ada.id, title, status: "completed" }])[0]!.id as string;
  backend.insertRows("summaries", [
    { meeting_id: id, summary_text: `${title} went well.`, open_questions: openQuestions, generated_at: new Date().toISOString() },
  ]);
  return id;
}

describe("the review's side panels", () => {
  test("research: Quick check shows Searching…, then the answer and its sources over realtime", async () => {
    const id = summarized("Pricing review", ["What does Acme charge per seat?"]);
    const page = await bed.openBrowserPage(await context(), "/sign-in");
    await openReview(page, id);
    await expect.poll(() => backend.realtimeTopics()).toContain(`realtime:research:${id}`);
    const box = page.getByTestId("open-question");
    await box.getByRole("button", { name: /Quick check/ }).click();
    await box.getByText("Searching…").waitFor();
    expect(await box.getByRole("button").count()).toBe(0);
    const finding = backend.rows("research_findings").find((r) => r.meeting_id === id)!;
    backend.updateRows("research_findings", (r) => r.id === finding.id, {
      state: "done",
      answer: "About $40 a seat.",
      citations: [{ url: "https://acme.example/pricing", title: "Acme pricing", cited_text: "$40 per seat" }],
    });
    await box.getByText("Sources").waitFor();
    expect(await box.getByRole("link", { name: "Acme pricing" }).getAttribute("href")).toBe("https://acme.example/pricing");
    expect(backend.requestsTo("/functions/v1/research-question")).toHaveLength(1);
  });

  test("documents: two fill documents fill in turn", async () => {
    const id = summarized("Contract call");
    const field = [{ label: "Company", audience: "recipient", value: null }];
    const [first, second] = backend.insertRows("documents", [
      { owner_id: ada.id, meeting_id: id, name: "Order form", usage: "fill", state: "analyzed", fields: field, created_at: "2026-03-02T00:00:00Z" },
      { owner_id: ada.id, meeting_id: id, name: "NDA", usage: "fill", state: "analyzed", fields: field, created_at: "2026-03-01T00:00:00Z" },
    ]);
    for (const doc of [first!, second!]) scriptFill(backend, doc.id as string, [{ label: "Company", audience: "recipient", value: "Acme" }]);
    const page = await bed.openBrowserPage(await context(), "/sign-in");
    await openReview(page, id);
    const rows = page.getByTestId("document-row");
    await expect.poll(() => rows.getByTestId("document-badge").allTextContents()).toEqual(["1 / 1 filled", "1 / 1 filled"]);
    const asked = backend.requestsTo("/functions/v1/fill-document").map((r) => (JSON.parse(r.body) as { template_document_id: string }).template_document_id);
    expect(asked).toEqual([first!.id, second!.id]);
  });

  test("follow-up: an event in the connected Google calendar, with its link", async () => {
    const id = summarized("Kick-off");
    backend.insertRows("external_calendar_connections_public", [
      { user_id: ada.id, provider: "google", external_email: "ada@gmail.com", scopes: ["https://www.googleapis.com/auth/calendar.events"] },
    ]);
    const page = await bed.openBrowserPage(await context(), "/sign-in");
    await openReview(page, id);
    await page.getByRole("button", { name: "Schedule follow-up", exact: true }).click();
    const dialog = page.getByTestId("follow-up-dialog");
    await dialog.getByText("Creating on ada@gmail.com (Google)").waitFor();
    expect(await dialog.getByLabel("Title").inputValue()).toBe("Follow-up: Kick-off");
    await dialog.getByLabel("Attendees (optional)").fill("a@x.com, b@x.com; c@x.com;");
    await dialog.getByRole("button", { name: "Create event", exact: true }).click();
    await dialog.getByText("Event created").waitFor();
    await page.getByText("Added to your Google calendar.").waitFor();
    expect(await dialog.getByRole("link", { name: "Open event" }).getAttribute("href")).toMatch(/^https:\/\/calendar\.google\.com\//);
    const call = backend.mailCalendarCalls.find((c) => c.name === "gcal-create-event")!;
    expect(call.body).toMatchObject({
      attendees: ["a@x.com", "b@x.com", "c@x.com"],
      send_invites: false,
      meeting_id: id,
      notes: expect.stringContaining("Kick-off went well."),
    });
  });

  test("CRM in a browser: Connect HubSpot says the desktop app is needed", async () => {
    const id = summarized("Browser only");
    const page = await bed.openBrowserPage(await context(), "/sign-in");
    await openReview(page, id);
    await page.getByRole("button", { name: "Connect HubSpot", exact: true }).click();
    await page.getByText("Couldn't connect HubSpot").waitFor();
    await page.getByText("Connecting accounts requires the desktop app — not available in the browser preview.").waitFor();
  });

  test("CRM in the shell: HubSpot connects, proposes, writes on confirm and undoes", async () => {
    const id = summarized("Renewal");
    scriptCrmAccount(backend, "hubspot", "Acme Sales Hub");
    const shell = new FakeShell()
      .linuxDesktop()
      .windows()
      .oauth((url) => consentReturn(backend, url));
    const page = await shell.openWindow(await context(), "main", bed.origin + "/sign-in");
    await openReview(page, id);
    await page.getByRole("button", { name: "Connect HubSpot", exact: true }).click();
    await page.getByText("Connected to Acme Sales Hub.").waitFor();
    expect(shell.opened).toHaveLength(1);
    expect(shell.opened[0]).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/oauth\/consent\?state=[0-9a-f]{64}$/);
    const panel = page.getByTestId("crm-panel");
    await panel.getByText("Log this meeting as an activity in HubSpot").waitFor();
    await panel.getByRole("button", { name: "Confirm & update CRM", exact: true }).click();
    await page.getByText("1 update applied. Undo within 5 minutes below.").waitFor();
    await panel.getByRole("link", { name: "View record" }).waitFor();
    await panel.getByRole("button", { name: "Undo", exact: true }).click();
    await page.getByText("Reverted the Logged activity in HubSpot.").waitFor();
    await panel.getByText("undone", { exact: true }).waitFor();
    expect(backend.rows("integration_writes_public").map((w) => w.status)).toEqual(["undone"]);
  });
});
