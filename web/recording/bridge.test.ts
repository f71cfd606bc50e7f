// The recording bridge against the fake backend, a scripted shell and a local
// stand-in of the control server's stop route.
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { eventually, installFakeBackend } from "../testing/fake-backend";
import { enterFakeShell, type TestShell } from "../testing/fake-shell";
import { json } from "../../tools/fake-backend/http";
import { quietConsole } from "../testing/console";

const { backend } = await installFakeBackend();
quietConsole("warn", /^meeting-finalize failed/);
const { supabase } = await import("../core/backend/client");
const bridge = await import("./bridge");
const { getControlServerInfo } = await import("./background");

const PASSWORD = "long enough";
const ada = backend.addUser("ada@example.com", PASSWORD);
const bob = backend.addUser("bob@example.com", PASSWORD);
backend.insertRows("profiles", [{ id: ada.id, email: ada.email }]);
const [meeting] = backend.insertRows("meetings", [{ owner_id: ada.id, title: "Ada's", status: "recording" }]);
const meetingId = meeting!.id as string;
const [bobsMeeting] = backend.insertRows("meetings", [{ owner_id: bob.id, title: "Bob's" }]);

let shell: TestShell | null = null;
beforeAll(async () => {
  const { error } = await supabase.auth.signInWithPassword({ email: ada.email, password: PASSWORD });
  expect(error).toBeNull();
});
afterEach(() => {
  shell?.leave();
  shell = null;
  backend.clearFaults();
  vi.useRealTimers();
});

describe("extractKeywords", () => {
  test.each<[string, string[]]>([
    ["Meeting with Acme about Q3 pricing and the AI roadmap", ["Meeting", "Acme", "AI"]],
    ["The CRM sync with HubSpot", ["CRM", "HubSpot"]],
    ["Café Zürich", ["Caf"]],
    ["IF we ship, If not", ["IF"]],
    ["Acme_Corp and Acme2 Acme2 Go OK ok", ["Acme2", "OK"]],
    ["This That Would Could Must Might", []],
    ["", []],
  ])("%j gives %j", (text, keywords) => {
    expect(bridge.extractKeywords(text)).toEqual(keywords);
  });
});

describe("buildKeywordHints", () => {
  const seed = ({ facts = {}, account = null as null | { name: string; durable_facts?: Record<string, unknown> }, items = [] as string[] }) => {
    backend.tables.set("action_items", []);
    backend.tables.set("accounts", []);
    const profile = backend.rows("profiles").find((p) => p.id === ada.id)!;
    profile.profile_facts = facts;
    const row = backend.rows("meetings").find((m) => m.id === meetingId)!;
    row.account_id = account ? (backend.insertRows("accounts", [{ owner_id: ada.id, ...account }])[0]!.id as string) : null;
    backend.insertRows(
      "action_items",
      items.map((title, i) => ({ meeting_id: meetingId, title, created_at: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString() })),
    );
  };

  test.each([
    { name: "a fact key and its value", seeded: { facts: { company_name: "Acme Corp" } }, hints: ["company name", "Acme", "Corp"] },
    {
      name: "facts, then the account, then action items newest first",
      seeded: {
        facts: { role: "Head of Sales" },
        account: { name: "Globex", durable_facts: { stack: "Uses Salesforce", n: 3 } },
        items: ["Email Priya", "Call Omar"],
      },
      hints: ["role", "Head", "Sales", "Globex", "Uses", "Salesforce", "Call", "Omar", "Email", "Priya"],
    },
    { name: "a 41-character account name is dropped", seeded: { account: { name: "A".repeat(41) } }, hints: [] },
    { name: "a 40-character one kept", seeded: { account: { name: "A".repeat(40) } }, hints: ["A".repeat(40)] },
    {
      name: "candidates differing by outer spaces both survive",
      seeded: { facts: { team: "Acme" }, account: { name: "Acme " } },
      hints: ["team", "Acme", "Acme"],
    },
  ])("$name", async ({ seeded, hints }) => {
    seed(seeded);
    expect(await bridge.buildKeywordHints(ada.id, meetingId)).toEqual(hints);
  });

  test("only the 20 newest action items are read", async () => {
    seed({ items: Array.from({ length: 25 }, (_, i) => `Item${String(i).padStart(2, "0")}`) });
    const got = await bridge.buildKeywordHints(ada.id, meetingId);
    expect(got).toHaveLength(20);
    expect([got[0], got[19]]).toEqual(["Item24", "Item05"]);
  });

  test("the first 50 in collection order", async () => {
    seed({ facts: Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`fact_${String(i).padStart(2, "0")}`, 1])) });
    const got = await bridge.buildKeywordHints(ada.id, meetingId);
    expect(got).toHaveLength(50);
    expect(got[0]).toBe("fact 00");
    expect(got[49]).toBe("fact 49");
  });

  test("another user's action items and account never reach the hints; a failed read contributes nothing", async () => {
    seed({ facts: { team: "Platform" }, items: ["Ship Atlas"] });
    const [bobsAccount] = backend.insertRows("accounts", [{ owner_id: bob.id, name: "Initech" }]);
    backend.rows("meetings").find((m) => m.id === meetingId)!.account_id = bobsAccount!.id;
    backend.insertRows("action_items", [{ meeting_id: bobsMeeting!.id, title: "Secret Project", created_at: "2027-01-01T00:00:00Z" }]);
    expect(await bridge.buildKeywordHints(ada.id, meetingId)).toEqual(["team", "Platform", "Ship", "Atlas"]);
    backend.injectFault({ path: "/rest/v1/profiles", status: 500, times: 1 });
    expect(await bridge.buildKeywordHints(ada.id, meetingId)).toEqual(["Ship", "Atlas"]);
  });
});

