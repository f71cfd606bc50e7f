// @vitest-environment node
// The fake backend's realtime socket: the protocol frames themselves, and
// pushed changes as the real client receives them.
import { afterAll, describe, expect, test } from "vitest";
import WebSocket from "ws";
import { createClient, type RealtimePostgresChangesPayload } from "@supabase/supabase-js";
import { FakeBackend, PUBLIC_KEY, startFakeBackend } from "../../tools/fake-backend";
import { eventually } from "./fake-backend";

type Frame = [string | null, string | null, string, string, Record<string, unknown>];

/** A socket on the core alone: frames in, frames out. */
function rawSocket(backend: FakeBackend) {
  const out: Frame[] = [];
  const connection = backend.openRealtime(new URL(`http://x/realtime/v1/websocket?apikey=${PUBLIC_KEY}&vsn=2.0.0`), (text) =>
    out.push(JSON.parse(text) as Frame),
  );
  if (!connection) throw new Error("socket refused");
  return { out, send: (frame: Frame) => connection.receive(JSON.stringify(frame)), connection };
}

async function tokenFor(url: string, email: string, password: string): Promise<string> {
  const response = await fetch(`${url}/auth/v1/token?grant_type=password`, {
    method: "POST",
    headers: { apikey: PUBLIC_KEY, "content-type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  return ((await response.json()) as { access_token: string }).access_token;
}

describe("the protocol", () => {
  const backend = new FakeBackend();
  // No row rule, so the public key sees its changes.
  backend.defineTable("public_notes", { columns: { id: () => crypto.randomUUID(), title: () => "" }, primaryKey: ["id"] });

  test("refuses a socket without the public key", () => {
    expect(backend.openRealtime(new URL("http://x/realtime/v1/websocket?apikey=nope"), () => undefined)).toBeUndefined();
  });

  test("answers heartbeats, joins with binding ids, and leaves", () => {
    const { out, send } = rawSocket(backend);
    send([null, "1", "phoenix", "heartbeat", {}]);
    expect(out.pop()).toEqual([null, "1", "phoenix", "phx_reply", { status: "ok", response: {} }]);

    const bindings = [
      { event: "*", schema: "public", table: "tasks", filter: "owner_id=eq.u1" },
      { event: "INSERT", schema: "public", table: "public_notes" },
    ];
    send(["3", "3", "realtime:mine", "phx_join", { config: { postgres_changes: bindings }, access_token: PUBLIC_KEY }]);
    const [joinRef, ref, topic, event, payload] = out.pop()!;
    expect([joinRef, ref, topic, event, payload.status]).toEqual(["3", "3", "realtime:mine", "phx_reply", "ok"]);
    const answered = (payload.response as { postgres_changes: { id: number }[] }).postgres_changes;
    expect(answered.map(({ id: _id, ...rest }) => rest)).toEqual(bindings);
    expect(new Set(answered.map((b) => typeof b.id === "number" && b.id)).size).toBe(2);

    backend.insertRows("public_notes", [{ id: "p1", title: "before leaving" }]);
    const [, pushRef, pushTopic, pushEvent, pushed] = out.pop()!;
    expect([pushRef, pushTopic, pushEvent, pushed.ids]).toEqual([null, "realtime:mine", "postgres_changes", [answered[1]!.id]]);
    expect(pushed.data).toMatchObject({ schema: "public", table: "public_notes", type: "INSERT", record: { id: "p1", title: "before leaving" } });

    send(["3", "4", "realtime:mine", "phx_leave", {}]);
    expect(out.splice(0)).toEqual([
      ["3", "4", "realtime:mine", "phx_reply", { status: "ok", response: {} }],
      ["3", null, "realtime:mine", "phx_close", {}],
    ]);
    backend.insertRows("public_notes", [{ title: "after leaving" }]);
    expect(out).toEqual([]);
  });

  test("refuses a join with an unknown token and a malformed filter", () => {
    const { out, send } = rawSocket(backend);
    send(["1", "1", "realtime:a", "phx_join", { config: { postgres_changes: [] }, access_token: "not-a-session" }]);
    expect(out.pop()?.[4]).toEqual({ status: "error", response: { reason: "Invalid JWT" } });
    send(["2", "2", "realtime:b", "phx_join", { config: { postgres_changes: [{ event: "*", schema: "public", table: "tasks", filter: "owner_id" }] } }]);
    expect(out.pop()?.[4].status).toBe("error");
  });
});

describe("pushed changes through the real client", async () => {
  const running = await startFakeBackend();
  afterAll(() => running.close());
  const { backend, url } = running;
  const ann = backend.addUser("ann@example.com", "password-ann");
  const ben = backend.addUser("ben@example.com", "password-ben");

  async function follow(email: string, password: string, filter: string, event: "*" | "INSERT" | "UPDATE" | "DELETE" = "*") {
    const token = await tokenFor(url, email, password);
    const client = createClient(url, PUBLIC_KEY, {
      auth: { persistSession: false, autoRefreshToken: false },
      realtime: { transport: WebSocket as never },
    });
    client.realtime.setAuth(token);
    const seen: RealtimePostgresChangesPayload<Record<string, unknown>>[] = [];
    let status = "";
    const channel = client
      .channel(`notes:${email}:${filter}:${event}`)
      .on("postgres_changes", { event, schema: "public", table: "notifications", filter }, (payload) => seen.push(payload))
      .subscribe((s) => (status = s));
    await eventually(() => status === "SUBSCRIBED", `${email} subscribed`);
    return { seen, token, close: () => client.removeChannel(channel) };
  }

  async function rest(token: string, method: string, query: string, body?: unknown): Promise<number> {
    const response = await fetch(`${url}/rest/v1/notifications${query}`, {
      method,
      headers: { apikey: PUBLIC_KEY, authorization: `Bearer ${token}`, "content-type": "application/json" },
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
    });
    return response.status;
  }

  test("insert, update and delete reach the owner's matching bindings only", async () => {
    const annAll = await follow("ann@example.com", "password-ann", `user_id=eq.${ann.id}`);
    const annUpdates = await follow("ann@example.com", "password-ann", `user_id=eq.${ann.id}`, "UPDATE");
    // Ben asks for Ann's rows: the row rule keeps them from him.
    const benSnoop = await follow("ben@example.com", "password-ben", `user_id=eq.${ann.id}`);
    const benOwn = await follow("ben@example.com", "password-ben", `user_id=eq.${ben.id}`);

    expect(await rest(annAll.token, "POST", "", { id: "n1", user_id: ann.id, title: "Hello" })).toBe(201);
    expect(await rest(annAll.token, "PATCH", "?id=eq.n1", { dismissed_at: "2026-01-01T00:00:00Z" })).toBe(204);
    expect(await rest(annAll.token, "DELETE", "?id=eq.n1")).toBe(204);
    backend.insertRows("notifications", [{ id: "n2", user_id: ben.id, title: "For Ben" }]);

    await eventually(() => annAll.seen.length === 3 && benOwn.seen.length === 1, "changes delivered");
    expect(annAll.seen.map((p) => [p.eventType, p.table, (p.new as { title?: string }).title ?? null, (p.old as { id?: string }).id ?? null])).toEqual([
      ["INSERT", "notifications", "Hello", null],
      ["UPDATE", "notifications", "Hello", "n1"],
      ["DELETE", "notifications", null, "n1"],
    ]);
    expect((annAll.seen[1]!.new as { dismissed_at: string }).dismissed_at).toBe("2026-01-01T00:00:00Z");
    expect(annUpdates.seen.map((p) => p.eventType)).toEqual(["UPDATE"]);
    expect((benOwn.seen[0]!.new as { title: string }).title).toBe("For Ben");
    expect(benSnoop.seen).toEqual([]);
    for (const f of [annAll, annUpdates, benSnoop, benOwn]) await f.close();
  });
});
