// The ask drawer's conversation in this window: one question streams at a
// time into the last message; proposed actions go to the actions store.
import { create } from "zustand";
import { joinUserStores } from "../core/auth/user-stores";
import { startAskStream, type AskSource, type ConversationMessage, type StreamHandle } from "../shared/answer-stream/ask-stream";
import { handleNavigateIntent } from "../shared/answer-stream/schemas";
import { draftSourceLabel } from "./actions";
import { useActionsStore } from "./actions-store";

export interface AskChatMessage {
  role: "user" | "assistant";
  text: string;
  streaming?: boolean;
  error?: string;
  sources?: AskSource[];
  actionsCommand?: string;
}

interface AskState {
  open: boolean;
  messages: AskChatMessage[];
  busy: boolean;
  setOpen(open: boolean): void;
  openDrawer(): void;
  send(text: string): void;
  sendAndOpen(text: string): void;
}

export const DEFAULT_ASK_SUGGESTIONS = ["What did I commit to this week?", "Summarize my last meeting", "What follow-ups am I still owing people?"] as const;

// The running stream; a stream that is no longer this one calls nothing.
let current: StreamHandle | null = null;

const streamingAnswer = (m: AskChatMessage | undefined): m is AskChatMessage => m !== undefined && m.role === "assistant" && m.streaming === true;

export const useAskStore = create<AskState>()((set, get) => {
  /** Changes the last message while it is an answer still streaming; earlier messages keep their identity. */
  const patchLast = (change: (m: AskChatMessage) => AskChatMessage) =>
    set((s) => {
      const last = s.messages.at(-1);
      return streamingAnswer(last) ? { messages: [...s.messages.slice(0, -1), change(last)] } : s;
    });

  return {
    open: false,
    messages: [],
    busy: false,
    setOpen: (open) => set({ open }),
    openDrawer: () => set({ open: true }),
    send(text) {
      const question = text.trim();
      if (question === "" || get().busy) return;
      if (useActionsStore.getState().phase === "review") useActionsStore.getState().reset();
      const history: ConversationMessage[] = get()
        .messages.filter((m) => !m.streaming && m.error === undefined)
        .map((m) => ({ role: m.role, content: m.text }));
      set((s) => ({ busy: true, messages: [...s.messages, { role: "user", text: question }, { role: "assistant", text: "", streaming: true }] }));
      let handle: StreamHandle | null = null;
      const live = () => handle !== null && current === handle;
      const end = (error?: string) => {
        if (!live()) return;
        current = null;
        patchLast((m) => ({ ...m, streaming: false, ...(error !== undefined ? { error } : {}) }));
        set({ busy: false });
      };
      handle = startAskStream(
        question,
        history,
        {
          onDelta: (delta) => live() && patchLast((m) => ({ ...m, text: m.text + delta })),
          onSources: (sources) => live() && patchLast((m) => ({ ...m, sources })),
          onActions: (proposal) => {
            if (!live()) return;
            const shown = useActionsStore.getState().hydrate(question, proposal, draftSourceLabel(get().messages.at(-1)?.sources));
            if (shown === "review") patchLast((m) => ({ ...m, actionsCommand: question }));
          },
          onNavigate: handleNavigateIntent,
          onDone: () => end(),
          onError: (error) => end(error.message),
        },
        { useAgent: true },
      );
      current = handle;
    },
    sendAndOpen(text) {
      set({ open: true });
      get().send(text);
    },
  };
});

/** Sign-out: the stream stops, the conversation empties and the drawer closes. */
function clearConversation(): void {
  const running = current;
  current = null;
  running?.abort();
  useAskStore.setState({ open: false, messages: [], busy: false });
}

joinUserStores("ask", clearConversation);
