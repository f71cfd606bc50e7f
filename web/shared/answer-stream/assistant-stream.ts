// The meeting assistant's streamed answer: the history (the question last) in,
// text deltas, web-search state, sources and navigate intents out.
import { openFunctionStream } from "../../core/backend/plain-http";
import { asError, dataPayloads, readEventBlocks, textDelta } from "../../core/backend/event-stream";
import {
  NAVIGATE_EVENT,
  SEARCH_STATE_EVENT,
  SOURCES_EVENT,
  navigateIntentSchema,
  searchStateEventSchema,
  sourcesEventSchema,
  type NavigateIntent,
  type SourceLink,
} from "./schemas";
import type { ConversationMessage, StreamHandle } from "./ask-stream";

export interface AssistantCallbacks {
  onDelta(text: string): void;
  onSearchState?(active: boolean): void;
  onSources?(sources: SourceLink[]): void;
  onNavigate?(intent: NavigateIntent): void;
  onDone?(): void;
  onError?(error: Error): void;
}

/** Handles the data lines of one event block; events that fail their schema are skipped. */
export function parseAssistantEvents(block: string, callbacks: AssistantCallbacks): void {
  for (const event of dataPayloads(block)) {
    const text = textDelta(event);
    if (text !== null) {
      callbacks.onDelta(text);
    } else if (event.type === NAVIGATE_EVENT) {
      const intent = navigateIntentSchema.safeParse(event.intent);
      if (intent.success) callbacks.onNavigate?.(intent.data);
    } else if (event.type === SEARCH_STATE_EVENT) {
      const state = searchStateEventSchema.safeParse(event);
      if (state.success) callbacks.onSearchState?.(state.data.active);
    } else if (event.type === SOURCES_EVENT) {
      const sources = sourcesEventSchema.safeParse(event);
      if (sources.success) callbacks.onSources?.(sources.data.sources);
    }
  }
}

/** Starts the stream and answers at once; after a start exactly one of `onDone` and `onError`, none after an abort. */
export function streamMeetingAssistant(meetingId: string, history: ConversationMessage[], callbacks: AssistantCallbacks): StreamHandle {
  const controller = new AbortController();
  const { signal } = controller;
  const live = (): boolean => !signal.aborted;
  const guarded: AssistantCallbacks = {
    onDelta: (text) => live() && callbacks.onDelta(text),
    onSearchState: (active) => live() && callbacks.onSearchState?.(active),
    onSources: (sources) => live() && callbacks.onSources?.(sources),
    onNavigate: (intent) => live() && callbacks.onNavigate?.(intent),
  };
  const fail = (error: unknown) => {
    if (live()) callbacks.onError?.(asError(error));
  };
  void (async () => {
    const response = await openFunctionStream("meeting-assistant", { meeting_id: meetingId, messages: history }, { onError: fail, signal });
    if (!response?.body) return;
    try {
      await readEventBlocks(response.body, (block) => parseAssistantEvents(block, guarded));
    } catch (error) {
      fail(error);
      return;
    }
    if (live()) callbacks.onDone?.();
  })();
  return { abort: () => controller.abort() };
}
