import type { ReactNode } from "react";
import { cn } from "../lib/cn";
import { Card, CardContent } from "./Card";

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
  className?: string;
  minimal?: boolean;
}

export function EmptyState({ icon, title, description, action, className, minimal = false }: EmptyStateProps) {
  const column = (
    <div className={cn("flex flex-col items-center gap-2 text-center", minimal ? "py-8" : "py-16", minimal && className)}>
      {icon !== undefined && icon !== null && (
        <div className="flex size-12 items-center justify-center rounded-full bg-pendro-surface-2 text-muted-foreground">{icon}</div>
      )}
      <div className="text-sm font-medium text-pendro-cream">{title}</div>
      {description !== undefined && description !== null && <div className="max-w-sm text-xs text-muted-foreground">{description}</div>}
      {action !== undefined && action !== null && <div className="mt-2">{action}</div>}
    </div>
  );
  if (minimal) return column;
  return (
    <Card className={className}>
      <CardContent className="p-0">{column}</CardContent>
    </Card>
  );
}
