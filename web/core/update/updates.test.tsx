import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { DownloadEvent } from "../native/plugins/updater";

// The shell's bindings and the running session, as the shell would answer them.
const shell = vi.hoisted(() => ({
  check: vi.fn(),
  downloadAndInstall: vi.fn(),
  relaunch: vi.fn(),
  sessionMeetingId: vi.fn(),
  bindingsFail: false,
}));
vi.mock("../native/bridge", () => ({
  loadBinding: async (name: string) => {
    if (shell.bindingsFail) throw new Error("chunk failed to load");
    if (name === "updater") return { check: shell.check };
    if (name === "process") return { relaunch: shell.relaunch };
    throw new Error(`unexpected binding ${name}`);
  },
}));
vi.mock("../native/desktop", async (original) => ({ ...(await original<object>()), getCurrentSessionMeetingId: shell.sessionMeetingId }));
vi.mock("../crash/reporting", () => ({ reportToast: () => undefined }));

const { checkForUpdates, installUpdate, startUpdateChecks, UPDATE_CHECK_INTERVAL_MS } = await import("./updates");
const { useUpdateProgressStore, useUpdateStore } = await import("./store");
const { useToastStore } = await import("../toast/store");
const { UpdateBanner } = await import("./UpdateBanner");
const { UpdateProgressToast } = await import("./UpdateProgressToast");

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);
const found = (version: string) => ({ version, downloadAndInstall: shell.downloadAndInstall });

function insideShell(inside: boolean): void {
  const w = window as unknown as Record<string, unknown>;
  if (inside) w.__PENDRO_IPC__ = {};
  else delete w.__PENDRO_IPC__;
}

