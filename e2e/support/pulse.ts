// A private PulseAudio daemon for shell flows, laid out as the native tests'
// (tests/support/audio/pulse_daemon.cpp): a stereo null sink as the default
// output, a mono null sink whose monitor is the default microphone, both kept
// rendering with silence, and speech played into the microphone on demand.
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export interface PulseDaemon {
  /** What a client needs to reach this daemon (PULSE_SERVER and its own folders). */
  env: Record<string, string>;
  /** Plays speech into the microphone (or into another sink, as a call plays) again and again until stopped. */
  speak(text: string, sink?: string): () => void;
  /** Runs pactl against this daemon; its exit status. */
  pactl(...args: string[]): number;
  /** A new output device, kept rendering with silence as a sound card is: one the server prefers to the microphone's sink. */
  addSink(name: string, description: string): void;
  /** Unplugs an output device: its null sink's module goes. */
  removeSink(name: string): void;
  /** Kills the daemon, as a crashing sound server goes: its clients' streams fail. */
  kill(): Promise<void>;
  /** Starts it again at the same address with the same devices. */
  revive(): Promise<void>;
  stop(): Promise<void>;
}

export async function startPulse(): Promise<PulseDaemon> {
  const dir = mkdtempSync(join(tmpdir(), "pendro-pulse-"));
  const server = `unix:${dir}/native`;
  writeFileSync(
    join(dir, "test.pa"),
    [
      ".fail",
      `load-module module-native-protocol-unix socket=${dir}/native auth-anonymous=1`,
      "load-module module-null-sink sink_name=speakers rate=44100 channels=2 sink_properties=device.description=Speakers",
      "load-module module-null-sink sink_name=mic_in rate=48000 channels=1 sink_properties=device.description=MicIn",
      `load-module module-remap-source source_name=mic master=mic_in.monitor source_properties="device.description='Test microphone'"`,
      "set-default-sink speakers",
      "set-default-source mic",
      "",
    ].join("\n"),
  );
  const env: Record<string, string> = {
    PULSE_SERVER: server,
    PULSE_RUNTIME_PATH: join(dir, "runtime"),
    PULSE_STATE_PATH: join(dir, "state"),
  };
  const childEnv = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: join(dir, "config"), ...env };
  const children: ChildProcess[] = [];
  const run = (cmd: string, args: string[]) => {
    const child = spawn(cmd, args, { env: childEnv, stdio: "ignore" });
    children.push(child);
    return child;
  };
  let daemon: ChildProcess | null = null;
  let feeders: ChildProcess[] = [];
  const up = async () => {
    daemon = run("pulseaudio", [
      "-n",
      "-F",
      join(dir, "test.pa"),
      "--daemonize=no",
      "--system=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--realtime=no",
      "--high-priority=no",
      "--disable-shm=yes",
      "--log-target=stderr",
      "--log-level=error",
    ]);
    for (let i = 0; ; i++) {
      if (existsSync(join(dir, "native")) && spawnSync("pactl", ["info"], { env: childEnv }).status === 0) break;
      if (i > 100) throw new Error("pulseaudio did not come up within 10 s");
      await sleep(100);
    }
    // An idle null sink renders in 2-second blocks; silence keeps both rendering as sound cards do.
    feeders = ["speakers", "mic_in"].map((sink) => run("pacat", ["--playback", "--raw", "--latency-msec=20", `--device=${sink}`, "/dev/zero"]));
  };
  await up();

  const pactl = (...args: string[]) => spawnSync("pactl", args, { env: childEnv }).status ?? -1;

  const end = async (child: ChildProcess) => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    for (let i = 0; i < 50 && child.exitCode === null && child.signalCode === null; i++) await sleep(100);
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  };

  return {
    env,
    speak(text, sink = "mic_in") {
      const wav = join(dir, `speech-${children.length}.wav`);
      const made = spawnSync("espeak-ng", ["-w", wav, text]);
      if (made.status !== 0) throw new Error(`espeak-ng failed: ${made.stderr}`);
      let stopped = false;
      let current: ChildProcess | null = null;
      void (async () => {
        while (!stopped) {
          current = run("paplay", [`--device=${sink}`, wav]);
          const code = await new Promise((r) => current!.once("exit", r));
          // No server to play to (killed): try again a moment later.
          if (code !== 0) await sleep(200);
        }
      })();
      return () => {
        stopped = true;
        if (current) void end(current);
      };
    },
    pactl,
    addSink(name, description) {
      const properties = `sink_properties="device.description=${description} device.class=sound device.form_factor=headset"`;
      if (pactl("load-module", "module-null-sink", `sink_name=${name}`, "rate=48000", "channels=2", properties) !== 0)
        throw new Error(`could not add the sink ${name}`);
      feeders.push(run("pacat", ["--playback", "--raw", "--latency-msec=20", `--device=${name}`, "/dev/zero"]));
    },
    removeSink(name) {
      const modules = String(spawnSync("pactl", ["list", "modules", "short"], { env: childEnv }).stdout).split("\n");
      const module = modules.find((line) => line.includes("module-null-sink") && line.includes(`sink_name=${name} `));
      if (!module || pactl("unload-module", module.split("\t")[0]!) !== 0) throw new Error(`could not remove the sink ${name}`);
    },
    async kill() {
      const gone = daemon!;
      if (gone.exitCode === null && gone.signalCode === null) {
        gone.kill("SIGKILL");
        await new Promise((r) => gone.once("exit", r));
      }
      for (const feeder of feeders) await end(feeder);
      rmSync(join(dir, "native"), { force: true });
    },
    revive: up,
    async stop() {
      for (const child of [...children].reverse()) await end(child);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
