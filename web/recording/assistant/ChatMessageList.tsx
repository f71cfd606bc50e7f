// The review page's rendering of a chat: errors as "Couldn't answer: …".
import { Loader2 } from "lucide-react";
import { cn } from "../../core/lib/cn";
import type { AssistantChatMessage } from "./vocabulary";

export function ChatMessageList({ messages, pendingLabel = "Reading the transcript…" }: { messages: readonly AssistantChatMessage[]; pendingLabel?: string }) {
  return (
    <ul className="flex flex-col gap-2">
      {messages.map((message, i) => (
        <li key={i} data-role={message.role} className={cn("flex", message.role === "user" ? "justify-end" : "justify-start")}>
          <div className={cn("max-w-[85%] rounded-lg px-3 py-2 text-sm", message.role === "user" ? "bg-pendro-spring/15" : "border border-border")}>
            {message.role === "user" ? (
              <p className="whitespace-pre-wrap">{message.text}</p>
            ) : message.error !== undefined ? (
              <p className="text-destructive">Couldn't answer: {message.error}</p>
            ) : message.streaming && message.text === "" ? (
              <p className="flex items-center gap-1.5 text-muted-foreground">
                <Loader2 className="size-3.5 animate-spin" aria-hidden />
                {pendingLabel}
              </p>
            ) : (
              <p className="whitespace-pre-wrap">
                {message.text}
                {message.streaming && (
                  <span className="ml-0.5 animate-pulse" aria-hidden data-testid="stream-cursor">
                    ▍
                  </span>
                )}
              </p>
            )}
          </div>
        </li>
      ))}
    </ul>
  );
}