describe("startRecordingCommand and stopRecordingCommand", () => {
  test.each([
    {
      name: "no hints, defaults",
      call: () => bridge.startRecordingCommand("m1", "key", []),
      args: { meetingId: "m1", deepgramToken: "key", keywords: null, privacyMode: false, aecEnabled: true },
    },
    {
      name: "hints and choices",
      call: () => bridge.startRecordingCommand("m1", "key", ["Acme"], true, false),
      args: { meetingId: "m1", deepgramToken: "key", keywords: ["Acme"], privacyMode: true, aecEnabled: false },
    },
  ])("start with $name", async ({ call, args }) => {
    shell = enterFakeShell().answer("start_recording", { sample_rate: 48000, channels: 2, started_at_unix_ms: 5, system_audio: true });
    await expect(call()).resolves.toMatchObject({ channels: 2 });
    expect(shell.argsOf("start_recording")).toEqual([args]);
  });

  test("the shell's refusals arrive as errors with its text", async () => {
    shell = enterFakeShell()
      .answer("start_recording", () => {
        throw "recording is already in progress";
      })
      .answer("stop_recording", () => {
        throw "no recording in progress";
      });
    await expect(bridge.startRecordingCommand("m1", "k", [])).rejects.toThrow(new Error("recording is already in progress"));
    await expect(bridge.stopRecordingCommand()).rejects.toThrow(new Error("no recording in progress"));
  });
});

describe("fetchTranscriptionKey", () => {
  test.each<[string, () => Response, string]>([
    ["a key", () => json(200, { key: "dg-1" }), "dg-1"],
    ["no key in the answer", () => json(200, {}), "Couldn't start transcription: unknown error"],
    ["a JSON error with a message", () => json(503, { error: { code: "x", message: "Deepgram is down" } }), "Couldn't start transcription: Deepgram is down"],
    ["a plain body, whole", () => new Response("x".repeat(300), { status: 502 }), `Couldn't start transcription: ${"x".repeat(300)}`],
    ["a JSON body without a message", () => json(500, { nope: true }), "Couldn't start transcription: Edge Function returned a non-2xx status code"],
  ])("%s", async (_, answer, expected) => {
    backend.functions.set("deepgram-token", answer);
    const got = await bridge.fetchTranscriptionKey().then(
      (key) => key,
      (e: Error) => e.message,
    );
    expect(got).toBe(expected);
    expect(backend.requestsTo("/functions/v1/deepgram-token").at(-1)?.body).toBe("{}");
  });
});

