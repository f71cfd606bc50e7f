// The shared vocabulary of the meeting chat: its messages, the ask scopes and
// their texts, the suggested questions.
import type { SourceLink } from "../../shared/answer-stream/schemas";
import type { ConversationMessage } from "../../shared/answer-stream/ask-stream";

export interface AssistantChatMessage {
  role: "user" | "assistant";
  text: string;
  /** The answer is still arriving. */
  streaming?: boolean;
  /** The backend says it is searching the web (live chat only). */
  searching?: boolean;
  /** Web sources of the answer (live chat only). */
  sources?: SourceLink[];
  /** Why the answer ended early. */
  error?: string;
  /** A newer question or an abort cut this answer off: it shows as ended and stays out of the history. */
  interrupted?: boolean;
}

export type AskScope = "meeting" | "account" | "everything";

export const ASK_SCOPE_OPTIONS: readonly { value: AskScope; label: string }[] = [
  { value: "meeting", label: "This meeting" },
  { value: "account", label: "This account" },
  { value: "everything", label: "Everything" },
];

export const ASK_SCOPE_COPY: Readonly<Record<AskScope, { badge: string; hint: string; placeholder: string }>> = {
  meeting: { badge: "This meeting only", hint: "Grounded in this meeting's transcript + summary.", placeholder: "Ask about this meeting…" },
  account: { badge: "This account", hint: "Grounded in everything you've discussed with this account.", placeholder: "Ask about this account…" },
  everything: { badge: "All meetings", hint: "Grounded in your entire meeting history.", placeholder: "Ask across all your meetings…" },
};

export const MEETING_CHAT_SUGGESTIONS: readonly string[] = [
  "What were the main decisions?",
  "Any action items I should follow up on?",
  "Flag anything I missed",
  "Summarize this in three bullets",
];

/** What goes with a new question: every finished answer and question, then the question. */
export function chatHistory(messages: readonly AssistantChatMessage[], question: string): ConversationMessage[] {
  return [
    ...messages.filter((m) => !m.streaming && m.error === undefined && !m.interrupted).map((m) => ({ role: m.role, content: m.text })),
    { role: "user", content: question },
  ];
}

/** Marks every answer still streaming as cut off (a newer question or an abort ended it). */
export function endInterrupted(messages: readonly AssistantChatMessage[]): AssistantChatMessage[] {
  return messages.map((m) => (m.role === "assistant" && m.streaming ? { ...m, streaming: false, searching: false, interrupted: true } : m));
}

/** Applies `change` to the last message when it is an assistant message that `applies` accepts. */
export function updateLast(
  messages: readonly AssistantChatMessage[],
  applies: (m: AssistantChatMessage) => boolean,
  change: (m: AssistantChatMessage) => AssistantChatMessage,
): AssistantChatMessage[] {
  const last = messages[messages.length - 1];
  if (!last || last.role !== "assistant" || !applies(last)) return messages as AssistantChatMessage[];
  return [...messages.slice(0, -1), change(last)];
}

/** The streaming answer at the end ends, with an error text when given; no other message changes. */
export function finishStreamingMessage(messages: readonly AssistantChatMessage[], error?: string): AssistantChatMessage[] {
  return updateLast(
    messages,
    (m) => m.streaming === true,
    (m) => ({ ...m, streaming: false, ...(error !== undefined ? { error } : {}) }),
  );
}
