// Small pieces the account forms share.
import type { InputHTMLAttributes, ReactNode } from "react";
import { Link } from "react-router";
import { Loader2 } from "lucide-react";
import { Input } from "../core/ui";
import { cn } from "../core/lib/cn";

export function Spinner({ className }: { className?: string }) {
  return <Loader2 className={cn("size-4 animate-spin", className)} aria-hidden />;
}

interface FieldProps extends InputHTMLAttributes<HTMLInputElement> {
  id: string;
  label: string;
  /** Shown at the right of the label, e.g. a link. */
  aside?: ReactNode;
  hint?: ReactNode;
}

// The aside (a "Forgot password?" link) shows beside the label but comes after the field in the Tab order.
export function Field({ id, label, aside, hint, ...input }: FieldProps) {
  return (
    <div className="grid grid-cols-[1fr_auto] items-center gap-x-2 gap-y-1.5">
      <label htmlFor={id} className="text-sm font-medium">
        {label}
      </label>
      <div className="col-span-2 row-start-2">
        <Input id={id} {...input} />
      </div>
      {aside && <div className="col-start-2 row-start-1">{aside}</div>}
      {hint && <div className="col-span-2">{hint}</div>}
    </div>
  );
}

/** An error or notice in a form; its extra actions go inside. */
export function ErrorBox({ children, tone = "error" }: { children: ReactNode; tone?: "error" | "notice" }) {
  return (
    <div
      role={tone === "error" ? "alert" : "status"}
      className={cn(
        "flex flex-col gap-2 rounded-lg border px-3 py-2.5 text-sm",
        tone === "error" ? "border-destructive/40 bg-destructive/10 text-destructive" : "border-border bg-secondary text-muted-foreground",
      )}
    >
      {children}
    </div>
  );
}

export function OrDivider({ label }: { label: string }) {
  return (
    <div className="flex items-center gap-3 text-xs text-muted-foreground">
      <span className="h-px flex-1 bg-border" aria-hidden />
      {label}
      <span className="h-px flex-1 bg-border" aria-hidden />
    </div>
  );
}

export function TextLink({ to, children, className }: { to: string; children: ReactNode; className?: string }) {
  return (
    <Link to={to} className={cn("font-medium text-pendro-spring hover:underline", className)}>
      {children}
    </Link>
  );
}