describe("finalizeMeeting", () => {
  const finalizeCalls = () => backend.requestsTo("/functions/v1/meeting-finalize").map((r) => JSON.parse(r.body) as unknown);

  test("writes whole seconds, reports the caller's figures and starts meeting-finalize", async () => {
    const before = finalizeCalls().length;
    const progress: unknown[] = [];
    const result = await bridge.finalizeMeeting({ meetingId, liveChunksInserted: 7, durationSeconds: 1234.5, onProgress: (p) => progress.push(p) });
    const row = backend.rows("meetings").find((m) => m.id === meetingId)!;
    expect(row).toMatchObject({ status: "completed", duration_seconds: 1235 });
    expect(row.recording_ended_at).toMatch(/Z$/);
    expect(progress).toEqual([{ phase: "marking" }, { phase: "done", chunksInserted: 7, durationSeconds: 1234.5 }]);
    expect(result).toMatchObject({ chunksInserted: 7, durationSeconds: 1234.5, meeting: { id: meetingId, status: "completed" } });
    await eventually(() => finalizeCalls().length === before + 1, "meeting-finalize");
    expect(finalizeCalls().at(-1)).toEqual({ meeting_id: meetingId });
  });

  test.each([
    {
      name: "a refused update",
      id: meetingId,
      fault: { method: "PATCH", path: "/rest/v1/meetings", status: 500, body: { message: "db down" }, times: 1 },
      message: "Couldn't update meeting: db down",
    },
    { name: "another user's meeting", id: bobsMeeting!.id as string, fault: null, message: "Couldn't update meeting: no row returned" },
  ])("$name throws and starts nothing", async ({ id, fault, message }) => {
    if (fault) backend.injectFault(fault);
    const before = finalizeCalls().length;
    await expect(bridge.finalizeMeeting({ meetingId: id, liveChunksInserted: 0, durationSeconds: 1 })).rejects.toThrow(message);
    expect(backend.rows("meetings").find((m) => m.id === bobsMeeting!.id)?.status).toBe("scheduled");
    await new Promise((r) => setTimeout(r, 50));
    expect(finalizeCalls().length).toBe(before);
  });

  test("an update answering after its 15 s limit rejects, and still starts meeting-finalize when it lands", async () => {
    let release!: () => void;
    backend.injectFault({ method: "PATCH", path: "/rest/v1/meetings", until: new Promise<void>((r) => (release = r)), times: 1 });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const before = finalizeCalls().length;
    const finalize = bridge.finalizeMeeting({ meetingId, liveChunksInserted: 0, durationSeconds: 20 });
    const settled = finalize.then(
      () => "resolved",
      (e: Error) => `${e.name}: ${e.message}`,
    );
    // Polled on immediates: the faked timers don't run by themselves.
    for (let i = 0; i < 1000 && !backend.requestsTo("/rest/v1/meetings").some((r) => r.method === "PATCH" && r.body.includes('"duration_seconds":20')); i++)
      await new Promise((r) => setImmediate(r));
    await vi.advanceTimersByTimeAsync(15_000);
    expect(await settled).toBe("TimeoutError: meetings.update timed out after 15000ms");
    vi.useRealTimers();
    expect(finalizeCalls().length).toBe(before);
    release();
    await eventually(() => finalizeCalls().length === before + 1, "the late meeting-finalize");
  });
});

describe("the control server", () => {
  let server: Server;
  let answer: () => { status: number; body: string } = () => ({ status: 200, body: "{}" });
  const seen: { method: string; token: string | undefined; type: string | undefined; body: string }[] = [];
  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = "";
      req.on("data", (c: Buffer) => (body += c.toString()));
      req.on("end", () => {
        const token = req.headers["x-pendro-token"] as string | undefined;
        seen.push({ method: req.method ?? "", token, type: req.headers["content-type"], body });
        const { status, body: text } = answer();
        res.writeHead(status, { "content-type": "text/plain" });
        res.end(text);
      });
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    return () => server.close();
  });

  test("info is asked once while pending, cached after a success, asked again after a failure", async () => {
    shell = enterFakeShell();
    let calls = 0;
    let fail = true;
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    shell.answer("get_control_server_info", async () => {
      calls++;
      await gate;
      if (fail) throw "control server not yet initialized";
      return { port: (server.address() as AddressInfo).port, token: "t".repeat(64) };
    });
    const first = getControlServerInfo();
    const second = getControlServerInfo();
    release();
    await expect(first).rejects.toBe("control server not yet initialized");
    await expect(second).rejects.toBe("control server not yet initialized");
    expect(calls).toBe(1);
    fail = false;
    await expect(getControlServerInfo()).resolves.toMatchObject({ token: "t".repeat(64) });
    await getControlServerInfo();
    expect(calls).toBe(2);
  });

  test.each([
    {
      name: "a stop",
      answer: () => ({ status: 200, body: '{"duration_seconds":12.5,"channels":2}' }),
      outcome: { ok: { duration_seconds: 12.5, channels: 2 } },
    },
    { name: "a refused token", answer: () => ({ status: 401, body: "bad token" }), outcome: { err: "stop_recording http 401: bad token" } },
    {
      name: "no session",
      answer: () => ({ status: 500, body: "no recording in progress" }),
      outcome: { err: "stop_recording http 500: no recording in progress" },
    },
    { name: "an empty 500", answer: () => ({ status: 500, body: "" }), outcome: { err: "stop_recording http 500: Internal Server Error" } },
    { name: "a long body", answer: () => ({ status: 504, body: "y".repeat(300) }), outcome: { err: `stop_recording http 504: ${"y".repeat(200)}` } },
  ])("stopViaControlServer: $name", async ({ answer: given, outcome }) => {
    answer = given;
    const got = await bridge.stopViaControlServer().then(
      (ok) => ({ ok }),
      (e: Error) => ({ err: e.message }),
    );
    expect(got).toEqual(outcome);
    expect(seen.at(-1)).toEqual({ method: "POST", token: "t".repeat(64), type: "application/json", body: "" });
  });
});