beforeEach(() => {
  insideShell(true);
  shell.bindingsFail = false;
  shell.check.mockReset();
  shell.downloadAndInstall.mockReset().mockResolvedValue(undefined);
  shell.relaunch.mockReset().mockResolvedValue(undefined);
  shell.sessionMeetingId.mockReset().mockResolvedValue(null);
  useToastStore.setState({ toasts: [] });
  useUpdateStore.getState().clear();
  useUpdateProgressStore.getState().reset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("checkForUpdates", () => {
  test("outside the shell: unsupported, nothing asked, no toast", async () => {
    insideShell(false);
    expect(await checkForUpdates({ source: "manual" })).toEqual({ kind: "unsupported" });
    expect(await installUpdate()).toEqual({ kind: "unsupported" });
    expect(shell.check).not.toHaveBeenCalled();
    expect(shell.sessionMeetingId).not.toHaveBeenCalled();
    expect(toasts()).toEqual([]);
  });

  test("bindings that fail to load: unsupported with a debug line", async () => {
    shell.bindingsFail = true;
    const debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
    expect(await checkForUpdates({ source: "manual" })).toEqual({ kind: "unsupported" });
    expect(await installUpdate()).toEqual({ kind: "unsupported" });
    expect(debug.mock.calls).toEqual([["updater plugin unavailable"], ["updater plugin unavailable"]]);
    expect(toasts()).toEqual([]);
    debug.mockRestore();
  });

  test.each([
    ["manual", [["info", "Pendro 0.3.37 is available", "Click “Update now” to install."]]],
    ["background", []],
    ["launch", []],
  ] as const)("a %s check that finds 0.3.37 stores it", async (source, told) => {
    shell.check.mockResolvedValue(found("0.3.37"));
    expect(await checkForUpdates({ source })).toEqual({ kind: "available", version: "0.3.37" });
    expect(useUpdateStore.getState().version).toBe("0.3.37");
    expect(toasts()).toEqual(told);
  });

  test.each([
    ["manual", [["success", "You're up to date", "Pendro is on the latest version."]]],
    ["background", []],
  ] as const)("a %s check that finds nothing clears the store", async (source, told) => {
    useUpdateStore.getState().setAvailable("0.3.37");
    shell.check.mockResolvedValue(null);
    expect(await checkForUpdates({ source })).toEqual({ kind: "up_to_date", version: "" });
    expect(useUpdateStore.getState()).toMatchObject({ version: null, dismissed: false });
    expect(toasts()).toEqual(told);
  });

  test.each([
    ["manual", "signature mismatch", "signature mismatch", [["error", "Couldn't check for updates", "signature mismatch"]]],
    ["manual", new Error("endpoint unreachable"), "endpoint unreachable", [["error", "Couldn't check for updates", "endpoint unreachable"]]],
    ["background", "signature mismatch", "signature mismatch", []],
    ["launch", 404, "404", []],
  ] as const)("a failing %s check (%s) keeps the stored version", async (source, failure, message, told) => {
    useUpdateStore.getState().setAvailable("0.3.37");
    shell.check.mockRejectedValue(failure);
    expect(await checkForUpdates({ source })).toEqual({ kind: "error", message });
    expect(useUpdateStore.getState().version).toBe("0.3.37");
    expect(toasts()).toEqual(told);
  });
});

describe("installUpdate", () => {
  test("downloads with progress, installs and relaunches", async () => {
    shell.check.mockResolvedValue(found("0.3.37"));
    const seen: unknown[] = [];
    shell.downloadAndInstall.mockImplementation(async (onEvent: (e: DownloadEvent) => void) => {
      const snap = () => {
        const { active, downloaded, total, phase } = useUpdateProgressStore.getState();
        seen.push({ active, downloaded, total, phase });
      };
      snap();
      onEvent({ event: "Started", data: { contentLength: 10_485_760 } });
      onEvent({ event: "Progress", data: { chunkLength: 5_242_880 } });
      snap();
      onEvent({ event: "Progress", data: { chunkLength: 5_242_880 } });
      onEvent({ event: "Finished" });
      snap();
      expect(shell.relaunch).not.toHaveBeenCalled();
    });
    expect(await installUpdate()).toEqual({ kind: "available", version: "0.3.37" });
    expect(seen).toEqual([
      { active: true, downloaded: 0, total: null, phase: "downloading" },
      { active: true, downloaded: 5_242_880, total: 10_485_760, phase: "downloading" },
      { active: true, downloaded: 10_485_760, total: 10_485_760, phase: "installing" },
    ]);
    expect(shell.relaunch).toHaveBeenCalledTimes(1);
    expect(shell.sessionMeetingId).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([]);
  });

  test("during a recording: a warning, no check and no download", async () => {
    shell.sessionMeetingId.mockResolvedValue("m-1");
    shell.check.mockResolvedValue(found("0.3.37"));
    expect(await installUpdate()).toEqual({ kind: "skipped_recording", version: "" });
    expect(toasts()).toEqual([["warning", "Recording in progress", "Finish your recording, then update."]]);
    expect(shell.check).not.toHaveBeenCalled();
    expect(shell.downloadAndInstall).not.toHaveBeenCalled();
    expect(useUpdateProgressStore.getState().active).toBe(false);
  });

  test("nothing to install: the store is cleared and the user told", async () => {
    useUpdateStore.getState().setAvailable("0.3.37");
    shell.check.mockResolvedValue(null);
    expect(await installUpdate()).toEqual({ kind: "up_to_date", version: "" });
    expect(useUpdateStore.getState().version).toBeNull();
    expect(toasts()).toEqual([["success", "You're up to date", "Pendro is on the latest version."]]);
  });

  test("a failing check again is an update failure", async () => {
    shell.check.mockRejectedValue("manifest not signed");
    expect(await installUpdate()).toEqual({ kind: "error", message: "manifest not signed" });
    expect(toasts()).toEqual([["error", "Update failed", "manifest not signed"]]);
    expect(shell.downloadAndInstall).not.toHaveBeenCalled();
  });

  test.each([
    ["download", "refused: a recording is running"],
    ["relaunch", "restart failed"],
  ])("a failing %s resets the progress and tells why", async (step, failure) => {
    useUpdateStore.getState().setAvailable("0.3.37");
    shell.check.mockResolvedValue(found("0.3.37"));
    if (step === "download")
      shell.downloadAndInstall.mockImplementation(async (onEvent: (e: DownloadEvent) => void) => {
        onEvent({ event: "Started", data: { contentLength: 100 } });
        onEvent({ event: "Progress", data: { chunkLength: 40 } });
        throw failure;
      });
    else shell.relaunch.mockRejectedValue(new Error(failure));
    expect(await installUpdate()).toEqual({ kind: "error", message: failure });
    expect(useUpdateProgressStore.getState()).toMatchObject({ active: false, version: null, downloaded: 0, total: null, phase: "idle" });
    expect(toasts()).toEqual([["error", "Update failed", failure]]);
    expect(useUpdateStore.getState().version).toBe("0.3.37");
    expect(shell.relaunch).toHaveBeenCalledTimes(step === "download" ? 0 : 1);
  });

  test("a session query that fails counts as no recording", async () => {
    shell.sessionMeetingId.mockRejectedValue("Command current_session_meeting_id not found");
    shell.check.mockResolvedValue(found("0.3.37"));
    expect(await installUpdate()).toEqual({ kind: "available", version: "0.3.37" });
    expect(shell.downloadAndInstall).toHaveBeenCalledTimes(1);
  });
});

describe("startUpdateChecks", () => {
  test("outside the shell nothing is checked, now or later", async () => {
    insideShell(false);
    vi.useFakeTimers();
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 2);
    expect(shell.check).not.toHaveBeenCalled();
  });

  test("a check now and one every 30 minutes, with one timer however often it is called", async () => {
    vi.useFakeTimers();
    shell.check.mockResolvedValue(found("0.3.37"));
    startUpdateChecks();
    startUpdateChecks();
    await vi.advanceTimersByTimeAsync(0);
    expect(shell.check).toHaveBeenCalledTimes(2);
    expect(useUpdateStore.getState().version).toBe("0.3.37");
    useUpdateStore.getState().dismiss();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(shell.check).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(shell.check).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(shell.check).toHaveBeenCalledTimes(4);
    // Background checks are silent and keep the dismissal for the same version.
    expect(useUpdateStore.getState()).toMatchObject({ version: "0.3.37", dismissed: true });
    expect(toasts()).toEqual([]);
  });
});

describe("UpdateBanner", () => {
  test("shows the stored version and hides when dismissed", () => {
    const { container } = render(<UpdateBanner />);
    expect(container.textContent).toBe("");
    act(() => useUpdateStore.getState().setAvailable("0.3.37"));
    expect(screen.getByTestId("update-banner").querySelector("p")?.textContent).toBe("Pendro v0.3.37 is available.");
    fireEvent.click(screen.getByTitle("Dismiss — update later from Settings"));
    expect(container.textContent).toBe("");
  });

  test("is busy while its installation runs and ignores clicks then", async () => {
    useUpdateStore.getState().setAvailable("0.3.37");
    let answer: (r: unknown) => void = () => undefined;
    shell.sessionMeetingId.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<UpdateBanner />);
    const button = screen.getByRole("button", { name: "Update now" });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(button.textContent).toBe("Updating…");
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer("m-1"));
    expect(screen.getByRole("button", { name: "Update now" })).not.toBeNull();
    expect(shell.sessionMeetingId).toHaveBeenCalledTimes(1);
    expect(toasts()).toEqual([["warning", "Recording in progress", "Finish your recording, then update."]]);
  });

  test("hides while an installation is active", () => {
    useUpdateStore.getState().setAvailable("0.3.37");
    useUpdateProgressStore.getState().start("0.3.37");
    const { container } = render(<UpdateBanner />);
    expect(container.textContent).toBe("");
  });
});

