// The realtime socket's protocol (phoenix, serializer 2.0.0: text frames are
// [join_ref, ref, topic, event, payload]) without a socket: the Node adapter
// feeds frames in and carries `send` out.
import { isRecord, type Row } from "./http";
import { QueryError, matches, parseFilter, type Condition } from "./query";

export type ChangeType = "INSERT" | "UPDATE" | "DELETE";

export interface RowChange {
  table: string;
  type: ChangeType;
  record: Row | null;
  oldRecord: Row | null;
}

interface Binding {
  id: number;
  event: string;
  schema: string;
  table: string | undefined;
  filter: string | undefined;
  condition: Condition | null;
}

interface Channel {
  topic: string;
  joinRef: string | null;
  bindings: Binding[];
}

export interface RealtimeHost<User> {
  /** The user an access token stands for; null for the public key; undefined when it is refused. */
  userFor(token: string | undefined): User | null | undefined;
  /** Whether that user may see the row under the table's row rule. */
  visible(table: string, user: User | null, row: Row): boolean;
  now(): number;
}

type Frame = [string | null, string | null, string, string, unknown];

let nextBindingId = 1;

function parseBindingFilter(filter: string | undefined): Condition | null {
  if (!filter) return null;
  const eq = filter.indexOf("=");
  if (eq <= 0) throw new QueryError(400, "PGRST100", `invalid filter ${filter}`);
  return parseFilter(filter.slice(0, eq), filter.slice(eq + 1));
}

function columnType(value: unknown): string {
  if (typeof value === "boolean") return "bool";
  if (typeof value === "number") return "float8";
  if (isRecord(value) || Array.isArray(value)) return "jsonb";
  return "text";
}

/** One client socket. */
export class RealtimeConnection<User> {
  private readonly channels = new Map<string, Channel & { user: User | null }>();
  closed = false;

  constructor(
    private readonly host: RealtimeHost<User>,
    private send: (text: string) => void,
    private readonly onClose: (connection: RealtimeConnection<User>) => void,
  ) {}

  /** Points the output somewhere else (the socket, once the upgrade is done). */
  attach(send: (text: string) => void): void {
    this.send = send;
  }

  get topics(): string[] {
    return [...this.channels.keys()];
  }

  receive(text: string): void {
    let frame: Frame;
    try {
      const parsed: unknown = JSON.parse(text);
      if (!Array.isArray(parsed) || parsed.length !== 5 || typeof parsed[2] !== "string" || typeof parsed[3] !== "string") return;
      frame = parsed as Frame;
    } catch {
      return;
    }
    const [joinRef, ref, topic, event, payload] = frame;
    if (topic === "phoenix" && event === "heartbeat") return this.reply(joinRef, ref, topic, "ok", {});
    if (event === "phx_join") return this.join(joinRef, ref, topic, payload);
    const channel = this.channels.get(topic);
    if (event === "phx_leave") {
      this.channels.delete(topic);
      this.reply(joinRef, ref, topic, "ok", {});
      this.push(joinRef, topic, "phx_close", {});
      return;
    }
    if (event === "access_token" && channel && isRecord(payload)) {
      const token = typeof payload.access_token === "string" ? payload.access_token : undefined;
      const user = this.host.userFor(token);
      // A refused token leaves the channel with the public view only.
      channel.user = user ?? null;
      return;
    }
    if (!channel) this.reply(joinRef, ref, topic, "error", { reason: "unmatched topic" });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.channels.clear();
    this.onClose(this);
  }

  /** Sends the change to every channel whose bindings take it. */
  deliver(change: RowChange): void {
    const row = change.record ?? change.oldRecord;
    if (!row) return;
    for (const channel of this.channels.values()) {
      if (!this.host.visible(change.table, channel.user, row)) continue;
      const ids = channel.bindings
        .filter(
          (b) =>
            (b.event === "*" || b.event.toUpperCase() === change.type) &&
            (b.schema === "*" || b.schema === "public") &&
            (b.table === undefined || b.table === "*" || b.table === change.table) &&
            (b.condition === null || matches(row, b.condition)),
        )
        .map((b) => b.id);
      if (!ids.length) continue;
      const columns = Object.entries(row).map(([name, value]) => ({ name, type: columnType(value) }));
      this.push(channel.joinRef, channel.topic, "postgres_changes", {
        ids,
        data: {
          schema: "public",
          table: change.table,
          commit_timestamp: new Date(this.host.now()).toISOString(),
          type: change.type,
          columns,
          ...(change.record ? { record: change.record } : {}),
          ...(change.oldRecord ? { old_record: change.oldRecord } : {}),
          errors: null,
        },
      });
    }
  }

  private join(joinRef: string | null, ref: string | null, topic: string, payload: unknown): void {
    const input = isRecord(payload) ? payload : {};
    const config = isRecord(input.config) ? input.config : {};
    const token = typeof input.access_token === "string" ? input.access_token : undefined;
    const user = this.host.userFor(token);
    if (user === undefined) return this.reply(joinRef, ref, topic, "error", { reason: "Invalid JWT" });
    const wanted = Array.isArray(config.postgres_changes) ? config.postgres_changes.filter(isRecord) : [];
    const bindings: Binding[] = [];
    try {
      for (const b of wanted) {
        const filter = typeof b.filter === "string" ? b.filter : undefined;
        bindings.push({
          id: nextBindingId++,
          event: typeof b.event === "string" ? b.event : "*",
          schema: typeof b.schema === "string" ? b.schema : "public",
          table: typeof b.table === "string" ? b.table : undefined,
          filter,
          condition: parseBindingFilter(filter),
        });
      }
    } catch (error) {
      return this.reply(joinRef, ref, topic, "error", { reason: error instanceof Error ? error.message : String(error) });
    }
    this.channels.set(topic, { topic, joinRef, bindings, user });
    this.reply(joinRef, ref, topic, "ok", {
      postgres_changes: bindings.map((b) => ({ id: b.id, event: b.event, schema: b.schema, table: b.table, filter: b.filter })),
    });
  }

  private reply(joinRef: string | null, ref: string | null, topic: string, status: "ok" | "error", response: unknown): void {
    this.write([joinRef, ref, topic, "phx_reply", { status, response }]);
  }

  private push(joinRef: string | null, topic: string, event: string, payload: unknown): void {
    this.write([joinRef, null, topic, event, payload]);
  }

  private write(frame: Frame): void {
    if (!this.closed) this.send(JSON.stringify(frame));
  }
}
