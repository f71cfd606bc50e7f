import type { ReactNode } from "react";
import { cn } from "../lib/cn";
import { Card, CardContent } from "./Card";

export interface StatCardProps {
  label: ReactNode;
  value: ReactNode;
  hint?: ReactNode;
  accent?: boolean;
  className?: string;
}

export function StatCard({ label, value, hint, accent = false, className }: StatCardProps) {
  return (
    <Card className={cn(accent && "border-pendro-spring/30", className)}>
      <CardContent className="flex flex-col gap-1 p-4">
        <div className="text-[11px] uppercase tracking-widest text-muted-foreground">{label}</div>
        <div className="flex items-baseline gap-2">
          <span className={cn("text-xl font-semibold", accent ? "text-pendro-spring" : "text-pendro-cream")}>{value}</span>
          {hint !== undefined && hint !== null && <span className="truncate text-[11px] text-muted-foreground">{hint}</span>}
        </div>
      </CardContent>
    </Card>
  );
}
