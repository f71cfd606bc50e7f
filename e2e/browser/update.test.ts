// The update flow inside the fake shell: the launch check's banner, the
// installation with its progress card, manual checks and the recording guard.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { seedReadyUser } from "../../tools/fake-backend";
import { ARTIFACTS, signIn, startBrowserBed, testHooks, waitForFrame } from "../support/browser";
import { FakeShell } from "../support/fake-shell";
import { markMainTourSeen } from "../support/tours";

const bed = await startBrowserBed();
const { backend } = bed.backend;
const PASSWORD = "long enough";
const uma = backend.addUser("uma@example.com", PASSWORD);
seedReadyUser(backend, uma, { full_name: "Uma Update" });

const META = (version: string) => ({ version, currentVersion: "0.3.36", notes: null, date: null });

/** A promise the test settles when it is ready for the shell to go on. */
function gate(): { wait: Promise<void>; open(): void } {
  let open = () => undefined as void;
  const wait = new Promise<void>((resolve) => (open = resolve));
  return { wait, open };
}

interface Script {
  /** What plugin:updater|check finds next; a string is the shell's error text. */
  found: string | null | { error: string };
  meetingId: string | null;
}

function shellFor(script: Script): FakeShell {
  return new FakeShell()
    .answer("plugin:deep-link|get_current", [])
    .answer("get_control_server_info", { port: 1, token: "t" })
    .answer("plugin:app|version", "0.3.36")
    .answer("current_session_meeting_id", () => script.meetingId)
    .answer("plugin:updater|check", () => {
      if (script.found !== null && typeof script.found === "object") throw script.found.error;
      return script.found === null ? null : META(script.found);
    })
    .answer("plugin:process|restart", null);
}

async function newContext(): Promise<BrowserContext> {
  const context = await bed.newContext();
  // The guided tour would cover the page.
  await markMainTourSeen(context, [uma.id]);
  return context;
}

async function openMain(shell: FakeShell, context: BrowserContext): Promise<Page> {
  const page = await shell.openWindow(context, "main", bed.origin + "/sign-in");
  await signIn(page, uma.email!, PASSWORD);
  await waitForFrame(page);
  return page;
}

const bannerText = (page: Page) => page.locator("[data-testid=update-banner] p");
const calls = (shell: FakeShell, cmd: string) => shell.calls.filter((c) => c.cmd === cmd);
const toastTexts = (page: Page) =>
  page.locator("[role=status][data-toast-id]").evaluateAll((cards) => cards.map((c) => (c as HTMLElement).innerText.split("\n")));

