// Recording a meeting in the real shell: a private PulseAudio daemon for the
// microphone, the local speech-to-text double and the fake backend at the
// build's addresses. The page signs in, opens the meeting, records, and ends it.
import { spawn, spawnSync } from "node:child_process";
import { dirname, join } from "node:path";
import { afterEach, describe, expect, test } from "vitest";
import { seedReadyUser, startFakeBackend } from "../tools/fake-backend";
import { buildPort, logFile, runInShell, shellBinary } from "./support/shell";
import { waitFor, x } from "./support/x11";
import { startPulse } from "./support/pulse";
import { openLiveRecording, signInScript, startStt } from "./support/shell-recording";

const PASSWORD = "long enough";
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The page's part up to a recording with lines: sign in, open the meeting the test makes, wait for `lines` lines. */
const recordUntil = (email: string, userId: string, lines: number) => `${openLiveRecording(email, userId, PASSWORD)}
       const count = () => Number(/View transcript \\((\\d+)\\)/.exec(document.body.innerText)?.[1] ?? 0);
       await until(() => count() >= ${lines}, "${lines} transcript lines", 45000);
       const shown = count();`;

/** The doubles a recording in the shell needs, a signed-in user's meeting made as the launcher would, and the speech. */
async function recordingBed(cleanups: (() => Promise<void> | void)[], sttArgs: string[] = []) {
  const pulse = await startPulse();
  cleanups.push(() => pulse.stop());
  const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
  cleanups.push(() => running.close());
  const stt = await startStt(buildPort("PENDRO_STT_URL", "wss"), sttArgs);
  cleanups.push(() => stt.stop());

  const { backend } = running;
  const rita = backend.addUser("rita@example.com", PASSWORD);
  seedReadyUser(backend, rita, { full_name: "Rita Record" });
  let meetingId = "";
  let stopSpeaking = null as (() => void) | null;
  cleanups.push(() => stopSpeaking?.());
  // Made once signed in and the page has gone quiet: its loads (the
  // sign-in's, the dashboard's, again after the profile's first write) reap
  // meetings left "recording" that this window didn't make.
  const createMeeting = async () => {
    for (let i = 0; backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length === 0; i++) {
      if (i > 100) throw new Error("the sign-in's meetings load never came");
      await sleep(100);
    }
    for (let seen = -1, i = 0; backend.requests.length !== seen; i++) {
      if (i > 30) throw new Error("the page never went quiet");
      seen = backend.requests.length;
      await sleep(1500);
    }
    meetingId = backend.insertRows("meetings", [{ owner_id: rita.id, title: "Recorded in the shell", status: "recording" }])[0]!.id as string;
    return meetingId;
  };
  return {
    backend,
    rita,
    pulse,
    env: { ...pulse.env, SSL_CERT_FILE: stt.ca },
    meeting: () => backend.rows("meetings").find((m) => m.id === meetingId)!,
    rows: () => backend.rows("transcripts").filter((r) => r.meeting_id === meetingId),
    /** Every final line the speech service sent, in order. */
    sentFinals: () => stt.finals(),
    /** Every audio message the speech service received: its frames and each channel's RMS. */
    levels: () => stt.levels(),
    stopSpeaking: () => stopSpeaking?.(),
    /** The steps of `recordUntil`. */
    step(name: string): Promise<unknown> | null {
      if (name === "signed-in") return createMeeting();
      if (name === "recording") stopSpeaking = pulse.speak("Let us review the quarterly pipeline and the renewal plan for next month.");
      return null;
    },
  };
}

