// Recording a meeting in the real shell: a private PulseAudio daemon for the
// microphone, the local speech-to-text double and the fake backend at the
// build's addresses. The page signs in, opens the meeting, records, and ends it.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { seedReadyUser, startFakeBackend } from "../tools/fake-backend";
import { buildPort, runInShell, shellBinary } from "./support/shell";
import { startPulse } from "./support/pulse";

const PASSWORD = "long enough";
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function startStt(port: number): Promise<{ ca: string; stop(): Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), "pendro-stt-"));
  const binary = join(dirname(shellBinary()), "tools", "fake-stt", "fake-stt");
  const child: ChildProcess = spawn(binary, ["--port", String(port), "--dir", dir], { stdio: "ignore" });
  const ca = join(dir, "ca.pem");
  for (let i = 0; !existsSync(ca) || readFileSync(ca, "utf8") === ""; i++) {
    if (i > 100 || child.exitCode !== null) throw new Error("fake-stt did not start");
    await sleep(100);
  }
  return {
    ca,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

describe("recording in the real shell", () => {
  const cleanups: (() => Promise<void> | void)[] = [];
  afterAll(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
  });

  test("a meeting records, its transcript is stored, and End completes it", async () => {
    const pulse = await startPulse();
    cleanups.push(() => pulse.stop());
    const running = await startFakeBackend({ port: buildPort("PENDRO_BACKEND_URL", "http") });
    cleanups.push(() => running.close());
    const stt = await startStt(buildPort("PENDRO_STT_URL", "wss"));
    cleanups.push(() => stt.stop());

    const { backend } = running;
    const rita = backend.addUser("rita@example.com", PASSWORD);
    seedReadyUser(backend, rita, { full_name: "Rita Record" });
    // Made once signed in, as the record launcher would: the sign-in's load reaps meetings left "recording".
    let meetingId = "";
    const createMeeting = async () => {
      for (let i = 0; backend.requestsTo("/rest/v1/rpc/reap_stale_recordings").length === 0; i++) {
        if (i > 100) throw new Error("the sign-in's meetings load never came");
        await sleep(100);
      }
      await sleep(200);
      meetingId = backend.insertRows("meetings", [{ owner_id: rita.id, title: "Recorded in the shell", status: "recording" }])[0]!.id as string;
      return meetingId;
    };

    let stopSpeaking = null as (() => void) | null;
    cleanups.push(() => stopSpeaking?.());
    const run = await runInShell<{ saved: string[]; shown: number }>(
      `const until = async (check, what, ms = 30000) => {
         const end = Date.now() + ms;
         while (!check()) {
           if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
           await new Promise((r) => setTimeout(r, 100));
         }
       };
       for (const tour of ["main", "meeting"]) localStorage.setItem("pendro.tour." + tour + ".seen.${rita.id}", "2026-01-01T00:00:00.000Z");
       await until(() => document.querySelector("input[type=email]") && document.querySelector("input[type=password]"), "the sign-in form");
       const type = (input, value) => {
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
         input.dispatchEvent(new Event("input", { bubbles: true }));
       };
       type(document.querySelector("input[type=email]"), "${rita.email}");
       type(document.querySelector("input[type=password]"), "${PASSWORD}");
       document.querySelector("#sign-in-email").form.requestSubmit();
       await until(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]"), "the frame");
       const meetingId = await step("signed-in");
       history.pushState(null, "", "/meeting/" + meetingId);
       dispatchEvent(new PopStateEvent("popstate"));
       const phase = () => document.querySelector("[data-testid=live-recording]")?.dataset.phase;
       await until(() => phase() === "recording", "the capture");
       await step("recording");
       const count = () => Number(/View transcript \\((\\d+)\\)/.exec(document.body.innerText)?.[1] ?? 0);
       await until(() => count() >= 2, "two transcript lines", 45000);
       const shown = count();
       [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "End & summarize").click();
       await until(() => document.querySelector("[data-testid=meeting-review]") !== null, "the finished meeting");
       return { saved: [...document.querySelectorAll("[data-variant=success]")].map((t) => t.innerText), shown };`,
      {
        env: { ...pulse.env, SSL_CERT_FILE: stt.ca },
        steps: (name) => {
          if (name === "signed-in") return createMeeting();
          if (name === "recording") stopSpeaking = pulse.speak("Let us review the quarterly pipeline and the renewal plan for next month.");
          return null;
        },
        timeoutMs: 120_000,
      },
    );
    stopSpeaking?.();

    const meeting = backend.rows("meetings").find((m) => m.id === meetingId)!;
    expect(meeting.status).toBe("completed");
    expect(typeof meeting.recording_ended_at).toBe("string");
    expect(meeting.duration_seconds).toBeGreaterThan(0);
    const rows = backend.rows("transcripts").filter((r) => r.meeting_id === meetingId);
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
});
