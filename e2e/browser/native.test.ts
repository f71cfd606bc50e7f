// The same page outside the shell and inside the fake shell.
import { describe, expect, test } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { startBrowserBed, testHooks } from "../support/browser";
import { FakeShell } from "../support/fake-shell";

const bed = await startBrowserBed();

/** Every request the page makes for one of the shell's binding modules. */
function bindingRequests(target: Page | BrowserContext): string[] {
  const seen: string[] = [];
  target.on("request", (r) => {
    if (r.url().includes("/assets/native-binding-")) seen.push(new URL(r.url()).pathname);
  });
  return seen;
}

async function nativeAnswers(page: Page) {
  return page.evaluate(async () => {
    const d = window.__PENDRO_TEST__!.desktop;
    const settle = async (p: Promise<unknown>) =>
      p.then(
        (ok) => ({ ok }),
        (e: unknown) => ({ err: e instanceof Error ? e.message : e }),
      );
    return {
      start: await settle(d.startRecording({ meetingId: "m-1", deepgramToken: "dg", keywords: null })),
      stop: await settle(d.stopRecording()),
      probe: await settle(d.probeMic()),
      session: await settle(d.currentSessionMeetingId()),
      level: await settle(d.getAudioLevel()),
      control: await settle(d.getControlServerInfo()),
      oauth: await settle(d.startOAuthFlow("google")),
      update: await settle(window.__PENDRO_TEST__!.update.checkForUpdates({ source: "manual" })),
      install: await settle(window.__PENDRO_TEST__!.update.installUpdate()),
      version: await settle(d.appVersion()),
      version2: await settle(d.appVersion()),
      links: await settle(d.deepLinksAtStart()),
    };
  });
}

describe("outside the shell", () => {
  test("every native feature gives its browser answer and no binding is fetched", async () => {
    const context = await bed.newContext();
    const page = await context.newPage();
    const bindings = bindingRequests(page);
    await page.goto(bed.origin + "/");
    await testHooks(page);
    const answers = await nativeAnswers(page);
    expect(answers.start).toEqual({ err: expect.stringMatching(/^Audio capture requires the desktop app\. \S/) });
    expect(answers.stop).toEqual({ err: "Audio capture requires the desktop app." });
    expect(answers).toMatchObject({
      probe: { ok: "authorized" },
      session: { ok: null },
      level: { ok: 0 },
      control: { err: "The control server is only available in the desktop runtime." },
      oauth: { err: "Connecting accounts requires the desktop app — not available in the browser preview." },
      update: { ok: { kind: "unsupported" } },
      install: { ok: { kind: "unsupported" } },
      version: { ok: "dev" },
      links: { ok: [] },
    });
    const subscribed = await page.evaluate(async () => {
      const unsubscribe = await window.__PENDRO_TEST__!.desktop.listenNative("session_state", () => undefined);
      unsubscribe();
      return typeof unsubscribe;
    });
    expect(subscribed).toBe("function");
    expect(await page.evaluate(() => "__PENDRO_IPC__" in window)).toBe(false);
    expect(bindings).toEqual([]);
  });

  test("a crash report carries the user agent only", async () => {
    const context = await bed.newContext();
    const page = await bed.openBrowserPage(context);
    await testHooks(page);
    await page.evaluate(() => window.__PENDRO_TEST__!.crash.reportError("renderer.manual", "browser report"));
    await expect.poll(() => bed.backend.backend.crashReports.filter((r) => (r.body as { message: string }).message === "browser report").length).toBe(1);
    const body = bed.backend.backend.crashReports.find((r) => (r.body as { message: string }).message === "browser report")?.body as Record<string, unknown>;
    expect(body.user_agent).toMatch(/Chrome/);
    for (const field of ["app_version", "os_platform", "os_version"]) expect(body).not.toHaveProperty(field);
  });
});