describe("the update banner", () => {
  test("the launch check shows it; a dismissal holds for that version only", async () => {
    const script: Script = { found: "0.3.37", meetingId: null };
    const shell = shellFor(script);
    const context = await newContext();
    const page = await openMain(shell, context);
    await bannerText(page).waitFor();
    expect(await bannerText(page).textContent()).toBe("Pendro v0.3.37 is available.");
    expect(await page.locator("[data-testid=update-banner] + * [data-testid=page-title]").count()).toBe(1);
    expect(await toastTexts(page)).toEqual([]);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "update-banner.png") });

    await page.getByTitle("Dismiss — update later from Settings").click();
    await bannerText(page).waitFor({ state: "detached" });
    const background = () => page.evaluate(() => window.__PENDRO_TEST__!.update.checkForUpdates({ source: "background" }));
    expect(await background()).toEqual({ kind: "available", version: "0.3.37" });
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.update.store.getState())).toMatchObject({ version: "0.3.37", dismissed: true });
    expect(await bannerText(page).count()).toBe(0);
    script.found = "0.3.38";
    expect(await background()).toEqual({ kind: "available", version: "0.3.38" });
    await page.getByText("Pendro v0.3.38 is available.").waitFor();
    expect(await toastTexts(page)).toEqual([]);
    await context.close();
  });

  test("“Update now” shows the download, then the installation, then relaunches", async () => {
    const shell = shellFor({ found: "0.3.37", meetingId: null });
    const half = gate();
    const finish = gate();
    shell.answer("plugin:updater|download_and_install", async (args: unknown) => {
      const channel = (args as { onEvent: string }).onEvent;
      await shell.emit(channel, { event: "Started", data: { contentLength: 10_485_760 } });
      await shell.emit(channel, { event: "Progress", data: { chunkLength: 5_242_880 } });
      half.open();
      await finish.wait;
      await shell.emit(channel, { event: "Finished" });
      return null;
    });
    const context = await newContext();
    const page = await openMain(shell, context);
    await page.getByRole("button", { name: "Update now" }).click();
    await half.wait;
    const card = page.locator("[data-testid=update-progress]");
    await card.getByText("50% · 5.0/10.0 MB").waitFor();
    expect(await card.innerText()).toContain("Downloading Pendro 0.3.37");
    expect(await card.getByText("Pendro restarts when the download finishes.").count()).toBe(1);
    expect(await card.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    expect(await page.locator("[data-testid=update-banner]").count()).toBe(0);
    expect(calls(shell, "plugin:process|restart")).toHaveLength(0);
    mkdirSync(ARTIFACTS, { recursive: true });
    await page.screenshot({ path: join(ARTIFACTS, "update-progress.png") });

    finish.open();
    await card.getByText("Installing update…").waitFor();
    await expect.poll(() => calls(shell, "plugin:process|restart").length).toBe(1);
    expect(await card.getByText("Pendro will restart in a moment.").count()).toBe(1);
    expect(await card.getByTestId("update-progress-figures").count()).toBe(0);
    expect(calls(shell, "current_session_meeting_id").length).toBeGreaterThan(0);
    await context.close();
  });

  test("a failing download hides the card, tells why, and the banner returns", async () => {
    const shell = shellFor({ found: "0.3.37", meetingId: null }).fail("plugin:updater|download_and_install", "signature verification failed");
    const context = await newContext();
    const page = await openMain(shell, context);
    await page.getByRole("button", { name: "Update now" }).click();
    await page.getByText("Update failed").waitFor();
    expect(await toastTexts(page)).toEqual([["Update failed", "signature verification failed"]]);
    await page.getByRole("button", { name: "Update now" }).waitFor();
    expect(await page.locator("[data-testid=update-progress]").count()).toBe(0);
    expect(calls(shell, "plugin:process|restart")).toHaveLength(0);
    await context.close();
  });

  test("during a recording nothing is downloaded", async () => {
    const shell = shellFor({ found: "0.3.37", meetingId: "m-1" }).answer("plugin:updater|download_and_install", null);
    const context = await newContext();
    const page = await openMain(shell, context);
    const checksBefore = calls(shell, "plugin:updater|check").length;
    await page.getByRole("button", { name: "Update now" }).click();
    await page.getByText("Recording in progress").waitFor();
    expect(await toastTexts(page)).toEqual([["Recording in progress", "Finish your recording, then update."]]);
    await page.getByRole("button", { name: "Update now" }).waitFor();
    expect(calls(shell, "plugin:updater|download_and_install")).toHaveLength(0);
    expect(calls(shell, "plugin:updater|check")).toHaveLength(checksBefore);
    await context.close();
  });
});

describe("manual checks", () => {
  test("tell what they found", async () => {
    const script: Script = { found: "0.3.37", meetingId: null };
    const shell = shellFor(script);
    const context = await newContext();
    const page = await openMain(shell, context);
    await bannerText(page).waitFor();
    const manual = () => page.evaluate(() => window.__PENDRO_TEST__!.update.checkForUpdates({ source: "manual" }));
    const dismissToasts = async () => {
      for (const close of await page.locator("[data-toast-id] button[aria-label=dismiss]").all()) await close.click();
      await page.locator("[data-toast-id]").first().waitFor({ state: "detached" });
    };

    expect(await manual()).toEqual({ kind: "available", version: "0.3.37" });
    await page.getByText("Pendro 0.3.37 is available").waitFor();
    expect(await toastTexts(page)).toEqual([["Pendro 0.3.37 is available", "Click “Update now” to install."]]);
    await dismissToasts();

    script.found = { error: "update endpoint answered 503" };
    expect(await manual()).toEqual({ kind: "error", message: "update endpoint answered 503" });
    expect(await toastTexts(page)).toEqual([["Couldn't check for updates", "update endpoint answered 503"]]);
    expect(await bannerText(page).textContent()).toBe("Pendro v0.3.37 is available.");
    await dismissToasts();

    script.found = null;
    expect(await manual()).toEqual({ kind: "up_to_date", version: "" });
    expect(await toastTexts(page)).toEqual([["You're up to date", "Pendro is on the latest version."]]);
    await bannerText(page).waitFor({ state: "detached" });
    await context.close();
  });

  test("outside the shell: no check at launch, and a manual one is unsupported without a toast", async () => {
    const context = await newContext();
    const page = await context.newPage();
    const bindings: string[] = [];
    page.on("request", (r) => {
      if (r.url().includes("/assets/native-binding-")) bindings.push(r.url());
    });
    await page.goto(bed.origin + "/sign-in");
    await testHooks(page);
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.update.checkForUpdates({ source: "manual" }))).toEqual({ kind: "unsupported" });
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.update.installUpdate())).toEqual({ kind: "unsupported" });
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.toasts().length)).toBe(0);
    expect(await page.evaluate(() => window.__PENDRO_TEST__!.update.store.getState().version)).toBeNull();
    expect(bindings).toEqual([]);
    await context.close();
  });
});
