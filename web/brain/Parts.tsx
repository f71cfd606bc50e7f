// Small pieces the brain's screens share.
import { Building2 } from "lucide-react";
import { Avatar, AvatarFallback } from "../core/ui";
import { cn } from "../core/lib/cn";
import { nameInitials } from "../core/lib/format";
import { EntityLink } from "./EntityLink";
import type { BrainRelationship } from "./records";

/** A failure's own message (backend refusals are plain objects), else the fallback. */
export function failureMessage(error: unknown, fallback: string): string {
  const message = typeof error === "object" && error !== null ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" && message !== "" ? message : fallback;
}

/** "1 fact", "2 facts". */
export const counted = (n: number, noun: string, plural = `${noun}s`) => `${n} ${n === 1 ? noun : plural}`;

export function Confidence({ value, className }: { value: number; className?: string }) {
  return (
    <span title="Confidence" className={cn("shrink-0 font-mono text-xs tabular-nums text-muted-foreground", className)}>
      {Math.round(value * 100)}%
    </span>
  );
}

/** A company's building tile, or anyone else's initials. */
export function EntityAvatar({ name, kind, large = false }: { name: string; kind: string; large?: boolean }) {
  if (kind === "company")
    return (
      <div className={cn("flex shrink-0 items-center justify-center rounded-lg bg-pendro-surface-2 text-muted-foreground", large ? "size-14" : "size-9")}>
        <Building2 className={large ? "size-6" : "size-4"} aria-hidden />
      </div>
    );
  return (
    <Avatar className={large ? "size-14" : undefined}>
      <AvatarFallback className={large ? "text-lg" : undefined}>{nameInitials(name)}</AvatarFallback>
    </Avatar>
  );
}

// The brain's pages take their small pieces from this file.
export { capitalised } from "../core/lib/format";

/** "{from} works at {to}", each end a link to its entity. */
export function RelationshipLine({ relationship: r, testId }: { relationship: BrainRelationship; testId: string }) {
  return (
    <li className="flex flex-wrap items-baseline gap-1.5 text-sm" data-testid={testId}>
      <EntityLink id={r.from_id} name={r.from} />
      <span className="text-muted-foreground">{r.kind.replace(/_/g, " ")}</span>
      <EntityLink id={r.to_id} name={r.to} />
    </li>
  );
}