describe("inside the fake shell", () => {
  test("the same page calls the shell, and each binding is fetched once", async () => {
    const shell = new FakeShell()
      .answer("start_recording", { sample_rate: 48000, channels: 2, started_at_unix_ms: 1767225600000, system_audio: true })
      .answer("stop_recording", { duration_seconds: 12.5, channels: 2 })
      .answer("probe_mic", "denied")
      .answer("current_session_meeting_id", "m-1")
      .answer("get_audio_level", 0.25)
      .fail("get_control_server_info", "control server not yet initialized")
      .answer("start_oauth_flow", (args: unknown) => ({
        provider: (args as { provider: string }).provider,
        redirect_uri: "http://localhost:53696/callback",
        state: "s",
      }))
      .answer("plugin:updater|check", null)
      .answer("plugin:app|version", "0.3.36")
      .answer("plugin:deep-link|get_current", ["pendro://share/abc"]);
    const context = await bed.newContext();
    const page = await context.newPage();
    const bindings = bindingRequests(page);
    await page.close();
    // Listen on the context: the root loads its first bindings while the page is still loading.
    const mainBindings = bindingRequests(context);
    const main = await shell.openWindow(context, "main", bed.origin + "/");
    await testHooks(main);
    // Crash reporting, installed by the root at start, and the sign-in page's version badge ask
    // for the version once each; count only the test's calls.
    const versions = () => shell.calls.filter((c) => c.cmd === "plugin:app|version").length;
    await expect.poll(versions).toBe(2);
    const versionsBefore = versions();
    const answers = await nativeAnswers(main);
    expect(answers).toEqual({
      start: { ok: { sample_rate: 48000, channels: 2, started_at_unix_ms: 1767225600000, system_audio: true } },
      stop: { ok: { duration_seconds: 12.5, channels: 2 } },
      probe: { ok: "denied" },
      session: { ok: "m-1" },
      level: { ok: 0.25 },
      control: { err: "control server not yet initialized" },
      oauth: { ok: { provider: "google", redirect_uri: "http://localhost:53696/callback", state: "s" } },
      update: { ok: { kind: "up_to_date", version: "" } },
      // The shell reports a running session, so nothing is downloaded.
      install: { ok: { kind: "skipped_recording", version: "" } },
      version: { ok: "0.3.36" },
      version2: { ok: "0.3.36" },
      links: { ok: ["pendro://share/abc"] },
    });
    expect(shell.calls.find((c) => c.cmd === "start_recording")).toEqual({
      label: "main",
      cmd: "start_recording",
      args: { meetingId: "m-1", deepgramToken: "dg", keywords: null },
    });
    // The version is one answer per run: the page's two asks reuse the one already given.
    expect(shell.calls.filter((c) => c.cmd === "plugin:app|version").length - versionsBefore).toBe(0);
    expect(bindings).toEqual([]);
    const fetched = mainBindings.map((p) => /native-binding-(.+)-[\w-]{8}\.js$/.exec(p)?.[1]).sort();
    expect(fetched).toEqual(expect.arrayContaining(["app", "deep-link", "updater"]));
    expect(new Set(fetched).size).toBe(fetched.length);
  });

  test("events travel between windows, and a native panic is reported once per window", async () => {
    const shell = new FakeShell().answer("plugin:app|version", "0.3.36").answer("plugin:os|platform", "linux").answer("plugin:os|version", "12");
    const context = await bed.newContext();
    const main = await shell.openWindow(context, "main", bed.origin + "/");
    const pill = await shell.openWindow(context, "pill", bed.origin + "/floating-pill");
    for (const page of [main, pill]) {
      await testHooks(page);
      await page.evaluate(() => window.__PENDRO_TEST__!.crash.installCrashReporting());
    }
    await pill.evaluate(async () => {
      const seen: unknown[] = [];
      (window as unknown as { seen: unknown[] }).seen = seen;
      await window.__PENDRO_TEST__!.desktop.listenNative("copilot_state", (e) => seen.push(e.payload));
    });
    await main.evaluate(() => window.__PENDRO_TEST__!.desktop.emitNative("copilot_state", { meetingId: "m-2", copilot: { suggestions: [] } }));
    await expect.poll(() => pill.evaluate(() => (window as unknown as { seen: unknown[] }).seen)).toEqual([{ meetingId: "m-2", copilot: { suggestions: [] } }]);
    expect(shell.emitted).toEqual([{ label: "main", event: "copilot_state", payload: { meetingId: "m-2", copilot: { suggestions: [] } } }]);

    const panics = () => bed.backend.backend.crashReports.map((r) => r.body as Record<string, unknown>).filter((b) => b.source === "native.panic");
    await shell.emit("native_panic", { location: "src/audio/pump.cpp:12:3" });
    await expect.poll(() => panics().length).toBe(2);
    // A signed-out main window shows the sign-in page.
    expect(
      panics()
        .map((b) => b.route)
        .sort(),
    ).toEqual(["/floating-pill", "/sign-in"]);
    for (const body of panics())
      expect(body).toMatchObject({
        message: "Native panic",
        metadata: { location: "src/audio/pump.cpp:12:3" },
        app_version: "0.3.36",
        os_platform: "linux",
        os_version: "12",
      });
    expect(await pill.evaluate(() => window.__PENDRO_WINDOW__?.label)).toBe("pill");
  });
});
