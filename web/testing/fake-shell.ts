// A scripted shell for jsdom tests: the bridge object the real shell injects,
// answering commands from the test and relaying events to this page's listeners.
import type { NativeEvent } from "../core/native/ipc";
import { FakeRecorder } from "../../e2e/support/recorder";

type Answer = (args: Record<string, unknown>) => unknown;

export interface TestShell {
  readonly calls: { cmd: string; args: Record<string, unknown> }[];
  /** Scripts a command: a function of its arguments (a thrown value is the shell's error text) or a fixed answer. */
  answer(cmd: string, answer: Answer | unknown): TestShell;
  /** An event from the shell to this window. */
  emit(event: string, payload?: unknown): void;
  /** A scripted recorder behind the recording commands and the control server's info. */
  recorder(now?: () => number): FakeRecorder;
  /** The number of live subscriptions to an event. */
  listeners(event: string): number;
  /** Commands called so far with that name, their arguments in order. */
  argsOf(cmd: string): Record<string, unknown>[];
  /**
   * The loopback sign-in: `start_oauth_flow` answers a fresh 64-hex state, and
   * opening an address stands for the user's browser: `consent` gives the
   * listener's return for it, sent as `oauth_callback` after the answer (null:
   * a browser that never returns).
   */
  oauth(consent: (url: string) => Record<string, unknown> | null, redirectUri?: string): TestShell;
  leave(): void;
}

export function enterFakeShell(label = "main"): TestShell {
  const answers = new Map<string, Answer>();
  const listeners = new Map<string, Set<(event: NativeEvent<unknown>) => void>>();
  let ids = 0;
  const shell: TestShell = {
    calls: [],
    answer(cmd, answer) {
      answers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
      return shell;
    },
    emit(event, payload = null) {
      for (const listener of [...(listeners.get(event) ?? [])]) listener({ event, payload });
    },
    recorder(now) {
      const recorder = new FakeRecorder((event, payload) => shell.emit(event, payload), now);
      for (const [cmd, answer] of Object.entries(recorder.commands())) shell.answer(cmd, answer);
      return recorder;
    },
    listeners: (event) => listeners.get(event)?.size ?? 0,
    argsOf: (cmd) => shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    oauth(consent, redirectUri = "http://127.0.0.1:53682/callback") {
      const hex = () => Array.from(crypto.getRandomValues(new Uint8Array(32)), (b) => b.toString(16).padStart(2, "0")).join("");
      return shell
        .answer("start_oauth_flow", (args: Record<string, unknown>) => ({ provider: args.provider, redirect_uri: redirectUri, state: hex() }))
        .answer("plugin:shell|open", (args: Record<string, unknown>) => {
          const back = consent(String(args.path));
          if (back) setTimeout(() => shell.emit("oauth_callback", back));
        });
    },
    leave() {
      delete window.__PENDRO_IPC__;
      delete window.__PENDRO_WINDOW__;
    },
  };
  window.__PENDRO_WINDOW__ = { label };
  window.__PENDRO_IPC__ = {
    async invoke(cmd, args) {
      const given = (args ?? {}) as Record<string, unknown>;
      if (cmd === "plugin:event|listen") return ++ids;
      if (cmd === "plugin:event|unlisten") return null;
      if (cmd === "plugin:event|emit") {
        shell.emit(String(given.event), given.payload);
        return null;
      }
      shell.calls.push({ cmd, args: given });
      const answer = answers.get(cmd);
      if (!answer) throw `Command ${cmd} not found`;
      return (await answer(given)) ?? null;
    },
    async emit(event, payload) {
      shell.emit(event, payload);
      return null;
    },
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(callback);
      return () => void listeners.get(event)?.delete(callback);
    },
  };
  return shell;
}
