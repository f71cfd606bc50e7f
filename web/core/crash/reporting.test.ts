// Outside the shell, against the fake backend. Time is moved with a fake Date
// only, so the real sockets keep working.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { quietConsole } from "../../testing/console";
import { eventually, installFakeBackend } from "../../testing/fake-backend";
import type { Toast } from "../toast/store";

const { backend } = await installFakeBackend();
const failedReports = quietConsole("debug", /^crash report failed/);
const crash = await import("./reporting");

type Body = Record<string, unknown> & { message: string; source: string };
const bodies = () => backend.crashReports.map((r) => r.body as Body);
const sent = (message: string) => bodies().filter((b) => b.message === message);

crash.installCrashReporting();
crash.installCrashReporting();

function windowError(message: string, init: ErrorEventInit = {}) {
  window.dispatchEvent(new ErrorEvent("error", { message, ...init }));
}

function rejection(reason: unknown) {
  window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason, promise: Promise.resolve() }));
}

/** Lets in-flight reports land; then asserts the count for a message. */
async function settle() {
  await new Promise((r) => setTimeout(r, 150));
}

let clock = Date.parse("2026-06-10T12:00:00Z");
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  clock += 3_600_000;
  vi.setSystemTime(clock);
  localStorage.removeItem("pendro:crashReports");
});
afterEach(() => vi.useRealTimers());

describe("the switch", () => {
  test.each([
    ["off", false],
    ["on", true],
    ["yes", true],
    [null, true],
  ])("stored %j → sent %s", async (value, expected) => {
    if (value !== null) localStorage.setItem("pendro:crashReports", value);
    const message = `switch case ${String(value)}`;
    windowError(message);
    if (expected) await eventually(() => sent(message).length === 1, message);
    await settle();
    expect(sent(message)).toHaveLength(expected ? 1 : 0);
    expect(crash.isCrashReportingEnabled()).toBe(expected);
  });

  test("setCrashReportingEnabled writes on and off", () => {
    crash.setCrashReportingEnabled(false);
    expect(localStorage.getItem("pendro:crashReports")).toBe("off");
    crash.setCrashReportingEnabled(true);
    expect(localStorage.getItem("pendro:crashReports")).toBe("on");
  });

  test("a report dropped while off doesn't count as sent", async () => {
    crash.setCrashReportingEnabled(false);
    windowError("while off");
    crash.setCrashReportingEnabled(true);
    windowError("while off");
    await eventually(() => sent("while off").length === 1, "the report once on");
  });
});

describe("dedupe", () => {
  test("the same error thrown three times in 10 seconds goes once; 61 seconds after the first, again", async () => {
    const start = Date.now();
    for (const offset of [0, 4_000, 10_000]) {
      vi.setSystemTime(start + offset);
      windowError("Cannot read properties of undefined");
    }
    await settle();
    expect(sent("Cannot read properties of undefined")).toHaveLength(1);
    vi.setSystemTime(start + 61_000);
    windowError("Cannot read properties of undefined");
    await eventually(() => sent("Cannot read properties of undefined").length === 2, "the second report");
  });

  test("messages equal in their first 200 characters are one report; another source is another", async () => {
    const head = "q".repeat(200);
    windowError(`${head}-first`);
    windowError(`${head}-second`);
    crash.reportError("renderer.manual", new Error(`${head}-first`));
    const withHead = () => bodies().filter((b) => b.message.startsWith(head));
    await eventually(() => withHead().length >= 2, "two reports");
    await settle();
    expect(
      bodies()
        .filter((b) => b.message.startsWith(head))
        .map((b) => [b.source, b.message]),
    ).toEqual([
      ["renderer.window_error", `${head}-first`],
      ["renderer.manual", `${head}-first`],
    ]);
  });

  test("after 51 different messages the first one's entry is gone", async () => {
    for (let i = 0; i <= 50; i++) crash.reportError("renderer.manual", `burst ${i}`);
    crash.reportError("renderer.manual", "burst 50");
    await eventually(() => bodies().filter((b) => b.message.startsWith("burst ")).length === 51, "51 reports");
    // "burst 0" was pushed out by the 51st; re-adding it pushes out "burst 1", "burst 2" stays.
    crash.reportError("renderer.manual", "burst 0");
    crash.reportError("renderer.manual", "burst 2");
    await eventually(() => sent("burst 0").length === 2, "the first message again");
    await settle();
    expect(sent("burst 2")).toHaveLength(1);
  });
});

