// Drives the real shell: starts the app with a script that runs inside the
// main window's page once it has loaded, and collects what the script returns.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface ShellRun<T> {
  result: T;
  stdout: string;
  stderr: string;
  code: number | null;
  home: string;
}

export interface ShellOptions {
  env?: Record<string, string>;
  /** Called once the page has loaded, while the script runs. */
  onLoaded?: (child: ChildProcess) => Promise<void> | void;
  timeoutMs?: number;
}

export function shellBinary(): string {
  const bin = process.env.PENDRO_BIN;
  if (!bin || !existsSync(bin)) throw new Error("PENDRO_BIN must name a built pendro executable");
  return bin;
}

/** `body` is the body of an async function evaluated in the main window's page. */
export async function runInShell<T>(body: string, options: ShellOptions = {}): Promise<ShellRun<T>> {
  const home = mkdtempSync(join(tmpdir(), "pendro-e2e-"));
  const script = join(home, "script.js");
  writeFileSync(script, body);
  const child = spawn(shellBinary(), [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_RUNTIME_DIR: home,
      PENDRO_E2E_SCRIPT: script,
      ...options.env,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  let loaded = Promise.resolve();
  child.stdout.on("data", (chunk: Buffer) => {
    const before = stdout;
    stdout += chunk.toString();
    if (!before.includes("E2E-LOADED") && stdout.includes("E2E-LOADED") && options.onLoaded)
      loaded = Promise.resolve(options.onLoaded(child));
  });
  child.stderr.on("data", (chunk: Buffer) => (stderr += chunk.toString()));

  const code = await new Promise<number | null>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`shell timed out\nstdout:\n${stdout}\nstderr:\n${stderr}`));
    }, options.timeoutMs ?? 45_000);
    child.on("exit", (c) => {
      clearTimeout(timer);
      resolve(c);
    });
  });
  await loaded;
  const error = /^E2E-ERROR (.*)$/m.exec(stdout);
  if (error) throw new Error(`script failed: ${error[1]}\nstderr:\n${stderr}`);
  const line = /^E2E-RESULT (.*)$/m.exec(stdout);
  if (!line?.[1]) throw new Error(`no result (exit ${code})\nstdout:\n${stdout}\nstderr:\n${stderr}`);
  return { result: JSON.parse(line[1]) as T, stdout, stderr, code, home };
}

export function logFile(home: string): string {
  const path = join(home, "data", "app.pendro.desktop", "logs", "Pendro.log");
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}
