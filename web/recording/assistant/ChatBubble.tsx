// How chat messages are drawn. Answer text is text, never markup; sources are
// links only for http(s) addresses (ExternalLink); any other address shows as
// its plain text, since its host would say nothing.
import { ExternalLink as ExternalLinkIcon, Loader2, Search } from "lucide-react";
import { ExternalLink, httpUrl } from "../../core/lib/ExternalLink";
import type { SourceLink } from "../../shared/answer-stream/schemas";
import type { AssistantChatMessage } from "./vocabulary";

/** The host name without a leading "www.", or the address itself when it does not parse. */
export function sourceHost(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, "");
  } catch {
    return url;
  }
}

export function SourceChips({ sources }: { sources: readonly SourceLink[] }) {
  return (
    <div className="mt-2 flex flex-col gap-1" data-testid="source-chips">
      <p className="text-[11px] font-medium uppercase tracking-wide text-muted-foreground">Sources</p>
      <ul className="flex flex-wrap gap-1.5">
        {sources.map((source, i) => (
          <li key={`${i}:${source.url}`} title={source.title}>
            <ExternalLink
              href={source.url}
              className="inline-flex max-w-56 items-center gap-1 rounded-full border border-border px-2 py-0.5 text-xs text-muted-foreground hover:text-foreground"
            >
              <span className="truncate">{httpUrl(source.url) ? sourceHost(source.url) : source.url}</span>
              <ExternalLinkIcon className="size-3 shrink-0" aria-hidden />
            </ExternalLink>
          </li>
        ))}
      </ul>
    </div>
  );
}

const Cursor = () => (
  <span className="ml-0.5 animate-pulse" aria-hidden data-testid="stream-cursor">
    ▍
  </span>
);

/** One message of the live chat. */
export function ChatBubble({ message }: { message: AssistantChatMessage }) {
  if (message.role === "user")
    return (
      <div className="flex justify-end" data-role="user">
        <p className="max-w-[85%] whitespace-pre-wrap rounded-lg bg-pendro-spring/15 px-3 py-2 text-sm">{message.text}</p>
      </div>
    );
  const sources = message.sources ?? [];
  return (
    <div className="flex justify-start" data-role="assistant" data-streaming={message.streaming ? "" : undefined}>
      <div className="max-w-[90%] rounded-lg border border-border px-3 py-2 text-sm">
        {message.text !== "" && (
          <p className="whitespace-pre-wrap">
            {message.text}
            {message.streaming && <Cursor />}
          </p>
        )}
        {message.text === "" && message.streaming && !message.searching && (
          <p className="flex items-center gap-1.5 text-muted-foreground">
            <Loader2 className="size-3.5 animate-spin" aria-hidden />
            Thinking…
          </p>
        )}
        {message.searching && (
          <p className="flex items-center gap-1.5 text-muted-foreground">
            <Search className="size-3.5 animate-pulse" aria-hidden />
            Searching the web…
          </p>
        )}
        {!message.streaming && sources.length > 0 && <SourceChips sources={sources} />}
        {message.error !== undefined && <p className="mt-1 text-xs text-destructive">{message.error}</p>}
      </div>
    </div>
  );
}
