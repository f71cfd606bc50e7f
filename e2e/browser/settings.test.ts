// The settings page over the production bundle: it opens on Profile at
// /settings, tabs are built afresh, the profile saved across a reload,
// privacy mode from either tab, the signature stored as null when blank, the
// echo-cancellation key, no tab scrolling the window, and accounts connected
// through the fake shell's loopback sign-in.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { consentReturn, scriptOAuthAccount } from "../../tools/fake-backend/fixtures";
import { go, signIn, startBrowserBed, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";

const ada = backend.addUser("ada@example.com", PASSWORD);
seedReadyUser(backend, ada, { full_name: "Ada Lovelace", email_signature: "Ada" });
const profile = () => backend.rows("profiles").find((r) => r.id === ada.id)!;

async function openSettings(): Promise<Page> {
  const context = await bed.newContext();
  await markMainTourSeen(context, [ada.id]);
  const page = await bed.openSignedIn(context, ada.email, PASSWORD);
  await go(page, "/settings");
  await page.getByTestId("settings-page").waitFor();
  return page;
}

const toastTitles = (page: Page) => page.locator("[data-variant]").allTextContents();

describe("the settings page", () => {
  test("opens on Profile; a tab left and shown again is built afresh; the echo-cancellation key", async () => {
    const page = await openSettings();
    expect(await page.getByRole("tab", { name: "Profile" }).getAttribute("aria-selected")).toBe("true");
    expect(await page.evaluate(() => localStorage.getItem("pendro.aec_enabled"))).toBeNull();
    await page.getByRole("switch", { name: "Echo cancellation" }).click();
    expect(await page.evaluate(() => localStorage.getItem("pendro.aec_enabled"))).toBe("false");

    await page.getByRole("tab", { name: "AI preferences" }).click();
    const nudges = page.getByRole("switch", { name: "Proactive nudges" });
    await nudges.click();
    expect(await nudges.getAttribute("aria-checked")).toBe("true");
    await page.getByRole("tab", { name: "Plan" }).click();
    await page.getByRole("tab", { name: "AI preferences" }).click();
    expect(await page.getByRole("switch", { name: "Proactive nudges" }).getAttribute("aria-checked")).toBe("false");
    await page.getByRole("tab", { name: "Profile" }).click();
    expect(await page.getByRole("switch", { name: "Echo cancellation" }).getAttribute("aria-checked")).toBe("false");
    await page.context().close();
  });

  test("at the smallest window every tab opens with the mouse: the strip grows with its rows", async () => {
    const page = await openSettings();
    await page.setViewportSize({ width: 960, height: 600 });
    const tabs = page.getByRole("tab");
    const strip = await page.getByRole("tablist").boundingBox();
    for (const box of await tabs.evaluateAll((all) => all.map((t) => t.getBoundingClientRect().toJSON() as DOMRect)))
      expect(box.bottom).toBeLessThanOrEqual(strip!.y + strip!.height);
    for (const name of await tabs.allTextContents()) {
      // A plain click: Playwright refuses one that would land on whatever covers the tab.
      await page.getByRole("tab", { name }).click({ timeout: 3000 });
      expect(await page.getByRole("tab", { name }).getAttribute("aria-selected")).toBe("true");
    }
    await page.context().close();
  });

  test("with a meeting paused, the raised Feedback pill covers no row at the end of the Credits tab, at the smallest window", async () => {
    const rex = backend.addUser("rex@example.com", PASSWORD);
    seedReadyUser(backend, rex, { full_name: "Rex Paused" });
    backend.insertRows("meetings", [{ owner_id: rex.id, title: "On hold", status: "paused" }]);
    backend.insertRows("account_balances", [{ user_id: rex.id, balance_cents: 500 }]);
    backend.insertRows(
      "ledger_entries",
      Array.from({ length: 8 }, (_, i) => ({
        user_id: rex.id,
        amount_cents: -25,
        feature: "ask",
        created_at: new Date(Date.UTC(2026, 0, 20 - i)).toISOString(),
      })),
    );
    const context = await bed.newContext();
    await markMainTourSeen(context, [rex.id]);
    const page = await bed.openSignedIn(context, rex.email, PASSWORD);
    await page.setViewportSize({ width: 960, height: 600 });
    await go(page, "/settings");
    await page.getByRole("tab", { name: "Credits" }).click();
    await expect.poll(() => page.getByTestId("ledger-entry").count()).toBe(8);
    const covered = await page.evaluate(async () => {
      const main = document.querySelector("main")!;
      main.scrollTop = main.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const pill = document.querySelector("[data-testid=feedback-button]")!.getBoundingClientRect();
      const over = (b: DOMRect) => pill.left < b.right && b.left < pill.right && pill.top < b.bottom && b.top < pill.bottom;
      return [...main.querySelectorAll("button, a[href], [data-testid=ledger-entry]")]
        .filter((el) => over(el.getBoundingClientRect()))
        .map((el) => el.textContent);
    });
    expect(covered).toEqual([]);
    await context.close();
  });

  test("privacy mode from either tab writes privacy_mode; a refused write flips back", async () => {
    const page = await openSettings();
    await page.getByRole("tab", { name: "Privacy & security" }).click();
    await page.getByRole("switch", { name: "Zero third-party training" }).click();
    await expect.poll(() => profile().privacy_mode).toBe(true);
    await expect.poll(() => toastTitles(page)).toContainEqual(expect.stringContaining("Zero third-party training is on"));

    await page.getByRole("tab", { name: "Plan" }).click();
    const planSwitch = page.getByRole("switch", { name: "Zero third-party training" });
    expect(await planSwitch.getAttribute("aria-checked")).toBe("true");
    backend.injectFault({ method: "PATCH", path: "/rest/v1/profiles", status: 403, body: { message: "permission denied" }, times: 1 });
    await planSwitch.click();
    await expect.poll(() => toastTitles(page)).toContainEqual(expect.stringContaining("Couldn't update privacy setting"));
    expect(await planSwitch.getAttribute("aria-checked")).toBe("true");
    expect(profile().privacy_mode).toBe(true);
    await page.context().close();
  });

  test("a saved full name is there after a reload, in the profile and in the frame", async () => {
    const page = await openSettings();
    const name = page.getByLabel("Full name");
    await expect.poll(() => name.inputValue()).toBe("Ada Lovelace");
    await name.fill("Ada King");
    await page.getByRole("button", { name: "Save profile" }).click();
    await expect.poll(() => toastTitles(page)).toContainEqual(expect.stringContaining("Profile saved"));
    await page.reload();
    await page.getByTestId("settings-page").waitFor();
    await expect.poll(() => page.getByLabel("Full name").inputValue()).toBe("Ada King");
    await expect.poll(() => page.getByTestId("sidebar-name").innerText()).toBe("Ada King");
    expect(profile().full_name).toBe("Ada King");
    profile().full_name = "Ada Lovelace";
    await page.context().close();
  });

  test('a blank signature is stored as null with "Signature cleared"', async () => {
    const page = await openSettings();
    await page.getByLabel("Email signature").fill("  \n ");
    await page.getByRole("button", { name: "Save signature" }).click();
    await expect.poll(() => toastTitles(page)).toContainEqual(expect.stringContaining("Signature cleared"));
    expect(profile().email_signature).toBeNull();
    await page.context().close();
  });
});

test("no tab makes the window scroll: the frame stays put and the page scrolls inside it", async () => {
  const page = await openSettings();
  const overflow = () =>
    page.evaluate(() => {
      const doc = document.documentElement;
      return { down: doc.scrollHeight - window.innerHeight, across: doc.scrollWidth - window.innerWidth };
    });
  for (const name of ["Profile", "Integrations", "Notifications", "AI preferences", "Privacy & security", "API", "Plan", "Credits"]) {
    await page.getByRole("tab", { name, exact: true }).click();
    await page.locator("[role=tabpanel][data-state=active]").waitFor();
    if (name === "Plan") await page.getByTitle("Not included").first().waitFor();
    expect([name, await overflow()]).toEqual([name, { down: 0, across: 0 }]);
  }
  await page.context().close();
});

describe("connecting accounts in the shell", () => {
  const CALENDARS = "external_calendar_connections_public";
  let answer: "allow" | "deny" | "never" = "allow";
  const shell = new FakeShell()
    .linuxDesktop()
    .windows()
    .oauth((url) => {
      const back = consentReturn(backend, url);
      if (!back || answer === "never") return null;
      return answer === "allow"
        ? { ...back, error: null, realm_id: null }
        : { provider: back.provider, state: back.state, code: null, error: "access_denied", realm_id: null };
    });

  async function integrations(context: BrowserContext): Promise<Page> {
    await markMainTourSeen(context, [ada.id]);
    const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
    await signIn(page, ada.email, PASSWORD);
    await waitForFrame(page);
    await go(page, "/settings");
    await page.getByRole("tab", { name: "Integrations" }).click();
    await page.getByTestId("integrations-section").waitFor();
    return page;
  }
  // By its mark: while the brain's dialog is open the rest is hidden from the accessibility tree.
  const row = (page: Page, id: string) => page.locator(`[data-row=${id}]`);

  test("Google end to end: toast, badge and card at once, the calendar synced and read, the brain built; a disconnect takes the badge", async () => {
    answer = "allow";
    profile().subscription_tier = "pro";
    scriptOAuthAccount(backend, "google", {
      email: "ada@gmail.example",
      scopes: [
        "https://www.googleapis.com/auth/gmail.send",
        "https://www.googleapis.com/auth/calendar.events",
        "https://www.googleapis.com/auth/gmail.readonly",
      ],
    });
    const page = await integrations(await bed.newContext());
    const google = row(page, "google");
    await google.getByText("Connect", { exact: true }).waitFor();
    await google.click();
    await page.getByRole("button", { name: "Connect Google" }).click();
    await page.getByText("Google connected").waitFor();
    await page.getByText("Signed in as ada@gmail.example.").waitFor();
    await google.getByText("Connected", { exact: true }).waitFor();
    await page.getByTestId("google-card").getByText("ada@gmail.example", { exact: true }).waitFor();
    // The sync, then the calendar read after it.
    await expect
      .poll(() => {
        const paths = backend.requests.map((r) => r.path);
        const sync = paths.lastIndexOf("/functions/v1/calendar-sync");
        return sync >= 0 && paths.slice(sync).includes("/rest/v1/calendar_events");
      })
      .toBe(true);

    await page.getByText("Build your brain from Gmail?").waitFor();
    await page.getByRole("button", { name: "Build my brain" }).click();
    await page.getByText("Building your brain…").waitFor();
    await expect
      .poll(() =>
        backend
          .rows("email_ingest_prefs")
          .filter((r) => r.user_id === ada.id)
          .map((r) => r.enabled),
      )
      .toEqual([true]);
    await expect.poll(() => page.getByRole("switch", { name: "Read my email into Pendro" }).getAttribute("aria-checked")).toBe("true");

    await page.getByTestId("google-card").getByRole("button", { name: "Disconnect" }).click();
    await page.getByText("Google disconnected").waitFor();
    await google.getByText("Connect", { exact: true }).waitFor();
    expect(backend.rows(CALENDARS).filter((r) => r.user_id === ada.id)).toEqual([]);
    await page.context().close();
  });

  test("Outlook passes the PKCE check; a cancel and a browser that never returns (the page's clock)", async () => {
    answer = "allow";
    scriptOAuthAccount(backend, "outlook", { email: "ada@outlook.example", scopes: ["Mail.Send", "Calendars.ReadWrite"] });
    const context = await bed.newContext();
    await context.clock.install();
    const page = await integrations(context);
    await row(page, "outlook").click();
    await page.getByRole("button", { name: "Connect Outlook" }).click();
    await page.getByText("Outlook connected").waitFor();
    expect(
      backend
        .rows(CALENDARS)
        .filter((r) => r.user_id === ada.id)
        .map((r) => r.provider),
    ).toEqual(["outlook"]);

    answer = "deny";
    await row(page, "hubspot").click();
    await page.getByRole("button", { name: "Connect HubSpot" }).click();
    await page.getByText("Sign-in cancelled").waitFor();

    answer = "never";
    const opened = shell.opened.length;
    await page.getByRole("button", { name: "Connect HubSpot" }).click();
    await expect.poll(() => shell.opened.length).toBe(opened + 1);
    await context.clock.fastForward(300_000);
    await page.getByText("Sign-in timed out").waitFor();
    await page.getByText("The browser tab took too long. Try again — the loopback closed after 5 minutes.").waitFor();
    await context.close();
  });
});
