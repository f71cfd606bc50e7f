// The ask stream: one question with the conversation before it, answered as
// server-sent events that are handed on while they arrive.
import { openFunctionStream } from "../../core/backend/plain-http";
import { asError, dataPayloads, readEventBlocks, textDelta } from "../../core/backend/event-stream";
import { ACTIONS_EVENT, NAVIGATE_EVENT, actionsProposal, navigateIntentSchema, type ActionsProposal, type NavigateIntent } from "./schemas";

export interface ConversationMessage {
  role: "user" | "assistant";
  content: string;
}

/** A meeting an answer draws on, as the backend lists it in `x-pendro-sources`; passed on unchecked. */
export interface AskSource {
  id: string;
  title: string;
  date?: string;
}

export interface AskStreamOptions {
  /** true asks the agent (`pendro-agent`), anything else `ask-history`. */
  useAgent?: boolean;
  scope?: string;
  meetingId?: string;
}

export interface AskStreamHandlers {
  onDelta(text: string): void;
  onNavigate?(intent: NavigateIntent): void;
  onActions?(proposal: ActionsProposal): void;
  onSources?(sources: AskSource[]): void;
  onDone?(): void;
  onError?(error: Error): void;
}

export interface StreamHandle {
  abort(): void;
}

export const SOURCES_HEADER = "x-pendro-sources";

/** Handles the data lines of one event block. */
export function parseAskEvents(block: string, handlers: AskStreamHandlers): void {
  for (const event of dataPayloads(block)) {
    const text = textDelta(event);
    if (text !== null) {
      handlers.onDelta(text);
      continue;
    }
    if (event.type === NAVIGATE_EVENT && handlers.onNavigate) {
      const intent = navigateIntentSchema.safeParse(event.intent);
      if (intent.success) handlers.onNavigate(intent.data);
    }
    if (event.type === ACTIONS_EVENT && handlers.onActions) handlers.onActions(actionsProposal(event));
  }
}

function headerSources(value: string | null): AskSource[] | null {
  if (value === null) return null;
  try {
    const parsed: unknown = JSON.parse(decodeURIComponent(value));
    return Array.isArray(parsed) && parsed.length > 0 ? (parsed as AskSource[]) : null;
  } catch {
    return null;
  }
}

/** Does the work of one stream; never throws: every failure goes to `onError`, and after an abort nothing is called. */
export async function runAskStream(
  question: string,
  messages: ConversationMessage[],
  handlers: AskStreamHandlers,
  options: AskStreamOptions,
  signal: AbortSignal,
): Promise<void> {
  // Once aborted, no handler runs, also for the rest of a chunk already read.
  const live: AskStreamHandlers = {
    onDelta: (text) => !signal.aborted && handlers.onDelta(text),
    ...(handlers.onNavigate ? { onNavigate: (intent: NavigateIntent) => !signal.aborted && handlers.onNavigate?.(intent) } : {}),
    ...(handlers.onActions ? { onActions: (proposal: ActionsProposal) => !signal.aborted && handlers.onActions?.(proposal) } : {}),
  };
  const fail = (error: unknown) => {
    if (!signal.aborted) handlers.onError?.(asError(error));
  };
  const body: Record<string, unknown> = { question, messages };
  if (options.scope) body.scope = options.scope;
  if (options.meetingId) body.meeting_id = options.meetingId;
  const response = await openFunctionStream(options.useAgent === true ? "pendro-agent" : "ask-history", body, { onError: fail, signal });
  if (!response?.body) return;
  if (handlers.onSources) {
    const sources = headerSources(response.headers.get(SOURCES_HEADER));
    if (sources && !signal.aborted) handlers.onSources(sources);
  }
  try {
    await readEventBlocks(response.body, (block) => parseAskEvents(block, live));
  } catch (error) {
    fail(error);
    return;
  }
  if (!signal.aborted) handlers.onDone?.();
}

/** Starts the stream at once and answers its handle; `abort` may be called any time, more than once. */
export function startAskStream(question: string, messages: ConversationMessage[], handlers: AskStreamHandlers, options: AskStreamOptions = {}): StreamHandle {
  const controller = new AbortController();
  void runAskStream(question, messages, handlers, options, controller.signal);
  return { abort: () => controller.abort() };
}
