import { afterEach, describe, expect, test, vi } from "vitest";

// The real loader, counted: outside the shell no binding may even be requested.
const loads = vi.hoisted(() => ({ names: [] as string[] }));
vi.mock("../../core/native/bridge", async (original) => {
  const real = await original<typeof import("../../core/native/bridge")>();
  return {
    ...real,
    loadBinding: (name: Parameters<typeof real.loadBinding>[0]) => {
      loads.names.push(name);
      return real.loadBinding(name);
    },
  };
});

const { looksLikeOnlineMeeting, meetingLinkHost, openMeetingLink, safeMeetingUrl } = await import("./meeting-link");
const { useToastStore } = await import("../../core/toast/store");
const { NO_NATIVE_BRIDGE } = await import("../../core/native/ipc");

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
    [
      "refused with the shell's text",
      () => Promise.reject("scheme not allowed: javascript"),
      [["error", "Couldn't open meeting link", "scheme not allowed: javascript"]],
    ],
    [
      "refused with an error",
      () => Promise.reject(new Error("no handler for this address")),
      [["error", "Couldn't open meeting link", "no handler for this address"]],
    ],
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

describe("safeMeetingUrl", () => {
  test.each<[string, unknown]>([
    ["no metadata", null],
    ["metadata that is a list", ["https://meet.example.com/a"]],
    ["no link", {}],
    ["a link that is no text", { meeting_url: 42 }],
    ["another scheme", { meeting_url: "ftp://meet.example.com/a" }],
    ["a script", { meeting_url: "javascript:alert(1)" }],
    ["a scheme-relative link", { meeting_url: "//meet.example.com/a" }],
    ["a link that doesn't parse", { meeting_url: "https://exa mple.com/a" }],
    ["a user name", { meeting_url: "https://bob@meet.example.com/a" }],
    ["a user name and password", { meeting_url: "https://bob:secret@meet.example.com/a" }],
    ["localhost", { meeting_url: "http://localhost:5173/" }],
    ["localhost with a trailing dot", { meeting_url: "http://LOCALHOST./" }],
    ["a name ending in .localhost", { meeting_url: "http://app.localhost/" }],
    ["a longer name beginning with localhost", { meeting_url: "https://localhost-rooms.example.com/" }],
    ["0.0.0.0", { meeting_url: "http://0.0.0.0:8080/" }],
    ["127.0.0.1", { meeting_url: "http://127.0.0.1/" }],
    ["127.1, which is 127.0.0.1", { meeting_url: "http://127.1/" }],
    ["0x7f.1, which is 127.0.0.1", { meeting_url: "http://0x7f.1/" }],
    ["10.1.2.3", { meeting_url: "https://10.1.2.3/join" }],
    ["192.168.0.10", { meeting_url: "https://192.168.0.10/join" }],
    ["172.16.0.1", { meeting_url: "https://172.16.0.1/" }],
    ["172.31.255.255", { meeting_url: "https://172.31.255.255/" }],
    ["169.254.169.254, link-local", { meeting_url: "http://169.254.169.254/latest/meta-data" }],
    ["[::1]", { meeting_url: "http://[::1]:3000/" }],
    ["[::]", { meeting_url: "http://[::]/" }],
    ["an fc address", { meeting_url: "http://[fc00::1]/" }],
    ["an fd address", { meeting_url: "http://[fd12:3456::1]/" }],
    ["an fe80 address", { meeting_url: "http://[fe80::1]/" }],
    ["loopback mapped into IPv6", { meeting_url: "http://[::ffff:7f00:1]/" }],
    ["loopback mapped into IPv6, dotted", { meeting_url: "http://[::ffff:127.0.0.1]/" }],
    ["10.x mapped into IPv6", { meeting_url: "http://[::FFFF:10.0.0.1]/" }],
    ["192.168.x mapped into IPv6", { meeting_url: "http://[::ffff:c0a8:1]/" }],
  ])("refuses %s", (_, metadata) => {
    expect(safeMeetingUrl(metadata)).toBeNull();
  });

  test.each([
    "https://meet.example.com/abc-defg-hij",
    "https://zoom.example.com/j/123?pwd=x",
    "http://172.15.0.1/",
    "http://172.32.0.1/",
    "http://8.8.8.8/",
    "http://[::ffff:8.8.8.8]/",
    "http://[2001:db8::1]/",
    "HTTPS://Meet.Example.com/ABC",
  ])("gives %s back as stored", (url) => {
    expect(safeMeetingUrl({ meeting_url: url, other: 1 })).toBe(url);
  });
});

describe("looksLikeOnlineMeeting and meetingLinkHost", () => {
  test.each([
    [{ meetingUrl: "https://example.com/room", title: "Lunch", notes: null }, true],
    [{ meetingUrl: null, title: "Sync", notes: "Join: https://US02WEB.ZOOM.US/j/123" }, true],
    [{ meetingUrl: null, title: "meet.google.com/abc-defg-hij", notes: null }, true],
    [{ meetingUrl: null, title: "Standup", notes: "teams.live.com/meet/1" }, true],
    [{ meetingUrl: null, title: "Dentist", notes: "Bring the forms" }, false],
    [{ meetingUrl: null, title: null, notes: null }, false],
  ])("%j → %s", (event, online) => expect(looksLikeOnlineMeeting(event)).toBe(online));

  test.each([
    ["https://meet.google.com/abc", "meet.google.com"],
    ["HTTPS://Zoom.US/j/1", "zoom.us"],
    ["not a link", "not a link"],
  ])("the host of %s is %s", (url, host) => expect(meetingLinkHost(url)).toBe(host));
});
