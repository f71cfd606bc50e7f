// The two chat hooks over a streamed answer. The messages live in the host
// component; a ref mirrors them so a question builds its history from what is
// on screen at that moment, callbacks included.
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "../../core/toast/store";
import { handleNavigateIntent } from "../../shared/answer-stream/schemas";
import type { ConversationMessage, StreamHandle } from "../../shared/answer-stream/ask-stream";
import { streamMeetingAssistant, type AssistantCallbacks } from "../../shared/answer-stream/assistant-stream";
import { chatHistory, endInterrupted, finishStreamingMessage, updateLast, type AssistantChatMessage } from "./vocabulary";

type Change = (messages: readonly AssistantChatMessage[]) => AssistantChatMessage[];

function useMessages() {
  const [messages, setMessages] = useState<AssistantChatMessage[]>([]);
  const current = useRef<AssistantChatMessage[]>([]);
  const change = useCallback((next: Change) => {
    current.current = next(current.current);
    setMessages(current.current);
  }, []);
  return { messages, current, change };
}

function useHandle() {
  const handle = useRef<StreamHandle | null>(null);
  const stop = useCallback(() => {
    handle.current?.abort();
    handle.current = null;
  }, []);
  useEffect(() => stop, [stop]);
  return { handle, stop };
}

const streamingAnswer = (m: AssistantChatMessage) => m.streaming === true;
const anyAnswer = () => true;

export interface LiveAssistantChat {
  messages: AssistantChatMessage[];
  input: string;
  setInput(text: string): void;
  /** Asks the text given, else the input; a new question cuts off the answer streaming. */
  ask(text?: string): void;
}

/** The live page's and the pop-out's chat about the meeting being recorded. */
export function useLiveAssistantChat(meetingId: string | null | undefined): LiveAssistantChat {
  const { messages, current, change } = useMessages();
  const { handle, stop } = useHandle();
  const [input, setInput] = useState("");
  const inputRef = useRef(input);
  inputRef.current = input;

  const ask = useCallback(
    (text?: string) => {
      const question = (text ?? inputRef.current).trim();
      if (question === "" || !meetingId) return;
      stop();
      setInput("");
      change(endInterrupted);
      const history = chatHistory(current.current, question);
      change((list) => [...list, { role: "user", text: question }, { role: "assistant", text: "", streaming: true }]);
      let own: StreamHandle | null = null;
      const forget = () => {
        if (handle.current === own) handle.current = null;
      };
      own = streamMeetingAssistant(meetingId, history, {
        onDelta: (delta) => change((list) => updateLast(list, streamingAnswer, (m) => ({ ...m, text: m.text + delta, searching: false }))),
        onSearchState: (active) => change((list) => updateLast(list, streamingAnswer, (m) => ({ ...m, searching: active }))),
        onSources: (sources) => change((list) => updateLast(list, anyAnswer, (m) => ({ ...m, sources, searching: false }))),
        onDone: () => {
          change((list) => updateLast(list, streamingAnswer, (m) => ({ ...m, streaming: false, searching: false })));
          forget();
        },
        onError: (error) => {
          change((list) => updateLast(list, streamingAnswer, (m) => ({ ...m, streaming: false, searching: false, error: error.message })));
          forget();
          toast.warning("Assistant interrupted", error.message);
        },
      });
      handle.current = own;
    },
    [meetingId, stop, change, current, handle],
  );

  return { messages, input, setInput, ask };
}

/** A stream to answer with: the question, the history (the question last) and the callbacks. */
export type AssistantStream = (question: string, history: ConversationMessage[], callbacks: AssistantCallbacks) => StreamHandle;

/** `streamMeetingAssistant` bound to a meeting. */
export function meetingAssistantStream(meetingId: string): AssistantStream {
  return (_question, history, callbacks) => streamMeetingAssistant(meetingId, history, callbacks);
}

export interface MeetingAssistantChat {
  messages: AssistantChatMessage[];
  busy: boolean;
  ask(text: string): void;
  abort(): void;
  reset(): void;
}

/** The review page's chats: one question at a time; failures show in the list, never as a toast. */
export function useMeetingAssistantChat(stream: AssistantStream): MeetingAssistantChat {
  const { messages, current, change } = useMessages();
  const { handle, stop } = useHandle();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const streamRef = useRef(stream);
  streamRef.current = stream;

  const setBusyTo = useCallback((value: boolean) => {
    busyRef.current = value;
    setBusy(value);
  }, []);

  const ask = useCallback(
    (text: string) => {
      const question = text.trim();
      if (question === "" || busyRef.current) return;
      stop();
      setBusyTo(true);
      const history = chatHistory(current.current, question);
      change((list) => [...list, { role: "user", text: question }, { role: "assistant", text: "", streaming: true }]);
      let own: StreamHandle | null = null;
      const end = (error?: string) => {
        if (handle.current !== own && own !== null) return;
        handle.current = null;
        setBusyTo(false);
        change((list) => finishStreamingMessage(list, error));
      };
      own = streamRef.current(question, history, {
        onNavigate: handleNavigateIntent,
        onDelta: (delta) => change((list) => updateLast(list, streamingAnswer, (m) => ({ ...m, text: m.text + delta }))),
        onDone: () => end(),
        onError: (error) => end(error.message),
      });
      // A stream that ended while it was being started has already cleared busy.
      if (busyRef.current) handle.current = own;
    },
    [stop, setBusyTo, change, current, handle],
  );

  // The cut-off answer keeps its text but ends now: a closed drawer's answer
  // would otherwise show a cursor (or the reading spinner) until the next question.
  const abort = useCallback(() => {
    stop();
    setBusyTo(false);
    change(endInterrupted);
  }, [stop, setBusyTo, change]);

  const reset = useCallback(() => {
    abort();
    change(() => []);
  }, [abort, change]);

  return { messages, busy, ask, abort, reset };
}