describe("recording in the real shell", () => {
  // Each test's doubles go before the next one's start: a second sound server beside the first doesn't come up.
  const cleanups: (() => Promise<void> | void)[] = [];
  afterEach(async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  });

  test("a meeting records, its transcript is stored, and End completes it", async () => {
    const bed = await recordingBed(cleanups);
    const { backend, rita } = bed;
    const run = await runInShell<{ saved: string[]; shown: number }>(
      `${recordUntil(rita.email, rita.id, 2)}
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting");
       return { saved: [...document.querySelectorAll("[data-variant=success]")].map((t) => t.innerText), shown };`,
      { env: bed.env, steps: (name) => bed.step(name), timeoutMs: 120_000 },
    );
    bed.stopSpeaking();

    const meeting = bed.meeting();
    const meetingId = meeting.id;
    expect(meeting.status).toBe("completed");
    expect(typeof meeting.recording_ended_at).toBe("string");
    expect(meeting.duration_seconds).toBeGreaterThan(0);
    const rows = bed.rows();
    expect(rows.length).toBeGreaterThanOrEqual(run.result.shown);
    expect(rows.map((r) => r.chunk_index).sort((a, b) => (a as number) - (b as number))).toEqual(rows.map((_, i) => i));
    for (const row of rows) {
      expect(typeof row.text === "string" && row.text !== "").toBe(true);
      // The speech was played into the microphone only.
      expect([row.source, row.speaker_label]).toEqual(["mic", "You"]);
    }
    // The speech service's connection was stamped into the meeting's metadata.
    expect(meeting.metadata).toMatchObject({ deepgram_segments: [expect.objectContaining({ channels: 2 })], deepgram_channels: 2 });
    // Lines still delivered after the stop may land after the count was taken.
    const counted = Number(/Meeting saved[\s\S]*?(\d+) transcript chunks/.exec(run.result.saved.join("\n"))?.[1]);
    expect(counted).toBeGreaterThanOrEqual(run.result.shown);
    expect(counted).toBeLessThanOrEqual(rows.length);
    expect(backend.requestsTo("/functions/v1/meeting-finalize").map((r) => JSON.parse(r.body))).toEqual([{ meeting_id: meetingId }]);
    expect(backend.requestsTo("/functions/v1/deepgram-token")).toHaveLength(1);
  }, 180_000);

  test("with the event loop held 6 s at End, every final the speech service sent is stored before the meeting completes", async () => {
    // The service's last line comes after the CloseStream, so it reaches the page only after the hold.
    const bed = await recordingBed(cleanups, ["--final-at-close"]);
    const { backend, rita } = bed;
    const run = await runInShell<{ saved: string[]; shown: number; endToReviewMs: number }>(
      `${recordUntil(rita.email, rita.id, 3)}
       const clicked = Date.now();
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting", 60000);
       return { saved: [...document.querySelectorAll("[data-variant=success]")].map((t) => t.innerText), shown, endToReviewMs: Date.now() - clicked };`,
      { env: { ...bed.env, PENDRO_E2E_HOLD_LOOP_AT_STOP_MS: "6000" }, steps: (name) => bed.step(name), timeoutMs: 150_000 },
    );
    bed.stopSpeaking();

    // The hold happened, once, at the stop.
    const holds = [...run.stderr.matchAll(/^E2E-HOLD-LOOP held the event loop (\d+) ms at the stop, Unix ms (\d+) to (\d+)$/gm)];
    expect(holds, run.stderr).toHaveLength(1);
    const [held, heldFrom, heldTo] = holds[0]!.slice(1).map(Number) as [number, number, number];
    expect(held).toBeGreaterThanOrEqual(6000);
    expect(run.stderr).not.toContain("did not take the hold");
    // The capture let go and the transcript ended while the loop was still held (the log has whole seconds, in UTC).
    const log = logFile(run.home);
    for (const line of ["finalize · dropped mic stream", "finalize · transcript ended"]) {
      const at = new RegExp(`^\\[(\\d{4})-(\\d\\d)-(\\d\\d)\\]\\[(\\d\\d):(\\d\\d):(\\d\\d)\\]\\[[^\\]]*\\]\\[[^\\]]*\\] ${line}`, "m").exec(log);
      expect(at, `${line} in the log`).not.toBeNull();
      const [y, mo, d, h, mi, sec] = at!.slice(1).map(Number) as [number, number, number, number, number, number];
      const second = Date.UTC(y, mo - 1, d, h, mi, sec);
      expect(second, line).toBeGreaterThanOrEqual(Math.floor(heldFrom / 1000) * 1000);
      expect(second, line).toBeLessThan(heldTo - 2000);
    }
    // The hold reached the page: End came back to the review no sooner.
    expect(run.result.endToReviewMs).toBeGreaterThanOrEqual(6000);

    const meeting = bed.meeting();
    expect(meeting.status).toBe("completed");
    const rows = bed.rows().sort((a, b) => (a.chunk_index as number) - (b.chunk_index as number));
    expect(rows.map((r) => r.chunk_index)).toEqual(rows.map((_, i) => i));
    expect(rows.length).toBeGreaterThanOrEqual(run.result.shown);
    // No final the service sent is missing, none is doubled, and they are in order.
    const finals = bed.sentFinals();
    expect(finals.at(-1)?.text).toBe("These are the last words before the stream closed.");
    expect(rows.map((r) => r.text)).toEqual(finals.map((f) => f.text));
    // Each row was written before the meeting was marked completed.
    const requests = backend.requests;
    const completedAt = requests.findIndex((r) => r.method === "PATCH" && r.path === "/rest/v1/meetings" && r.body.includes('"completed"'));
    expect(completedAt).toBeGreaterThan(-1);
    const inserts = requests.flatMap((r, i) => (r.method === "POST" && r.path === "/rest/v1/transcripts" ? [i] : []));
    expect(inserts.length).toBeGreaterThanOrEqual(rows.length);
    expect(inserts.filter((i) => i > completedAt)).toEqual([]);
    // The toast counts what is stored.
    const counted = Number(/Meeting saved[\s\S]*?(\d+) transcript chunks/.exec(run.result.saved.join("\n"))?.[1]);
    expect(counted).toBe(rows.length);
    expect(backend.requestsTo("/functions/v1/meeting-finalize").map((r) => JSON.parse(r.body))).toEqual([{ meeting_id: meeting.id }]);
  }, 200_000);

  test("Quit Pendro from the tray during a recording leaves the meeting completed with all its lines", async () => {
    const bed = await recordingBed(cleanups);
    const { backend, rita } = bed;
    const watcher = spawn(join(dirname(shellBinary()), "tests", "sni-watcher"), [], { stdio: ["ignore", "pipe", "inherit"] });
    cleanups.push(() => void watcher.kill());
    let watcherOut = "";
    watcher.stdout!.on("data", (c: Buffer) => (watcherOut += c.toString()));
    await waitFor(() => watcherOut.includes("WATCHING"), "the tray host");
    let shown = 0;
    const run = await runInShell<undefined>(
      `${recordUntil(rita.email, rita.id, 2)}
       await step("quit", shown);
       await new Promise(() => {});`,
      {
        env: bed.env,
        expectResult: false,
        steps: async (name, data) => {
          if (name !== "quit") return bed.step(name);
          shown = data as number;
          const item = await waitFor(() => /REGISTERED (\S+)/.exec(watcherOut)?.[1], "the icon to register");
          // Quit after this step has answered: the tray menu's "Quit Pendro".
          setTimeout(
            () =>
              x(
                "gdbus",
                "call",
                "--session",
                "--dest",
                item,
                "--object-path",
                "/MenuBar",
                "--method",
                "com.canonical.dbusmenu.Event",
                "--",
                "3",
                "clicked",
                '<"">',
                "0",
              ),
            100,
          );
          return null;
        },
        timeoutMs: 120_000,
      },
    );
    bed.stopSpeaking();
    expect(run.code, run.stdout + run.stderr).toBe(0);
    const meeting = bed.meeting();
    expect(meeting.status).toBe("completed");
    const rows = bed.rows();
    expect(rows.length).toBeGreaterThanOrEqual(shown);
    expect(rows.map((r) => r.chunk_index).sort((a, b) => (a as number) - (b as number))).toEqual(rows.map((_, i) => i));
    expect(backend.requestsTo("/functions/v1/meeting-finalize").map((r) => JSON.parse(r.body))).toEqual([{ meeting_id: meeting.id }]);
    const log = logFile(run.home);
    expect(log).toContain(`exit_requested · main window finished meeting=${meeting.id}`);
  }, 180_000);

  test("the sound server restarted mid-recording: the page shows each source lost and back, and the transcript goes on", async () => {
    const bed = await recordingBed(cleanups);
    const { rita } = bed;
    const run = await runInShell<{ lost: string[]; back: string[]; before: number; after: number; saved: string[] }>(
      `${recordUntil(rita.email, rita.id, 1)}
       const notices = () => [...document.querySelectorAll("[data-testid=capture-source-lost]")].map((n) => n.innerText.trim());
       const toasts = (variant) => [...document.querySelectorAll("[data-variant=" + variant + "]")].map((t) => t.innerText);
       await step("sound-gone");
       await until(() => notices().length === 2, "both sources lost");
       const lost = notices().sort();
       await step("sound-back");
       // Each return's toast lasts 4 s: noted as it shows.
       const seen = new Set();
       await until(() => {
         for (const t of toasts("success")) if (t.includes(" now from ")) seen.add(t.split("\\n")[0]);
         return notices().length === 0 && seen.size === 2;
       }, "both sources back");
       const back = [...seen].sort();
       const before = count();
       await until(() => count() > before, "a line after the return", 45000);
       const after = count();
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting");
       return { lost, back, before, after, saved: [...toasts("success"), ...toasts("warning")] };`,
      {
        env: bed.env,
        steps: (name) => (name === "sound-gone" ? bed.pulse.kill() : name === "sound-back" ? bed.pulse.revive() : bed.step(name)),
        timeoutMs: 150_000,
      },
    );
    bed.stopSpeaking();
    expect(run.result.lost).toEqual(["Microphone lost — reconnecting…", "System audio lost — reconnecting…"]);
    // Each return names the device the source came back on.
    expect(run.result.back).toEqual(["Microphone now from Test microphone", "System audio now from Speakers"]);
    expect(run.result.after).toBeGreaterThan(run.result.before);
    expect(run.result.saved.some((t) => t.startsWith("Meeting saved\n"))).toBe(true);
    expect(bed.meeting().status).toBe("completed");
    const log = logFile(run.home);
    for (const line of [
      "audio capture · microphone stream failed: ",
      "audio capture · system stream failed: ",
      "audio capture · microphone reopened on ",
      "audio capture · system reopened on ",
    ])
      expect(log).toContain(line);
  }, 200_000);

  test("the speakers unplugged and a headset the default mid-recording: each voice keeps its channel, and the page says where system audio comes from", async () => {
    const bed = await recordingBed(cleanups);
    const { rita, pulse } = bed;
    // The mean RMS per channel of what the speech service receives over the next 3 s, once 1.5 s have settled.
    const listen = async () => {
      await sleep(1500);
      const from = bed.levels().length;
      await sleep(3000);
      const heard = bed.levels().slice(from);
      const frames = heard.reduce((n, l) => n + l.frames, 0);
      const mean = (channel: number) => Math.sqrt(heard.reduce((e, l) => e + (l.rms[channel] ?? 0) ** 2 * l.frames, 0) / Math.max(frames, 1));
      return { frames, microphone: mean(0), system: mean(1) };
    };
    const heard: Record<string, { frames: number; microphone: number; system: number }> = {};
    let stopCall = null as (() => void) | null;
    cleanups.push(() => stopCall?.());
    const run = await runInShell<{ said: string[] }>(
      `${recordUntil(rita.email, rita.id, 1)}
       const said = new Set();
       const note = () => { for (const t of document.querySelectorAll("[data-variant=success]")) said.add(t.innerText.split("\\n")[0]); };
       await step("headset");
       // The toast lasts 4 s: noted as it shows.
       await until(() => { note(); return said.has("System audio now from Headset"); }, "where system audio comes from now", 20000);
       await step("voice-only");
       await step("call-only");
       note();
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting");
       return { said: [...said] };`,
      {
        env: bed.env,
        steps: async (name) => {
          if (name === "headset") {
            pulse.addSink("headset", "Headset");
            pulse.removeSink("speakers");
            pulse.pactl("set-default-sink", "headset");
            return null;
          }
          if (name === "voice-only") {
            heard.voice = await listen();
            return null;
          }
          if (name === "call-only") {
            bed.stopSpeaking();
            stopCall = pulse.speak("Thanks, the renewal plan looks fine to us, let us sign next week.", "headset");
            heard.call = await listen();
            stopCall();
            return null;
          }
          return bed.step(name);
        },
        timeoutMs: 150_000,
      },
    );
    bed.stopSpeaking();
    expect(run.result.said).toContain("System audio now from Headset");
    // The user's voice alone: on the microphone's channel only, not a second time as the other side's.
    expect(heard.voice!.frames).toBeGreaterThan(48000);
    expect(heard.voice!.microphone).toBeGreaterThan(300);
    expect(heard.voice!.system).toBeLessThan(30);
    // The call alone, now playing on the headset: on the system channel.
    expect(heard.call!.frames).toBeGreaterThan(48000);
    expect(heard.call!.system).toBeGreaterThan(300);
    expect(heard.call!.microphone).toBeLessThan(30);
    const meeting = bed.meeting();
    expect(meeting.status).toBe("completed");
    // The moment the system sound moved is on the meeting as a gap.
    expect((meeting.metadata as { transcript_gaps?: unknown[] }).transcript_gaps?.length ?? 0).toBeGreaterThan(0);
    const log = logFile(run.home);
    expect(log).toContain("audio capture · system reopened on Headset");
  }, 200_000);

  test("killed mid-recording and launched again: the meeting is completed from its lines, with its length and a gap, and the user is told once", async () => {
    const bed = await recordingBed(cleanups);
    const { backend, rita } = bed;
    let shown = 0;
    const killed = await runInShell<undefined>(
      `${recordUntil(rita.email, rita.id, 2)}
       await step("kill", shown);
       await new Promise(() => {});`,
      {
        env: bed.env,
        expectResult: false,
        steps: (name, data, { child }) => {
          if (name !== "kill") return bed.step(name);
          shown = data as number;
          setTimeout(() => child.kill("SIGKILL"), 100);
          return null;
        },
        timeoutMs: 120_000,
      },
    );
    bed.stopSpeaking();
    expect(killed.code).toBeNull();
    expect(bed.meeting().status).toBe("recording");
    const stored = bed.rows().length;
    expect(stored).toBeGreaterThanOrEqual(shown);

    const again = await runInShell<{ notices: number; path: string; note: string | undefined }>(
      `${signInScript(rita.email, rita.id, PASSWORD)}
       const notices = () => [...document.querySelectorAll("[data-variant=info]")].filter((t) => t.innerText.includes("Your last recording was interrupted — what was transcribed is saved"));
       await until(() => notices().length > 0, "the notice");
       const shown = notices().length;
       [...notices()[0].querySelectorAll("button")].find((b) => b.textContent.trim() === "Open meeting").click();
       await until(() => document.querySelector("[data-testid=transcript-gaps]") !== null, "the meeting's gap note");
       return { notices: shown, path: location.pathname, note: document.querySelector("[data-testid=transcript-gaps]").innerText };`,
      { env: bed.env, timeoutMs: 90_000 },
    );
    const meeting = bed.meeting();
    expect(again.result).toMatchObject({ notices: 1, path: `/meeting/${meeting.id}` });
    // How much audio followed the last line can't be known: said so, with no figure.
    expect(again.result.note).toContain("the end of this meeting may be missing");
    expect(again.result.note).not.toMatch(/\d:\d\d/);
    expect(meeting.status).toBe("completed");
    const rows = bed.rows();
    expect(rows).toHaveLength(stored);
    const lastEnd = Math.max(...rows.map((r) => r.end_ms as number));
    expect(meeting.duration_seconds).toBe(Math.round(lastEnd / 1000));
    expect(meeting.metadata).toMatchObject({ transcript_gaps: [{ start_ms: lastEnd, duration_ms: null }] });
    expect(backend.requestsTo("/functions/v1/meeting-finalize").map((r) => JSON.parse(r.body))).toEqual([{ meeting_id: meeting.id }]);
  }, 240_000);
  test("a network that hangs mid-recording (packets dropped, no reset): the badge leaves Streaming live, and on return every line follows the one before", async () => {
    const bed = await recordingBed(cleanups, ["--final-at-close"]);
    const { rita } = bed;
    // The flow runs in a network namespace of its own: the speech port's packets vanish there, both ways,
    // on arrival, so senders see no error and connects wait as on a dead network.
    const port = String(buildPort("PENDRO_STT_URL", "wss"));
    const nft = (...args: string[]) => {
      const done = spawnSync("nft", args, { encoding: "utf8" });
      if (done.status !== 0) throw new Error(`nft ${args.join(" ")}: ${done.stderr}`);
    };
    const heal = () => void spawnSync("nft", ["delete", "table", "inet", "pendro_hang"]);
    cleanups.push(heal);
    const run = await runInShell<{ left: string; shown: number }>(
      `${recordUntil(rita.email, rita.id, 2)}
       const badge = () => document.querySelector("[data-status]")?.textContent;
       await until(() => badge() === "Streaming live", "Streaming live", 30000);
       await step("hang");
       await until(() => badge() !== "Streaming live", "the badge to leave Streaming live", 20000);
       const left = badge();
       await until(() => badge() === "Disconnected · retrying…", "the background retries", 90000);
       await step("return");
       const back = count();
       await until(() => count() >= back + 3, "lines after the return", 90000);
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting", 60000);
       return { left, shown };`,
      {
        env: bed.env,
        steps: (name) => {
          if (name === "hang") {
            nft("add", "table", "inet", "pendro_hang");
            nft("add", "chain", "inet", "pendro_hang", "in", "{ type filter hook input priority 0; }");
            nft("add", "rule", "inet", "pendro_hang", "in", "tcp", "dport", port, "drop");
            nft("add", "rule", "inet", "pendro_hang", "in", "tcp", "sport", port, "drop");
            return null;
          }
          if (name === "return") {
            nft("delete", "table", "inet", "pendro_hang");
            return null;
          }
          return bed.step(name);
        },
        timeoutMs: 300_000,
      },
    );
    bed.stopSpeaking();

    expect(["Connecting…", "Disconnected · retrying…"]).toContain(run.result.left);
    const meeting = bed.meeting();
    expect(meeting.status).toBe("completed");
    const rows = bed.rows().sort((a, b) => (a.chunk_index as number) - (b.chunk_index as number));
    expect(rows.length).toBeGreaterThan(run.result.shown);
    // The speech the dead socket swallowed went out again: no hole, no line twice, and nothing lost.
    const spans = rows.map((r) => [r.start_ms as number, r.end_ms as number]);
    for (let i = 1; i < spans.length; i++) expect(spans[i]![0], `line ${i} of ${JSON.stringify(spans)}`).toBe(spans[i - 1]![1]);
    expect((meeting.metadata as Record<string, unknown> | null)?.transcript_gaps).toBeUndefined();
    expect(logFile(run.home)).toMatch(/ms of audio sent but never answered, to go out again from \d+ ms/);
  }, 360_000);
});
