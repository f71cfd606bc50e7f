// The compose dialog over the production bundle, opened from the compose store
// as the assistant would: sending through Google outside the shell, and a
// local file picked through the fake shell's dialog and file read.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ivy = backend.addUser("ivy@example.com", PASSWORD);
seedReadyUser(backend, ivy, { full_name: "Ivy Park", email_signature: "Ivy Park\nAcme Corp" });
const max = backend.addUser("max@example.com", PASSWORD);
seedReadyUser(backend, max, { full_name: "Max Other" });
backend.insertRows("external_calendar_connections_public", [
  {
    user_id: ivy.id,
    provider: "google",
    external_email: "ivy@gmail.com",
    scopes: ["https://www.googleapis.com/auth/gmail.send"],
    connected_at: "2026-03-01T09:00:00Z",
  },
  { user_id: max.id, provider: "outlook", external_email: "max@contoso.com", scopes: ["Mail.Send"], connected_at: "2026-03-02T09:00:00Z" },
]);

const gmailSends = () => backend.mailCalendarCalls.filter((c) => c.name === "gmail-send");

async function newContext(): Promise<BrowserContext> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [ivy.id]);
  return context;
}

function openDraft(page: Page, draft: { to: string[]; subject: string; body: string; meetingId?: string }) {
  return page.evaluate((d) => window.__PENDRO_TEST__!.stores.compose.getState().openDraft(d), draft);
}

describe("the compose dialog", () => {
  test("a drafted e-mail with a signature and one Cc added is sent through Google", async () => {
    const context = await newContext();
    const page = await bed.openSignedIn(context, ivy.email, PASSWORD);
    await page.waitForFunction(() => window.__PENDRO_TEST__!.auth.getState().profile?.emailSignature === "Ivy Park\nAcme Corp");
    await openDraft(page, { to: ["ann@acme.com", "bo@acme.com"], subject: "Recap of today", body: "Thanks for the time today.", meetingId: "m-7" });

    const dialog = page.getByRole("dialog", { name: "Send follow-up email" });
    await dialog.getByText("Sending from ivy@gmail.com (google)").waitFor();
    expect(await dialog.getByTestId("recipient-chip").allTextContents()).toEqual(["ann@acme.com", "bo@acme.com"]);
    expect(await dialog.getByLabel("Body").inputValue()).toBe("Thanks for the time today.\n\nIvy Park\nAcme Corp");

    await dialog.getByRole("button", { name: "Cc · Bcc" }).click();
    await dialog.getByLabel("Cc", { exact: true }).pressSequentially("cy@acme.com");
    await dialog.getByLabel("Cc", { exact: true }).press(",");
    expect(await dialog.getByTestId("recipient-chip").allTextContents()).toEqual(["ann@acme.com", "bo@acme.com", "cy@acme.com"]);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "compose-email.png") });

    const before = gmailSends().length;
    await dialog.getByRole("button", { name: "Send email", exact: true }).click();
    const toast = page.locator("[data-variant=success]");
    await toast.waitFor();
    expect(await toast.innerText()).toContain("Email sent\nSent from ivy@gmail.com · 2 recipients · 1 cc");
    expect(
      gmailSends()
        .slice(before)
        .map((c) => [c.user_id, c.body]),
    ).toStrictEqual([
      [
        ivy.id,
        {
          to: ["ann@acme.com", "bo@acme.com"],
          cc: ["cy@acme.com"],
          subject: "Recap of today",
          body: "Thanks for the time today.\n\nIvy Park\nAcme Corp",
          meeting_id: "m-7",
          idempotency_key: expect.stringMatching(/^[0-9a-f-]{36}$/),
        },
      ],
    ]);
    expect(await page.evaluate(() => localStorage.getItem("pendro.default_send_provider"))).toBe("google");
    await dialog.waitFor({ state: "detached" });
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.stores.compose.getState().open)).toBe(false);
    await context.close();
  });

  test("inside the shell, a file picked in its dialog is read at that path and sent as name, type and data", async () => {
    const pdf = "%PDF-1.4 quarterly numbers";
    const path = "C:\\Users\\ivy\\Reports\\Q3 Report.PDF";
    const shell = new FakeShell().answer("plugin:dialog|open", path).answer("plugin:fs|read_file", (args: unknown) => {
      if ((args as { path?: unknown }).path !== path) throw "path not allowed";
      return Buffer.from(pdf).toString("base64");
    });
    const context = await newContext();
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(page, ivy.email, PASSWORD);
    await waitForFrame(page);
    await openDraft(page, { to: ["ann@acme.com"], subject: "Numbers", body: "Attached." });

    const dialog = page.getByRole("dialog", { name: "Send follow-up email" });
    await dialog.getByText("Sending from ivy@gmail.com (google)").waitFor();
    await dialog.getByRole("button", { name: "Attach file" }).click();
    const chip = dialog.getByTestId("attachment-chip");
    await chip.waitFor();
    expect(await chip.textContent()).toBe("Q3 Report.PDF26B");
    expect(shell.calls.filter((c) => c.cmd.startsWith("plugin:dialog|") || c.cmd.startsWith("plugin:fs|")).map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:dialog|open", {}],
      ["plugin:fs|read_file", { path }],
    ]);

    const before = gmailSends().length;
    await dialog.getByRole("button", { name: "Send email", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
    expect(
      gmailSends()
        .slice(before)
        .map((c) => (c.body as { attachments?: unknown }).attachments),
    ).toEqual([[{ name: "Q3 Report.PDF", mime_type: "application/pdf", data: Buffer.from(pdf).toString("base64") }]]);
    await context.close();
  });
});
