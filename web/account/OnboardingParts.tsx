// Pieces the onboarding steps share.
import type { ReactNode } from "react";
import { Check, type LucideIcon } from "lucide-react";
import { Badge } from "../core/ui";
import { cn } from "../core/lib/cn";

export function OnboardingStepHeader({ badge, title, description }: { badge: string; title: string; description: ReactNode }) {
  return (
    <div className="flex flex-col items-center gap-3 text-center">
      <Badge variant="accent">{badge}</Badge>
      <h1 className="text-2xl font-semibold tracking-tight">{title}</h1>
      <p className="max-w-lg text-sm text-muted-foreground">{description}</p>
    </div>
  );
}

export interface OptionCardProps {
  icon: LucideIcon;
  title: string;
  text: string;
  points: readonly string[];
  selected: boolean;
  onSelect(): void;
}

/** One of two choices side by side; the selected one is highlighted. */
export function OptionCard({ icon: Icon, title, text, points, selected, onSelect }: OptionCardProps) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onSelect}
      className={cn(
        "flex flex-1 flex-col gap-3 rounded-xl border p-4 text-left transition-colors",
        selected ? "border-primary bg-primary/10" : "border-border bg-card hover:bg-secondary",
      )}
    >
      <div className="flex items-center justify-between">
        <span className="flex size-9 items-center justify-center rounded-lg bg-pendro-surface-2 text-pendro-spring">
          <Icon className="size-4" aria-hidden />
        </span>
        <span
          className={cn(
            "flex size-5 items-center justify-center rounded-full border",
            selected ? "border-primary bg-primary text-primary-foreground" : "border-border",
          )}
          aria-hidden
        >
          {selected && <Check className="size-3" />}
        </span>
      </div>
      <div className="flex flex-col gap-1">
        <span className="text-sm font-semibold">{title}</span>
        <span className="text-xs text-muted-foreground">{text}</span>
      </div>
      <ul className="flex flex-col gap-1.5">
        {points.map((point) => (
          <li key={point} className="flex items-start gap-2 text-xs">
            <Check className="mt-0.5 size-3.5 shrink-0 text-pendro-spring" aria-hidden />
            {point}
          </li>
        ))}
      </ul>
    </button>
  );
}

/** The footer row of a step's buttons, right-aligned. */
export function StepFooter({ children, className }: { children: ReactNode; className?: string }) {
  return <div className={cn("flex flex-wrap items-center justify-end gap-2", className)}>{children}</div>;
}