describe("what each source sends", () => {
  test("a window error: message, stack, route, user agent and the file metadata", async () => {
    const error = new Error("boom");
    windowError("boom", { error, filename: "http://localhost/assets/index.js", lineno: 3, colno: 14 });
    await eventually(() => sent("boom").length === 1, "the report");
    const body = sent("boom")[0];
    expect(body).toEqual({
      source: "renderer.window_error",
      level: "error",
      message: "boom",
      stack: error.stack,
      route: "/",
      user_agent: navigator.userAgent,
      metadata: { filename: "http://localhost/assets/index.js", lineno: 3, colno: 14 },
    });
  });

  test('an empty message is "Uncaught error" and a long file address is cut to 199 and …', async () => {
    const file = `http://localhost/${"f".repeat(233)}`;
    expect(file).toHaveLength(250);
    windowError("", { filename: file, lineno: 1, colno: 2 });
    await eventually(() => sent("Uncaught error").length === 1, "the report");
    expect(sent("Uncaught error")[0]?.metadata).toEqual({ filename: `${file.slice(0, 199)}…`, lineno: 1, colno: 2 });
  });

  test.each([
    ["a number", 42, "Unhandled promise rejection", false],
    ["a text", "quota exceeded", "quota exceeded", false],
    ["an error", new Error("fetch aborted"), "fetch aborted", true],
  ])("an unhandled rejection with %s", async (_, reason, message, hasStack) => {
    rejection(reason);
    await eventually(() => sent(message).some((b) => b.source === "renderer.unhandled_promise"), message);
    const body = sent(message).find((b) => b.source === "renderer.unhandled_promise");
    expect("stack" in (body ?? {})).toBe(hasStack);
    expect(body && "metadata" in body).toBe(false);
  });

  test("toasts: a warning without description is its title; info and success are not reported", async () => {
    const base = { createdAt: Date.now(), duration: 4000 };
    crash.reportToast({ ...base, id: "tst_1_aaaa", title: "Mic muted", variant: "warning" } satisfies Toast);
    crash.reportToast({ ...base, id: "tst_1_bbbb", title: "Toast info", variant: "info" });
    crash.reportToast({ ...base, id: "tst_1_cccc", title: "Toast success", variant: "success" });
    await eventually(() => sent("Mic muted").length === 1, "the warning");
    await settle();
    expect(sent("Mic muted")[0]).toMatchObject({ source: "renderer.manual", level: "warning", metadata: { kind: "toast" } });
    expect(sent("Toast info").length + sent("Toast success").length).toBe(0);
  });

  test("reportError: texts, other values, level and meeting", async () => {
    crash.reportError("renderer.manual", { weird: true }, { flow: "start", step: 2 }, { level: "info", meeting_id: "m-9" });
    await eventually(() => sent("Unknown error").length === 1, "the report");
    expect(sent("Unknown error")[0]).toMatchObject({ level: "info", meeting_id: "m-9", metadata: { flow: "start", step: 2 } });
  });

  test("the active meeting goes with every report while it is set", async () => {
    crash.setActiveMeetingContext("meeting-1");
    windowError("during the meeting");
    await eventually(() => sent("during the meeting").length === 1, "the report");
    crash.setActiveMeetingContext(null);
    windowError("after the meeting");
    await eventually(() => sent("after the meeting").length === 1, "the report");
    expect(sent("during the meeting")[0]?.meeting_id).toBe("meeting-1");
    expect(sent("after the meeting")[0]).not.toHaveProperty("meeting_id");
  });

  test("outside the shell only the user agent describes the client", async () => {
    crash.reportError("renderer.manual", "client fields");
    await eventually(() => sent("client fields").length === 1, "the report");
    const body: Record<string, unknown> = sent("client fields")[0] ?? {};
    expect(body.user_agent).toBe(navigator.userAgent);
    for (const field of ["app_version", "os_platform", "os_version"]) expect(body).not.toHaveProperty(field);
  });

  test("an unreachable backend drops the report quietly and it is not retried within a minute", async () => {
    backend.injectFault({ path: "/functions/v1/report-crash", drop: true });
    const attempts = () => backend.requestsTo("/functions/v1/report-crash").filter((r) => r.body.includes("offline report")).length;
    expect(() => crash.reportError("renderer.manual", "offline report")).not.toThrow();
    await eventually(() => attempts() === 1, "one attempt");
    backend.clearFaults();
    crash.reportError("renderer.manual", "offline report");
    await settle();
    expect(attempts()).toBe(1);
    expect(sent("offline report")).toHaveLength(0);
    expect(failedReports.lines().length).toBeGreaterThan(0);
  });
});

describe("the reported route", () => {
  test.each([
    ["/invite/tok-secret-1", "/invite/:token"],
    ["/shared/share-77", "/shared/:id"],
    ["/shared", "/shared"],
    ["/invite", "/invite"],
    ["/meeting/m-1", "/meeting/m-1"],
  ])("%s is reported as %s", (path, reported) => {
    expect(crash.reportedRoute(path)).toBe(reported);
  });

  test("a crash on an invitation's page carries no token", async () => {
    history.pushState(null, "", "/invite/tok-secret-2");
    windowError("invite boom", {});
    await eventually(() => sent("invite boom").length === 1, "the report");
    history.pushState(null, "", "/");
    expect(JSON.stringify(sent("invite boom"))).not.toContain("tok-secret-2");
    expect(sent("invite boom")[0]).toMatchObject({ route: "/invite/:token" });
  });
});
