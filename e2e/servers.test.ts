import { describe, expect, test } from "vitest";
import { logFile, runInShell } from "./support/shell";

interface Answer {
  status: number;
  body: string;
}

describe("the local servers in the real shell", () => {
  test("the page stops through the control route with its token", async () => {
    const run = await runInShell<{ info: { port: number; token: string }; right: Answer; upper: Answer; absent: Answer }>(
      `const ipc = window.__PENDRO_IPC__;
       const info = await ipc.invoke("get_control_server_info");
       // As the front end posts it: a JSON content type and the token, so the engine asks with a preflight first.
       const post = async (token) => {
         const headers = { "content-type": "application/json" };
         if (token !== null) headers["x-pendro-token"] = token;
         const r = await fetch("http://127.0.0.1:" + info.port + "/stop_recording", { method: "POST", headers });
         return { status: r.status, body: await r.text() };
       };
       return { info, right: await post(info.token), upper: await post(info.token.toUpperCase()), absent: await post(null) };`,
    );
    const r = run.result;
    expect(r.info.port).toBeGreaterThan(0);
    expect(r.info.token).toMatch(/^[0-9a-f]{64}$/);
    expect(r.right).toEqual({ status: 500, body: "no recording in progress" });
    expect(r.upper).toEqual({ status: 401, body: "bad token" });
    expect(r.absent).toEqual({ status: 401, body: "bad token" });
    expect(logFile(run.home)).toContain(`[pendro_lib::control_server][INFO] control_server · listening on 127.0.0.1:${r.info.port}\n`);
    expect(logFile(run.home)).not.toContain(r.info.token);
    // The driver's own result line carries the token back; nothing else may.
    expect(run.stdout.replace(/^E2E-RESULT .*$/m, "")).not.toContain(r.info.token);
  });

  test("a running recording is stopped over the route and answers RecordingStopped", async () => {
    const run = await runInShell<{ started: unknown; first: Answer & { type: string | null }; second: Answer; states: unknown[]; current: unknown }>(
      `const ipc = window.__PENDRO_IPC__;
       const states = [];
       ipc.listen("session_state", (e) => states.push(e.payload));
       const info = await ipc.invoke("get_control_server_info");
       const started = await ipc.invoke("start_recording", { meetingId: "m-1", deepgramToken: "t" });
       const post = () => fetch("http://127.0.0.1:" + info.port + "/stop_recording", {
         method: "POST", headers: { "content-type": "application/json", "x-pendro-token": info.token } });
       const r1 = await post();
       const first = { status: r1.status, type: r1.headers.get("content-type"), body: await r1.text() };
       const r2 = await post();
       const second = { status: r2.status, body: await r2.text() };
       for (let i = 0; i < 50 && states.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
       return { started, first, second, states, current: await ipc.invoke("current_session_meeting_id") };`,
      { env: { PENDRO_FAKE_RECORDING: "1" } },
    );
    const r = run.result;
    expect(r.started).toMatchObject({ channels: 2 });
    expect(r.first.status).toBe(200);
    expect(r.first.type).toBe("application/json");
    expect(JSON.parse(r.first.body)).toEqual({ duration_seconds: 1, channels: 2 });
    expect(r.second).toEqual({ status: 500, body: "no recording in progress" });
    expect(r.states).toEqual([
      { active: true, meeting_id: "m-1" },
      { active: false, meeting_id: null },
    ]);
    expect(r.current).toBeNull();
  });

  test("a sign-in callback reaches the page as oauth_callback and ends the listener", async () => {
    const run = await runInShell<{ flow: { provider: string; redirect_uri: string; state: string }; events: unknown[]; after: string }>(
      `const ipc = window.__PENDRO_IPC__;
       const events = [];
       await ipc.listen("oauth_callback", (e) => events.push(e.payload));
       const flow = await ipc.invoke("start_oauth_flow", { provider: "google" });
       const port = new URL(flow.redirect_uri).port;
       // The listener sends no cross-origin headers: the browser tab is its client, not the page.
       await fetch("http://127.0.0.1:" + port + "/callback?state=" + flow.state + "&code=abc", { mode: "no-cors" });
       for (let i = 0; i < 100 && events.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
       let after = "open";
       for (let i = 0; i < 100 && after === "open"; i++) {
         try { await fetch("http://127.0.0.1:" + port + "/", { mode: "no-cors" }); await new Promise((r) => setTimeout(r, 50)); }
         catch { after = "closed"; }
       }
       return { flow, events, after };`,
    );
    const r = run.result;
    expect(r.flow.provider).toBe("google");
    expect(r.flow.redirect_uri).toMatch(/^http:\/\/localhost:\d+\/callback$/);
    expect(r.flow.state).toMatch(/^[0-9a-f]{64}$/);
    expect(r.events).toEqual([{ provider: "google", state: r.flow.state, code: "abc", error: null, realm_id: null }]);
    expect(r.after).toBe("closed");
    expect(run.stdout).toContain("oauth_loopback · callback received, shutting down");
  });
});
