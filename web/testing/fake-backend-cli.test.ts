// @vitest-environment node
// The development backend (tools/fake-backend/cli.ts) as `scripts/run` starts
// it: its demo user keeps its id from one start to the next, so a session the
// app saved in an earlier run still names a user the backend knows.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { expect, test } from "vitest";
import { DEMO_USER, PUBLIC_KEY } from "../../tools/fake-backend";

const repo = fileURLToPath(new URL("../../", import.meta.url));

/** Starts the CLI on a free port, signs in as the demo user and stops it; answers the signed-in user. */
async function demoUserOfOneStart(): Promise<{ id: string; email: string }> {
  const child = spawn(`${repo}web/node_modules/.bin/tsx`, ["tools/fake-backend/cli.ts"], {
    cwd: repo,
    env: { ...process.env, PENDRO_FAKE_BACKEND_PORT: "0" },
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const url = await new Promise<string>((resolve, reject) => {
      let out = "";
      child.stdout.on("data", (chunk: Buffer) => {
        out += chunk.toString();
        const found = /listening on (http:\/\/\S+)/.exec(out);
        if (found) resolve(found[1]!);
      });
      child.once("exit", (code) => reject(new Error(`the backend exited (${code}) before listening: ${out}`)));
    });
    const response = await fetch(`${url}/auth/v1/token?grant_type=password`, {
      method: "POST",
      headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
      body: JSON.stringify({ email: DEMO_USER.email, password: DEMO_USER.password }),
    });
    expect(response.status).toBe(200);
    const session = (await response.json()) as { user: { id: string; email: string } };
    return session.user;
  } finally {
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
  }
}

test("two starts of the development backend give the demo user the same id", async () => {
  const first = await demoUserOfOneStart();
  const second = await demoUserOfOneStart();
  expect(first).toMatchObject({ id: DEMO_USER.id, email: DEMO_USER.email });
  expect(second.id).toBe(first.id);
}, 60_000);