describe("listenTranscriptEvents", () => {
  test("only the meeting's payloads reach their handlers; the answer ends all six", async () => {
    shell = enterFakeShell();
    const got: string[] = [];
    const stop = bridge.listenTranscriptEvents("m1", {
      onSegment: (s) => got.push(`segment:${s.transcript}`),
      onError: (e) => got.push(`error:${e.message}`),
      onConnected: () => got.push("connected"),
      onReconnecting: (r) => got.push(`reconnecting:${r.attempt}/${r.max_attempts}`),
      onMetadata: (m) => got.push(`metadata:${m.request_id}`),
      onRetrying: (r) => got.push(`retrying:${r.message}`),
      onGap: (g) => got.push(`gap:${g.start_ms}+${g.duration_ms}`),
    });
    await stop.ready;
    const events = [
      "transcript_partial",
      "transcript_final",
      "transcript_error",
      "transcript_connected",
      "transcript_reconnecting",
      "transcript_metadata",
      "transcript_retrying",
      "transcript_gap",
    ];
    expect(events.map((e) => shell!.listeners(e))).toEqual(events.map(() => 1));
    shell.emit("transcript_final", { meeting_id: "m2", transcript: "other", is_final: true });
    shell.emit("transcript_partial", { meeting_id: "m1", transcript: "par", is_final: false });
    shell.emit("transcript_final", { meeting_id: "m1", transcript: "fin", is_final: true });
    shell.emit("transcript_error", { meeting_id: "m1", message: "gave up" });
    shell.emit("transcript_connected", { meeting_id: "m1" });
    shell.emit("transcript_reconnecting", { meeting_id: "m1", attempt: 1, max_attempts: 3 });
    shell.emit("transcript_metadata", { meeting_id: "m1", request_id: "r1", duration_seconds: 1, channels: 2 });
    shell.emit("transcript_retrying", { meeting_id: "m1", message: "ws connect: refused" });
    shell.emit("transcript_gap", { meeting_id: "m2", start_ms: 1, duration_ms: 2 });
    shell.emit("transcript_gap", { meeting_id: "m1", start_ms: 1000, duration_ms: 25000 });
    expect(got).toEqual([
      "segment:par",
      "segment:fin",
      "error:gave up",
      "connected",
      "reconnecting:1/3",
      "metadata:r1",
      "retrying:ws connect: refused",
      "gap:1000+25000",
    ]);
    stop();
    expect(events.map((e) => shell!.listeners(e))).toEqual(events.map(() => 0));
  });

  test("ended before the subscriptions are made, none stays", async () => {
    shell = enterFakeShell();
    const stop = bridge.listenTranscriptEvents("m1", { onSegment: () => undefined });
    stop();
    await stop.ready;
    expect(shell.listeners("transcript_final")).toBe(0);
    expect(shell.listeners("transcript_error")).toBe(0);
  });
});

describe("outside the shell", () => {
  test("reads answer quietly, actions throw, and nothing is asked", async () => {
    expect(await bridge.probeMic()).toBe("authorized");
    expect(await bridge.getAudioLevel()).toBe(0);
    await expect(bridge.startRecordingCommand("m", "k", [])).rejects.toThrow(/^Audio capture requires the desktop app\. /);
    await expect(bridge.stopRecordingCommand()).rejects.toThrow(/^Audio capture requires the desktop app\.$/);
    await expect(bridge.openMicPrivacySettings()).resolves.toBeUndefined();
    const stop = bridge.listenTranscriptEvents("m", { onSegment: () => undefined });
    await stop.ready;
    stop();
  });
});

describe("openMicPrivacySettings", () => {
  test.each([
    { platform: "windows", opened: "ms-settings:privacy-microphone" },
    { platform: "macos", opened: "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" },
    { platform: "linux", opened: "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone" },
  ])("on $platform it asks the opener for the settings page, and a refusal is swallowed", async ({ platform, opened }) => {
    shell = enterFakeShell()
      .answer("plugin:os|platform", platform)
      .answer("plugin:shell|open", () => {
        throw "system settings pages cannot be opened on this platform";
      });
    await expect(bridge.openMicPrivacySettings()).resolves.toBeUndefined();
    expect(shell.argsOf("plugin:shell|open")).toEqual([{ path: opened }]);
  });
});
