// Drives the real shell: starts the app with a script that runs inside the
// main window's page once it has loaded, and collects what the script returns.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, writeFileSync, readFileSync, existsSync, rmSync } from "node:fs";
import { onTestFinished } from "vitest";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { scaled } from "./time";

export interface ShellRun<T> {
  result: T;
  stdout: string;
  stderr: string;
  code: number | null;
  home: string;
}

export interface RunContext {
  child: ChildProcess;
  home: string;
  /** The environment the shell runs with, for a second launch. */
  env: NodeJS.ProcessEnv;
}

export interface ShellOptions {
  env?: Record<string, string>;
  args?: string[];
  /** The program ends by itself (a quit), so the script returns nothing. */
  expectResult?: boolean;
  /** The body of an async function run in each companion window's page at every load, with `label` the window's; it has `step` too. */
  companionScript?: string;
  /** Answers the script's `await step(name, data)` calls, in the test process. */
  steps?: (name: string, data: unknown, run: RunContext) => Promise<unknown> | unknown;
  /** Lays out files in the fresh home folder before the shell starts. */
  prepareHome?: (home: string) => void;
  /** Called once the page has loaded, while the script runs. */
  onLoaded?: (child: ChildProcess) => Promise<void> | void;
  timeoutMs?: number;
}

export function shellBinary(): string {
  const bin = process.env.PENDRO_BIN;
  if (!bin || !existsSync(bin)) throw new Error("PENDRO_BIN must name a built pendro executable");
  return bin;
}

/** The local port of one of the build's service addresses (its CMake cache); the build must point at the local doubles. */
export function buildPort(setting: string, scheme: string): number {
  const cache = readFileSync(join(dirname(shellBinary()), "CMakeCache.txt"), "utf8");
  const value = new RegExp(`^${setting}:STRING=(.*)$`, "m").exec(cache)?.[1] ?? "";
  const port = new RegExp(`^${scheme}://127\\.0\\.0\\.1:(\\d+)$`).exec(value)?.[1];
  if (!port) throw new Error(`${setting} is ${value}: this flow needs a build pointed at the local doubles`);
  return Number(port);
}

// A run's home (its log, settings, web data) lives until its test ends, so the
// test can read it after the run; PENDRO_E2E_KEEP_HOMES keeps them. Outside a
// test (the benches) the caller owns it.
function removeWhenTestEnds(home: string): void {
  if (process.env.PENDRO_E2E_KEEP_HOMES) return;
  try {
    onTestFinished(() => rmSync(home, { recursive: true, force: true }));
  } catch {
    // not inside a test
  }
}

/** `body` is the body of an async function evaluated in the main window's page. */
export async function runInShell<T>(body: string, options: ShellOptions = {}): Promise<ShellRun<T>> {
  const home = mkdtempSync(join(tmpdir(), "pendro-e2e-"));
  removeWhenTestEnds(home);
  const script = join(home, "script.js");
  options.prepareHome?.(home);
  let child!: ChildProcess;
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    PENDRO_E2E_SCRIPT: script,
    ...options.env,
  };
  const steps = options.steps ? await stepServer((name, data) => options.steps!(name, data, { child, home, env })) : undefined;
  const preamble = steps
    ? `const step = (name, data) => fetch("http://127.0.0.1:${steps.port}/" + name, { method: "POST", body: JSON.stringify(data ?? null) }).then((r) => r.json());\n`
    : "";
  writeFileSync(script, preamble + body);
  if (options.companionScript !== undefined) {
    env.PENDRO_E2E_COMPANION_SCRIPT = join(home, "companion.js");
    writeFileSync(env.PENDRO_E2E_COMPANION_SCRIPT, preamble + options.companionScript);
  }
  child = spawn(shellBinary(), options.args ?? [], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stdout = "";
  let stderr = "";
  let loaded = Promise.resolve();
  child.stdout!.on("data", (chunk: Buffer) => {
    const before = stdout;
    stdout += chunk.toString();
    if (!before.includes("E2E-LOADED") && stdout.includes("E2E-LOADED") && options.onLoaded) loaded = Promise.resolve(options.onLoaded(child));
  });
  child.stderr!.on("data", (chunk: Buffer) => (stderr += chunk.toString()));

  const code = await new Promise<number | null>((resolve, reject) => {
    const timer = setTimeout(
      () => {
        child.kill("SIGKILL");
        reject(new Error(`shell timed out\nstdout:\n${stdout}\nstderr:\n${stderr}`));
      },
      scaled(options.timeoutMs ?? 45_000),
    );
    child.on("close", (c) => {
      clearTimeout(timer);
      resolve(c);
    });
  });
  await loaded;
  steps?.close();
  if (options.expectResult === false) return { result: undefined as T, stdout, stderr, code, home };
  const error = /^E2E-ERROR (.*)$/m.exec(stdout);
  if (error) throw new Error(`script failed: ${error[1]}\nstderr:\n${stderr}`);
  const line = /^E2E-RESULT (.*)$/m.exec(stdout);
  if (!line?.[1]) throw new Error(`no result (exit ${code})\nstdout:\n${stdout}\nstderr:\n${stderr}`);
  return { result: JSON.parse(line[1]) as T, stdout, stderr, code, home };
}

async function stepServer(handle: (name: string, data: unknown) => Promise<unknown> | unknown) {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c.toString()));
    req.on("end", async () => {
      try {
        const answer = await handle(req.url!.slice(1), JSON.parse(body || "null"));
        res.writeHead(200, { "content-type": "application/json", "access-control-allow-origin": "*" });
        res.end(JSON.stringify(answer ?? null));
      } catch (error) {
        res.writeHead(500, { "access-control-allow-origin": "*" });
        res.end(JSON.stringify(String(error)));
      }
    });
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  return { port: (server.address() as AddressInfo).port, close: () => server.close() };
}

export function logFile(home: string): string {
  const path = join(home, "data", "app.pendro.desktop", "logs", "Pendro.log");
  return existsSync(path) ? readFileSync(path, "utf8") : "";
}
