// A fake native shell for browser tests. It gives each page exactly what the
// real shell injects before page load (window.__PENDRO_IPC__ with invoke, emit,
// listen and dispatch, and window.__PENDRO_WINDOW__ with the window's label),
// answers commands from a script, and relays events between its pages.
import type { BrowserContext, Page } from "playwright-core";
import { FakeRecorder } from "./recorder";

type Answer = (args: unknown, label: string) => unknown;
export interface ShellCall {
  label: string;
  cmd: string;
  args: unknown;
}

interface Message {
  kind: "invoke" | "emit";
  cmd?: string;
  args?: unknown;
  event?: string;
  payload?: unknown;
}

/** Runs in the page before its scripts; mirrors src/platform/bridge.js. */
function pageBridge(label: string): void {
  const send = (window as unknown as { __pendroFakeShell(m: unknown): Promise<{ ok?: unknown; err?: unknown }> }).__pendroFakeShell;
  const listeners = new Map<string, Set<{ callback: (e: { event: string; payload: unknown }) => void }>>();
  const call = (message: unknown) =>
    send(message).then((reply) => {
      if (reply && Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
      return reply ? reply.ok : null;
    });
  const ipc = {
    invoke: (cmd: string, args: unknown) => call({ kind: "invoke", cmd: String(cmd), args: args === undefined ? {} : args }),
    emit: (event: string, payload: unknown) => call({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload }),
    listen(event: string, callback: (e: { event: string; payload: unknown }) => void) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = { callback };
      listeners.get(name)?.add(entry);
      return () => void listeners.get(name)?.delete(entry);
    },
    dispatch(event: string, payload: unknown) {
      for (const entry of Array.from(listeners.get(event) ?? [])) {
        try {
          entry.callback({ event, payload });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    },
  };
  Object.defineProperty(window, "__PENDRO_IPC__", { value: Object.freeze(ipc) });
  Object.defineProperty(window, "__PENDRO_WINDOW__", { value: Object.freeze({ label }) });
}

export class FakeShell {
  readonly calls: ShellCall[] = [];
  readonly emitted: { label: string; event: string; payload: unknown }[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly pages = new Map<Page, string>();
  private listenIds = 0;

  /** Scripts a command: a function of (args, label), or a fixed answer. A thrown text is the command's error. */
  answer(cmd: string, answer: Answer | unknown): this {
    this.answers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
    return this;
  }

  /** What the frame asks at start-up on a Linux desktop: version, system, no update, no pending link. */
  linuxDesktop(): this {
    return this.answer("plugin:app|version", "0.3.36")
      .answer("plugin:os|platform", "linux")
      .answer("plugin:os|version", "12")
      .answer("plugin:updater|check", null)
      .answer("plugin:deep-link|get_current", []);
  }

  /** A scripted recorder behind the recording commands and the control server's info, its events sent to every window. */
  recorder(): FakeRecorder {
    const recorder = new FakeRecorder((event, payload) => this.emit(event, payload));
    for (const [cmd, answer] of Object.entries(recorder.commands())) this.answer(cmd, (args: unknown) => answer((args ?? {}) as Record<string, unknown>));
    return recorder;
  }

  /** Whether notifications are permitted; `request_permission` grants when `grantOnRequest` is set. */
  notificationsPermitted = false;
  grantOnRequest = false;
  readonly notifications: { title: string; body: string | null }[] = [];

  /**
   * The companion windows' commands with the shell's effects: a meeting action
   * is broadcast to every window and closes the banner, opening a meeting from
   * the banner tells the windows to open it, hiding the co-pilot pop-out closes
   * its page; drags, resizes and the show calls are only recorded (in `calls`).
   * Also the notification facility.
   */
  windows(): this {
    // After answering, as the shell closes a window once the command is done.
    const close = (window: string) =>
      setTimeout(() => {
        for (const [page, label] of this.pages) if (label === window) void page.close().catch(() => undefined);
      });
    const closeBanner = () => close("meeting-banner");
    return this.answer("show_meeting_banner", null)
      .answer("hide_meeting_banner", () => void closeBanner())
      .answer("show_copilot_popout", null)
      .answer("hide_copilot_popout", () => void close("copilot-popout"))
      .answer("request_meeting_action", async (args: unknown) => {
        await this.emit("meeting_action", args);
        closeBanner();
      })
      .answer("focus_main_and_open_meeting", async (args: unknown) => {
        await this.emit("open_meeting", (args as { meetingId?: unknown }).meetingId ?? null);
      })
      .answer("plugin:window|start_dragging", null)
      .answer("plugin:window|set_size", null)
      .answer("plugin:notification|is_permission_granted", () => this.notificationsPermitted)
      .answer("plugin:notification|request_permission", () => {
        if (this.grantOnRequest) this.notificationsPermitted = true;
        return this.notificationsPermitted ? "granted" : "denied";
      })
      .answer("plugin:notification|notify", (args: unknown) => {
        const { title, body } = args as { title: string; body: string | null };
        this.notifications.push({ title, body });
      });
  }

  /** Addresses the page asked the system browser to open, in order. */
  readonly opened: string[] = [];

  /**
   * The loopback sign-in: `start_oauth_flow` opens a flow with a fresh 64-hex
   * state, and opening an address stands for the user's browser: `consent`
   * reads the address and gives the listener's return (provider, state, code
   * or error), which is replayed to every window as `oauth_callback`; null
   * is a browser that never returns.
   */
  oauth(consent: (url: string) => Record<string, unknown> | null, redirectUri = "http://127.0.0.1:53682/callback"): this {
    const hex = () => Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, "0")).join("");
    return this.answer("start_oauth_flow", (args: unknown) => ({
      provider: (args as { provider?: unknown }).provider,
      redirect_uri: redirectUri,
      state: hex(),
    })).answer("plugin:shell|open", (args: unknown) => {
      const url = String((args as { path?: unknown }).path);
      this.opened.push(url);
      const back = consent(url);
      // After the answer, as the browser returns some time after it opened.
      if (back) setTimeout(() => void this.emit("oauth_callback", back));
    });
  }

  /** The system browser: every address handed to the opener is recorded in `opened`. */
  opener(): this {
    return this.answer("plugin:shell|open", (args: unknown) => void this.opened.push(String((args as { path?: unknown }).path)));
  }

  /** Scripts a command that fails with the shell's error text. */
  fail(cmd: string, text: string): this {
    return this.answer(cmd, () => {
      throw text;
    });
  }

  /** Opens a page as the shell's window `label`, with the bridge injected before load. */
  async openWindow(context: BrowserContext, label: string, url: string): Promise<Page> {
    const page = await context.newPage();
    this.pages.set(page, label);
    page.on("close", () => this.pages.delete(page));
    await page.exposeFunction("__pendroFakeShell", (message: Message) => this.receive(label, message));
    await page.addInitScript(pageBridge, label);
    await page.goto(url);
    return page;
  }

  /** An event from the shell to every window. */
  async emit(event: string, payload: unknown): Promise<void> {
    await Promise.all(
      [...this.pages.keys()].map((page) =>
        page.evaluate(([e, p]) => (window.__PENDRO_IPC__ as unknown as { dispatch(e: string, p: unknown): void }).dispatch(e, p), [event, payload] as const),
      ),
    );
  }

  private async receive(label: string, message: Message): Promise<{ ok: unknown } | { err: unknown }> {
    // The event facility, as the real shell grants it to every window.
    if (message.kind === "invoke" && message.cmd === "plugin:event|emit") {
      const { event, payload } = message.args as { event: string; payload: unknown };
      message = { kind: "emit", event, payload };
    }
    if (message.kind === "emit") {
      this.emitted.push({ label, event: message.event ?? "", payload: message.payload });
      await this.emit(message.event ?? "", message.payload ?? null);
      return { ok: null };
    }
    const cmd = message.cmd ?? "";
    if (cmd === "plugin:event|listen") return { ok: ++this.listenIds };
    if (cmd === "plugin:event|unlisten") return { ok: null };
    this.calls.push({ label, cmd, args: message.args });
    const answer = this.answers.get(cmd);
    if (!answer) return { err: `Command ${cmd} not found` };
    try {
      return { ok: (await answer(message.args, label)) ?? null };
    } catch (error) {
      return { err: typeof error === "string" ? error : String(error) };
    }
  }
}
