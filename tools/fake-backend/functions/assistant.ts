// The co-pilot and the meeting assistant.
import type { Row, StreamPiece } from "../http";
import { chunkedResponse, isRecord, json, sseEvent } from "../http";
import type { BackendApi, BackendFunction } from "../types";
import { canReadMeetingRow, readableMeeting } from "../tables/meetings";
import { failure, meetingIdOf } from "./common";

export const assumptions = [
  "`meeting-cohost` takes {meeting_id, known: {action_items, decisions, flags}} of a meeting the caller can read and answers {suggestions, new_action_items, new_decisions, new_flags} as JSON; out of credit it answers 402. How it reads the transcript is its own; tests script its answers and statuses (`scriptCohost`); unscripted, four empty lists.",
  '`meeting-assistant` takes {meeting_id, messages} (the question last) of a meeting the caller can read; `ask-history` takes {question, messages, scope?, meeting_id?}, and a meeting id it is given must be readable too. Both answer server-sent events: "content_block_delta" text deltas, and for the assistant "pendro_search_state" and "pendro_sources"; `ask-history` may list the meetings it drew on in the header `x-pendro-sources` (percent-encoded JSON, exposed to pages by CORS). Tests script the streams (`scriptStream`); unscripted, a short answer word by word.',
  '`pendro-agent` takes {question, messages} and answers like `ask-history`, with "pendro_actions" events among them (scripted by tests through `scriptStream`); unscripted, a short answer word by word whose `x-pendro-sources` header lists the caller\'s three newest readable meetings {id, title, date}. It carries nothing out itself.',
  'Other users\' meetings are "Meeting not found" (404), the same as a missing one.',
];

export type CohostAnswer = { status: number; body?: unknown } | Row;

export type StreamAnswer =
  | { events: unknown[]; gapMs?: number; headers?: Record<string, string> }
  | { chunks: Iterable<StreamPiece> | AsyncIterable<StreamPiece>; gapMs?: number; headers?: Record<string, string> }
  | { status: number; body?: string };

type ScriptedFunction = "meeting-cohost" | "meeting-assistant" | "ask-history" | "pendro-agent";

const answerQueues = new WeakMap<BackendApi, Map<ScriptedFunction, unknown[]>>();

function queueOf(backend: BackendApi, name: ScriptedFunction): unknown[] {
  const queues = answerQueues.get(backend) ?? new Map<ScriptedFunction, unknown[]>();
  answerQueues.set(backend, queues);
  const queue = queues.get(name) ?? [];
  queues.set(name, queue);
  return queue;
}

/** The next answers of `meeting-cohost`, one per call: a result, or a status with its body (JSON, or a text as it stands). */
export function scriptCohost(backend: BackendApi, ...answers: CohostAnswer[]): void {
  queueOf(backend, "meeting-cohost").push(...answers);
}

/** The next answers of a streamed function, one per call. */
export function scriptStream(backend: BackendApi, name: "meeting-assistant" | "ask-history" | "pendro-agent", ...answers: StreamAnswer[]): void {
  queueOf(backend, name).push(...answers);
}

/** Drops the answers not yet given. */
export function clearScripts(backend: BackendApi): void {
  answerQueues.delete(backend);
}

const isStatusAnswer = (answer: unknown): answer is { status: number; body?: unknown } => isRecord(answer) && typeof answer.status === "number";

function statusAnswer(answer: { status: number; body?: unknown }): Response {
  if (answer.body === undefined) return new Response(null, { status: answer.status });
  if (typeof answer.body === "string") return new Response(answer.body, { status: answer.status });
  return json(answer.status, answer.body);
}

const DEFAULT_ANSWER = "Here is what this meeting covered so far.";
const DEFAULT_AGENT_ANSWER = "Here is what your meetings say.";

function streamAnswer(answer: StreamAnswer | undefined): Response {
  if (!answer)
    return chunkedResponse(
      DEFAULT_ANSWER.split(/(?<= )/).map((text) => sseEvent({ type: "content_block_delta", delta: { type: "text_delta", text } })),
      30,
    );
  if ("status" in answer) return statusAnswer(answer);
  if ("events" in answer) return chunkedResponse(answer.events.map(sseEvent), answer.gapMs ?? 10, answer.headers ?? {});
  return chunkedResponse(answer.chunks, answer.gapMs ?? 10, answer.headers ?? {});
}
export const functions: Record<string, BackendFunction> = {
  "meeting-cohost"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    if (!readableMeeting(ctx, meetingIdOf(ctx.body))) return failure(404, "not_found", "Meeting not found");
    const answer = queueOf(ctx.backend, "meeting-cohost").shift();
    if (isStatusAnswer(answer)) return statusAnswer(answer);
    return json(200, answer ?? { suggestions: [], new_action_items: [], new_decisions: [], new_flags: [] });
  },
  "meeting-assistant"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    if (!readableMeeting(ctx, meetingIdOf(ctx.body))) return failure(404, "not_found", "Meeting not found");
    return streamAnswer(queueOf(ctx.backend, "meeting-assistant").shift() as StreamAnswer | undefined);
  },
  "ask-history"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const id = meetingIdOf(ctx.body);
    if (id !== undefined && !readableMeeting(ctx, id)) return failure(404, "not_found", "Meeting not found");
    return streamAnswer(queueOf(ctx.backend, "ask-history").shift() as StreamAnswer | undefined);
  },
  "pendro-agent"(ctx) {
    if (!ctx.user) return failure(401, "unauthorized", "Not signed in");
    const scripted = queueOf(ctx.backend, "pendro-agent").shift() as StreamAnswer | undefined;
    if (scripted) return streamAnswer(scripted);
    const sources = ctx
      .rows("meetings")
      .filter((m) => canReadMeetingRow(ctx, m))
      .sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)))
      .slice(0, 3)
      .map((m) => ({ id: m.id, title: m.title, date: String(m.created_at).slice(0, 10) }));
    const words = DEFAULT_AGENT_ANSWER.split(/(?<= )/).map((text) => sseEvent({ type: "content_block_delta", delta: { type: "text_delta", text } }));
    return chunkedResponse(words, 30, sources.length ? { "x-pendro-sources": encodeURIComponent(JSON.stringify(sources)) } : {});
  },
};
