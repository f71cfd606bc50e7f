import { afterEach, describe, expect, test, vi } from "vitest";

// The real loader, counted: outside the shell no binding may even be requested.
const loads = vi.hoisted(() => ({ names: [] as string[] }));
vi.mock("../core/native/bridge", async (original) => {
  const real = await original<typeof import("../core/native/bridge")>();
  return {
    ...real,
    loadBinding: (name: Parameters<typeof real.loadBinding>[0]) => {
      loads.names.push(name);
      return real.loadBinding(name);
    },
  };
});

const { openMeetingLink } = await import("./meeting-link");
const { useToastStore } = await import("../core/toast/store");
const { NO_NATIVE_BRIDGE } = await import("../core/native/ipc");

const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description]);

afterEach(() => {
  delete window.__PENDRO_IPC__;
  useToastStore.setState({ toasts: [] });
  loads.names.length = 0;
  vi.restoreAllMocks();
});

describe("openMeetingLink", () => {
  test.each(["https://meet.example.com/abc-defg-hij", "javascript:alert(document.cookie)", "data:text/html,<script>alert(1)</script>", "file:///etc/passwd"])(
    "outside the shell %s is not opened and the toast shows",
    async (url) => {
      const open = vi.spyOn(window, "open").mockImplementation(() => null);
      const before = location.href;
      await openMeetingLink(url);
      expect(open).not.toHaveBeenCalled();
      expect(location.href).toBe(before);
      expect(loads.names).toEqual([]);
      expect(toasts()).toEqual([["error", "Couldn't open meeting link", NO_NATIVE_BRIDGE]]);
    },
  );

  test.each([
    ["opened", () => Promise.resolve(null), []],
    ["refused with the shell's text", () => Promise.reject("scheme not allowed: javascript"), [["error", "Couldn't open meeting link", "scheme not allowed: javascript"]]],
    ["refused with an error", () => Promise.reject(new Error("no handler for this address")), [["error", "Couldn't open meeting link", "no handler for this address"]]],
    ["refused with something else", () => Promise.reject({ code: 7 }), [["error", "Couldn't open meeting link", "Unknown error"]]],
  ])("inside the shell, an address the opener %s", async (_case, answer, shown) => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    const invoke = vi.fn(answer);
    window.__PENDRO_IPC__ = { invoke, emit: () => Promise.resolve(null), listen: () => () => undefined };
    await openMeetingLink("https://meet.example.com/abc-defg-hij");
    expect(invoke.mock.calls).toEqual([["plugin:shell|open", { path: "https://meet.example.com/abc-defg-hij" }]]);
    expect(open).not.toHaveBeenCalled();
    expect(toasts()).toEqual(shown);
  });
});
