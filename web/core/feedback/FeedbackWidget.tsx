import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { Loader2, MessageCircle, Send, X } from "lucide-react";
import { create } from "zustand";
import { useAuthStore } from "../auth/store";
import { toast } from "../toast/store";
import { Badge, Button } from "../ui";
import { cn } from "../lib/cn";
import {
  FEEDBACK_SEND_FAILED,
  getFeedbackClientInfo,
  listFeedbackMessages,
  mergeFeedbackMessage,
  submitFeedback,
  subscribeFeedbackMessages,
  type FeedbackMessage,
} from "./api";
import { errorMessage } from "../lib/errors";

interface FeedbackPanelState {
  open: boolean;
  setOpen(open: boolean): void;
}

export const useFeedbackPanelStore = create<FeedbackPanelState>()((set) => ({ open: false, setOpen: (open) => set({ open }) }));

export const FEEDBACK_EMPTY_TEXT =
  "Found a bug or have an idea? Tell us — your message is tagged with the page you're on so we can follow up. We may reply right here.";

/** The floating feedback button and its thread, tagged with the page it is shown on. */
export function FeedbackWidget({ pagePath, pageLabel, recording = false }: { pagePath: string; pageLabel: string; recording?: boolean }) {
  const open = useFeedbackPanelStore((s) => s.open);
  const setOpen = useFeedbackPanelStore((s) => s.setOpen);
  const userId = useAuthStore((s) => s.user?.id ?? null);
  const [messages, setMessages] = useState<FeedbackMessage[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const sendingNow = useRef(false);
  // Messages that arrived (live or sent) during the current opening: a load answered later keeps them.
  const arrived = useRef<FeedbackMessage[] | null>(null);
  const thread = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);

  const add = (incoming: FeedbackMessage) => {
    arrived.current?.push(incoming);
    setMessages((list) => mergeFeedbackMessage(list, incoming));
  };

  // Whose thread the list holds: another user's never shows, even when their load fails.
  const owner = useRef<string | null>(null);

  useEffect(() => {
    if (!open || !userId) return;
    if (owner.current !== userId) {
      owner.current = userId;
      setMessages([]);
    }
    let current = true;
    const sinceOpen: FeedbackMessage[] = [];
    arrived.current = sinceOpen;
    setLoaded(false);
    listFeedbackMessages()
      .then((list) => {
        if (current) setMessages(sinceOpen.reduce(mergeFeedbackMessage, list));
      })
      .catch(() => undefined)
      .finally(() => {
        if (current) setLoaded(true);
      });
    const end = subscribeFeedbackMessages(userId, (incoming) => {
      if (current) add(incoming);
    });
    return () => {
      current = false;
      if (arrived.current === sinceOpen) arrived.current = null;
      end();
    };
  }, [open, userId]);

  useEffect(() => {
    const el = thread.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [messages, open, loaded]);

  // The field grows with its text; its maximum height is in the style sheet.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
  }, [text, open]);

  const send = async () => {
    const typed = text;
    const body = typed.trim();
    if (!body || sendingNow.current) return;
    sendingNow.current = true;
    setSending(true);
    try {
      const { appVersion, platform } = await getFeedbackClientInfo();
      const id = await submitFeedback(body, pagePath, pageLabel, appVersion, platform);
      add({ id, author: "user", body, pagePath, pageLabel, createdAt: new Date().toISOString() });
      // A follow-up typed while this one was on its way stays.
      setText((now) => (now === typed ? "" : now));
    } catch (error) {
      toast.error(FEEDBACK_SEND_FAILED, errorMessage(error));
    } finally {
      sendingNow.current = false;
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== "Enter" || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    void send();
  };

  const corner = cn("fixed right-5 z-40", recording ? "bottom-20" : "bottom-5");

  if (!open)
    return (
      <button
        type="button"
        aria-label="Feedback, beta: send beta feedback"
        data-testid="feedback-button"
        onClick={() => setOpen(true)}
        className={cn(
          corner,
          "flex items-center gap-2 rounded-full border border-border bg-pendro-surface/80 py-2 pr-2.5 pl-3.5 text-sm font-medium shadow-lg backdrop-blur-md",
          "transition-transform hover:scale-105 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none",
        )}
      >
        <MessageCircle className="size-4 text-pendro-spring" aria-hidden />
        Feedback{" "}
        <Badge variant="accent" className="px-1.5 py-0 text-[10px]">
          Beta
        </Badge>
      </button>
    );

  return (
    <section
      aria-label="Beta feedback"
      data-testid="feedback-panel"
      className={cn(
        corner,
        "flex h-[min(520px,calc(100vh-6rem))] w-[360px] max-w-[calc(100vw-2.5rem)] flex-col overflow-hidden rounded-2xl border border-border bg-pendro-surface shadow-2xl",
      )}
    >
      <header className="flex items-center gap-2 border-b border-border px-4 py-3">
        <MessageCircle className="size-4 text-pendro-spring" aria-hidden />
        <h2 className="text-sm font-semibold">Beta feedback</h2>
        <Badge variant="accent" className="px-1.5 py-0 text-[10px]">
          Beta
        </Badge>
        <Button variant="ghost" size="iconSm" aria-label="Close feedback" className="ml-auto" onClick={() => setOpen(false)}>
          <X aria-hidden />
        </Button>
      </header>
      <p className="truncate border-b border-border px-4 py-2 text-xs text-muted-foreground">
        About this page: <span className="text-foreground">{pageLabel}</span>
      </p>
      <div ref={thread} data-testid="feedback-thread" className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-4 py-3">
        {!loaded && (
          <div className="flex items-center gap-2 text-xs text-muted-foreground">
            <Loader2 className="size-3.5 animate-spin" aria-hidden />
            Loading…
          </div>
        )}
        {loaded && messages.length === 0 && <p className="text-sm text-muted-foreground">{FEEDBACK_EMPTY_TEXT}</p>}
        {messages.map((m) => {
          const mine = m.author === "user";
          return (
            <div key={m.id} data-author={m.author} className={cn("flex max-w-[85%] flex-col gap-1", mine ? "items-end self-end" : "items-start self-start")}>
              <div
                className={cn(
                  "rounded-2xl px-3 py-2 text-sm break-words whitespace-pre-wrap",
                  mine ? "bg-pendro-moss text-pendro-cream" : "border border-border bg-pendro-surface-2",
                )}
              >
                {m.body}
              </div>
              {m.author === "staff" && <span className="text-[10px] font-medium text-pendro-spring">Pendro team</span>}
            </div>
          );
        })}
      </div>
      <div className="flex items-end gap-2 border-t border-border p-3">
        <textarea
          ref={field}
          rows={2}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKeyDown}
          placeholder="Share feedback about this page…"
          className={cn(
            "max-h-28 min-h-0 flex-1 resize-none rounded-lg border border-input bg-transparent px-3 py-2 text-sm placeholder:text-muted-foreground",
            "focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none",
          )}
        />
        <Button size="icon" aria-label="Send" disabled={sending || text.trim() === ""} onClick={() => void send()}>
          {sending ? <Loader2 className="animate-spin" aria-hidden /> : <Send aria-hidden />}
        </Button>
      </div>
    </section>
  );
}
