// Asking about a finished meeting: the review page's ask box, and the drawer
// that widens the question to the meeting's account or to every meeting.
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { Loader2, Send, Sparkles } from "lucide-react";
import { cn } from "../core/lib/cn";
import { Badge, Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from "../core/ui";
import { startAskStream } from "../shared/answer-stream/ask-stream";
import {
  ASK_SCOPE_COPY,
  ASK_SCOPE_OPTIONS,
  ChatMessageList,
  MEETING_CHAT_SUGGESTIONS,
  meetingAssistantStream,
  streamMeetingAssistant,
  useMeetingAssistantChat,
  type AskScope,
  type AssistantStream,
  type MeetingAssistantChat,
} from "../recording";

/** Asks the typed text: nothing for blanks or while an answer streams; the input empties first. */
function useAskInput(chat: MeetingAssistantChat) {
  const [input, setInput] = useState("");
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const question = input.trim();
    if (question === "" || chat.busy) return;
    setInput("");
    chat.ask(question);
  };
  return { input, setInput, submit };
}

function SubmitButton({ busy, blank }: { busy: boolean; blank: boolean }) {
  return (
    <Button type="submit" size="icon" disabled={blank || busy} aria-label="Ask">
      {busy ? <Loader2 className="size-4 animate-spin" aria-hidden /> : <Send className="size-4" aria-hidden />}
    </Button>
  );
}

export function MeetingAskPanel({ meetingId, onBroaden }: { meetingId: string; onBroaden?(): void }) {
  const stream = useMemo(() => meetingAssistantStream(meetingId), [meetingId]);
  const chat = useMeetingAssistantChat(stream);
  const { input, setInput, submit } = useAskInput(chat);
  const end = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (chat.messages.length > 0) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [chat.messages]);

  return (
    <div className="flex flex-col gap-3" data-testid="meeting-ask-panel">
      <form className="flex items-center gap-2" onSubmit={submit}>
        <div className="relative flex-1">
          <Sparkles className="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-pendro-spring" aria-hidden />
          <Input
            className="pl-9"
            placeholder="Ask anything about this meeting…"
            value={input}
            disabled={chat.busy}
            onChange={(e) => setInput(e.target.value)}
          />
        </div>
        <SubmitButton busy={chat.busy} blank={input.trim() === ""} />
      </form>
      {chat.messages.length > 0 ? (
        <div className="max-h-96 overflow-y-auto rounded-lg border border-border p-3">
          <ChatMessageList messages={chat.messages} />
          <div ref={end} />
        </div>
      ) : (
        <div className="flex flex-wrap items-center gap-2">
          {MEETING_CHAT_SUGGESTIONS.map((question) => (
            <Button key={question} type="button" variant="outline" size="sm" disabled={chat.busy} onClick={() => chat.ask(question)}>
              {question}
            </Button>
          ))}
          {onBroaden && (
            <button type="button" className="ml-auto text-xs text-pendro-spring hover:underline" onClick={onBroaden}>
              Ask across account or all meetings →
            </button>
          )}
        </div>
      )}
    </div>
  );
}

export interface AskMeetingDrawerProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  meetingId: string;
  meetingTitle: string;
  initialScope?: AskScope;
}

export function AskMeetingDrawer({ open, onOpenChange, meetingId, meetingTitle, initialScope }: AskMeetingDrawerProps) {
  // Taken once: afterwards only the user changes it.
  const [scope, setScope] = useState<AskScope>(() => initialScope ?? "meeting");
  const stream: AssistantStream = (question, history, callbacks) =>
    scope === "meeting"
      ? streamMeetingAssistant(meetingId, history, callbacks)
      : // The earlier turns only: the question goes on its own. No source or action handlers: those are ignored here.
        startAskStream(
          question,
          history.slice(0, -1),
          {
            onDelta: callbacks.onDelta,
            ...(callbacks.onNavigate ? { onNavigate: callbacks.onNavigate } : {}),
            ...(callbacks.onDone ? { onDone: callbacks.onDone } : {}),
            ...(callbacks.onError ? { onError: callbacks.onError } : {}),
          },
          { scope, meetingId },
        );
  const chat = useMeetingAssistantChat(stream);
  const { input, setInput, submit } = useAskInput(chat);
  const inputRef = useRef<HTMLInputElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const copy = ASK_SCOPE_COPY[scope];

  useEffect(() => {
    if (open) end.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [open, chat.messages]);

  const { abort } = chat;
  // Closing stops a running answer; what arrived stays in the conversation.
  useEffect(() => {
    if (!open) abort();
  }, [open, abort]);

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        side="right"
        className="flex flex-col gap-4"
        onOpenAutoFocus={(e) => {
          e.preventDefault();
          inputRef.current?.focus();
        }}
        data-testid="ask-meeting-drawer"
      >
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <Sparkles className="size-4 text-pendro-spring" aria-hidden /> Ask about this meeting
          </DialogTitle>
          <DialogDescription>
            Scoped to: <strong>{meetingTitle}</strong>
          </DialogDescription>
        </DialogHeader>
        <div className="grid grid-cols-3 gap-1 rounded-lg border border-border p-1" role="group" aria-label="Scope">
          {ASK_SCOPE_OPTIONS.map((option) => (
            <button
              key={option.value}
              type="button"
              aria-pressed={scope === option.value}
              disabled={chat.busy}
              className={cn(
                "rounded-md px-2 py-1 text-sm disabled:opacity-50",
                scope === option.value ? "bg-pendro-surface-3 text-foreground" : "text-muted-foreground",
              )}
              onClick={() => setScope(option.value)}
            >
              {option.label}
            </button>
          ))}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">
          {chat.messages.length === 0 ? (
            <div className="flex flex-col gap-3">
              <div className="flex flex-col gap-1">
                <Badge variant="outline" className="self-start">
                  {copy.badge}
                </Badge>
                <p className="text-xs text-muted-foreground">{copy.hint}</p>
              </div>
              {MEETING_CHAT_SUGGESTIONS.map((question) => (
                <Button key={question} type="button" variant="outline" className="w-full justify-start" disabled={chat.busy} onClick={() => chat.ask(question)}>
                  {question}
                </Button>
              ))}
            </div>
          ) : (
            <ChatMessageList messages={chat.messages} />
          )}
          <div ref={end} />
        </div>
        <form className="flex items-center gap-2" onSubmit={submit}>
          <Input ref={inputRef} placeholder={copy.placeholder} value={input} disabled={chat.busy} onChange={(e) => setInput(e.target.value)} />
          <SubmitButton busy={chat.busy} blank={input.trim() === ""} />
        </form>
      </DialogContent>
    </Dialog>
  );
}
