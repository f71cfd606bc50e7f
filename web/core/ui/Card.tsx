import { forwardRef, type HTMLAttributes } from "react";
import { cn } from "../lib/cn";

type DivProps = HTMLAttributes<HTMLDivElement>;

function styledDiv(displayName: string, classes: string) {
  const Component = forwardRef<HTMLDivElement, DivProps>(({ className, ...props }, ref) => <div ref={ref} className={cn(classes, className)} {...props} />);
  Component.displayName = displayName;
  return Component;
}

export const Card = styledDiv("Card", "rounded-xl border border-border bg-card text-card-foreground shadow-sm");
export const CardHeader = styledDiv("CardHeader", "flex flex-col gap-1.5 p-5 pb-3");
export const CardTitle = styledDiv("CardTitle", "text-base font-semibold leading-none");
export const CardDescription = styledDiv("CardDescription", "text-sm text-muted-foreground");
export const CardContent = styledDiv("CardContent", "p-5 pt-0");
