// The run command's own start-up of the local doubles: the backend answers the
// demo user's password sign-in at the build's configured address, a second
// start while one runs reuses what is there, and stopping closes the ports.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { createConnection } from "node:net";
import { basename, dirname, join } from "node:path";
import { afterAll, describe, expect, test } from "vitest";
import { PUBLIC_KEY } from "../tools/fake-backend/backend";
import { DEMO_USER } from "../tools/fake-backend/fixtures";
import { shellBinary } from "./support/shell";

const ROOT = join(import.meta.dirname, "..");
const preset = basename(dirname(shellBinary()));

/** Runs `body` in bash in the checkout with scripts/local-services sourced. */
function servicesShell(body: string): { child: ChildProcessWithoutNullStreams; output: () => string; exited: Promise<number | null> } {
  const child = spawn("bash", ["-c", `set -euo pipefail; source scripts/local-services; ${body}`], { cwd: ROOT });
  let output = "";
  child.stdout.on("data", (d) => (output += String(d)));
  child.stderr.on("data", (d) => (output += String(d)));
  const exited = new Promise<number | null>((resolve) => child.on("exit", resolve));
  return { child, output: () => output, exited };
}

async function until(check: () => boolean, what: string): Promise<void> {
  for (let i = 0; i < 300; i++) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`never happened: ${what}`);
}

const portOpen = (port: number) =>
  new Promise<boolean>((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port });
    socket.once("connect", () => (socket.destroy(), resolve(true)));
    socket.once("error", () => resolve(false));
  });

describe("the run command's local services", () => {
  // Started as scripts/run starts them; held until stdin closes, then stopped by the same trap.
  const first = servicesShell(
    `trap stop_local_services EXIT; start_local_services ${preset}; echo "url=$(build_setting ${preset} PENDRO_BACKEND_URL)"; echo ready; read -r _ || true`,
  );
  afterAll(async () => {
    first.child.stdin.end();
    await first.exited;
  });

  test("the backend answers the demo user's password sign-in at the configured address", async () => {
    await until(() => first.output().includes("ready"), `the services (${first.output()})`);
    const url = /url=(\S+)/.exec(first.output())?.[1];
    expect(url).toBe("http://127.0.0.1:54321");
    // The password grant as the front end's client sends it.
    const answer = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${PUBLIC_KEY}`, "content-type": "application/json" },
      body: JSON.stringify({ email: DEMO_USER.email, password: DEMO_USER.password }),
    });
    expect(answer.status).toBe(200);
    const session = (await answer.json()) as { access_token?: string; user?: { email?: string } };
    expect(session.user?.email).toBe(DEMO_USER.email);
    expect(session.access_token).toBeTruthy();
    expect(await portOpen(54340)).toBe(true);
    expect(first.output()).toContain("scripted text");
  });

  test("a second start while one runs reuses the running services", async () => {
    const second = servicesShell(`start_local_services ${preset}; echo "started=\${#local_service_pids[@]} cert=$SSL_CERT_FILE"`);
    expect(await second.exited).toBe(0);
    expect(second.output()).toContain("already running at http://127.0.0.1:54321");
    expect(second.output()).toMatch(/started=0 cert=\S+\/local-stt\/ca\.pem/);
  });

  test("stopping closes both ports", async () => {
    first.child.stdin.end();
    expect(await first.exited).toBe(0);
    expect(await portOpen(54321)).toBe(false);
    expect(await portOpen(54340)).toBe(false);
  });
});