describe("UpdateProgressToast", () => {
  const figures = () => screen.queryByTestId("update-progress-figures")?.textContent ?? null;
  const indeterminate = () => screen.queryByTestId("update-progress-indeterminate") !== null;

  test("follows the download from start to installing", () => {
    const { container } = render(<UpdateProgressToast />);
    expect(container.textContent).toBe("");
    const p = useUpdateProgressStore.getState();
    act(() => {
      p.start("0.3.37");
      p.addChunk(2_097_152);
    });
    expect(container.textContent).toContain("Downloading Pendro 0.3.37");
    expect(container.textContent).toContain("Pendro restarts when the download finishes.");
    expect([indeterminate(), figures()]).toEqual([true, "2.0 MB"]);
    act(() => {
      p.start("0.3.37");
      p.setTotal(10_485_760);
      p.addChunk(5_242_880);
    });
    expect([indeterminate(), figures()]).toEqual([false, "50% · 5.0/10.0 MB"]);
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("50");
    act(() => p.setInstalling());
    expect(container.textContent).toContain("Installing update…");
    expect(container.textContent).toContain("Pendro will restart in a moment.");
    expect([indeterminate(), figures()]).toEqual([true, null]);
    act(() => p.reset());
    expect(container.textContent).toBe("");
  });
});
