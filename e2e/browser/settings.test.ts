// The settings page over the production bundle: it opens on Profile at
// /settings, tabs are built afresh, privacy mode from either tab, the
// signature stored as null when blank, and the echo-cancellation key.
import { describe, expect, test } from "vitest";
import type { Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { go, startBrowserBed } from "../support/browser";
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

  test('a blank signature is stored as null with "Signature cleared"', async () => {
    const page = await openSettings();
    await page.getByLabel("Email signature").fill("  \n ");
    await page.getByRole("button", { name: "Save signature" }).click();
    await expect.poll(() => toastTitles(page)).toContainEqual(expect.stringContaining("Signature cleared"));
    expect(profile().email_signature).toBeNull();
    await page.context().close();
  });
});
