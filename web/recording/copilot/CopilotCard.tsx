// What the co-pilot holds, and prompts the host's chat can ask.
import type { ComponentType, ReactNode } from "react";
import { Check, Flag, Lightbulb, ListTodo, Loader2 } from "lucide-react";
import type { CopilotState } from "./cohost";

export const COPILOT_STARTER_PROMPTS: readonly string[] = [
  "What should I ask next?",
  "Summarize so far",
  "Flag what I might have missed",
  "Any commitments to track?",
];

export function CopilotStatusLine({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <p className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="copilot-status" data-busy={busy ? "" : undefined}>
      {busy ? <Loader2 className="size-3.5 animate-spin" aria-hidden /> : <span className="size-2 animate-pulse rounded-full bg-pendro-spring" aria-hidden />}
      {children}
    </p>
  );
}

export function PromptChips({ prompts, onAsk }: { prompts: readonly string[]; onAsk(text: string): void }) {
  return (
    <div className="flex flex-wrap gap-1.5">
      {prompts.map((prompt, i) => (
        <button
          key={`${i}:${prompt}`}
          type="button"
          className="rounded-full border border-border px-2.5 py-1 text-left text-xs hover:bg-muted"
          onClick={() => onAsk(prompt)}
        >
          {prompt}
        </button>
      ))}
    </div>
  );
}

export function CopilotSection({ icon: Icon, label, items }: { icon: ComponentType<{ className?: string }>; label: string; items: readonly string[] }) {
  return (
    <section className="rounded-md border border-border p-2.5" aria-label={label}>
      <h3 className="mb-1 flex items-center gap-1.5 text-xs font-semibold">
        <Icon className="size-3.5" aria-hidden />
        {label}
      </h3>
      <ul className="list-disc space-y-0.5 pl-5 text-xs">
        {items.map((item, i) => (
          <li key={`${i}:${item}`}>{item}</li>
        ))}
      </ul>
    </section>
  );
}

export interface CopilotCardProps {
  copilot: CopilotState;
  busy: boolean;
  recording: boolean;
  hasChat: boolean;
  onAsk(text: string): void;
}

export function CopilotCard({ copilot, busy, recording, hasChat, onAsk }: CopilotCardProps) {
  const { suggestions, actionItems, decisions, flags } = copilot;
  const hasContent = actionItems.length > 0 || decisions.length > 0 || flags.length > 0;
  if (!hasContent && suggestions.length === 0) {
    if (!recording && hasChat) return null;
    return (
      <div className="flex flex-col gap-2" data-testid="copilot-card">
        {recording && <CopilotStatusLine busy={busy}>Pendro is following along — insights appear as you talk</CopilotStatusLine>}
        {!recording && !hasChat && (
          <p className="rounded-md border border-dashed border-border p-2 text-xs text-muted-foreground">Ask Pendro about anything from this meeting. Try:</p>
        )}
        {!hasChat && <PromptChips prompts={COPILOT_STARTER_PROMPTS} onAsk={onAsk} />}
      </div>
    );
  }
  return (
    <div className="flex flex-col gap-2" data-testid="copilot-card">
      {recording && <CopilotStatusLine busy={busy}>Pendro is following along</CopilotStatusLine>}
      {suggestions.length > 0 && (
        <div className="flex flex-col gap-1.5">
          <h3 className="flex items-center gap-1.5 text-xs font-semibold">
            <Lightbulb className="size-3.5" aria-hidden />
            Ask this next
          </h3>
          <PromptChips prompts={suggestions} onAsk={onAsk} />
        </div>
      )}
      {actionItems.length > 0 && <CopilotSection icon={ListTodo} label="Action items" items={actionItems} />}
      {decisions.length > 0 && <CopilotSection icon={Check} label="Decisions" items={decisions} />}
      {flags.length > 0 && <CopilotSection icon={Flag} label="Worth noting" items={flags} />}
    </div>
  );
}
