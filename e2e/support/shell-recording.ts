// What a recording in the real shell needs beside the app: the local speech
// service, and the page's steps from sign-in to a running capture. Shared by
// the shell flows and the shell's memory bench.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { shellBinary } from "./shell";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** A final line as the speech service sent it. */
export interface SentFinal {
  text: string;
  start: number;
}

/** One audio message as the speech service received it: its frames and each channel's RMS. */
export interface ReceivedLevels {
  connection: number;
  frames: number;
  rms: number[];
}

export interface LocalStt {
  ca: string;
  /** Every final line the service sent, in order (it logs what it sends). */
  finals(): SentFinal[];
  /** Every audio message the service received, in order. */
  levels(): ReceivedLevels[];
  stop(): Promise<void>;
}

/** The local speech service on `port`, with the CLI's extra `args` (e.g. "--final-at-close", "--line-every", "880"). */
export async function startStt(port: number, args: string[] = []): Promise<LocalStt> {
  const dir = mkdtempSync(join(tmpdir(), "pendro-stt-"));
  const binary = join(dirname(shellBinary()), "tools", "fake-stt", "fake-stt");
  const sentLog = join(dir, "sent.jsonl");
  const levelsLog = join(dir, "levels.jsonl");
  const child: ChildProcess = spawn(binary, ["--port", String(port), "--dir", dir, "--sent-log", sentLog, "--levels-log", levelsLog, ...args], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  // Why it stopped, for the failure: a port another process holds, say.
  let stderr = "";
  let spawnError = "";
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));
  child.once("error", (e) => (spawnError = e.message));
  const ca = join(dir, "ca.pem");
  for (let i = 0; !existsSync(ca) || readFileSync(ca, "utf8") === ""; i++) {
    if (i > 100 || child.exitCode !== null || spawnError) {
      child.kill("SIGKILL");
      throw new Error(`fake-stt did not start on port ${port} (exit ${child.exitCode}): ${spawnError || stderr.trim() || "no output"}`);
    }
    await sleep(100);
  }
  return {
    ca,
    finals() {
      const sent = readFileSync(sentLog, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line) as { text: string });
      return sent.flatMap(({ text }) => {
        const message = JSON.parse(text) as { type?: string; is_final?: boolean; start?: number; channel?: { alternatives?: { transcript?: string }[] } };
        const transcript = message.channel?.alternatives?.[0]?.transcript ?? "";
        return message.type === "Results" && message.is_final === true && transcript !== "" ? [{ text: transcript, start: message.start ?? 0 }] : [];
      });
    },
    levels() {
      return readFileSync(levelsLog, "utf8")
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line) as ReceivedLevels);
    },
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The page script's sign-in: defines `until(check, what, ms)`, marks the tours seen, signs in and waits for the frame. */
export const signInScript = (email: string, userId: string, password: string, waitMs = 30_000) => `const until = async (check, what, ms = ${waitMs}) => {
         const end = Date.now() + ms;
         while (!check()) {
           if (Date.now() > end) throw new Error("timed out waiting for " + what + ": " + document.body.innerText.slice(0, 400));
           await new Promise((r) => setTimeout(r, 100));
         }
       };
       for (const tour of ["main", "meeting"]) localStorage.setItem("pendro.tour." + tour + ".seen.${userId}", "2026-01-01T00:00:00.000Z");
       await until(() => document.querySelector("input[type=email]") && document.querySelector("input[type=password]"), "the sign-in form");
       const type = (input, value) => {
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
         input.dispatchEvent(new Event("input", { bubbles: true }));
       };
       type(document.querySelector("input[type=email]"), ${JSON.stringify(email)});
       type(document.querySelector("input[type=password]"), ${JSON.stringify(password)});
       document.querySelector("#sign-in-email").form.requestSubmit();
       await until(() => location.pathname === "/" && document.querySelector("[data-testid=page-title]"), "the frame");`;

/**
 * The page script's part up to a running capture: sign in, step "signed-in"
 * (answered with the meeting's id), open that meeting, wait for the capture,
 * step "recording". Defines `until(check, what, ms)` for what follows.
 */
export const openLiveRecording = (email: string, userId: string, password: string, waitMs = 30_000) => `${signInScript(email, userId, password, waitMs)}
       const meetingId = await step("signed-in");
       history.pushState(null, "", "/meeting/" + meetingId);
       dispatchEvent(new PopStateEvent("popstate"));
       const phase = () => document.querySelector("[data-testid=live-recording]")?.dataset.phase;
       await until(() => phase() === "recording", "the capture");
       await step("recording");`;
