import { KeyRound } from "lucide-react";
import { Input } from "../core/ui";
import { cn } from "../core/lib/cn";

export interface OneTimeCodeInputProps {
  value: string;
  onChange(value: string): void;
  length?: number;
  autoFocus?: boolean;
  disabled?: boolean;
  className?: string;
}

/** Only digits, at most `length` of them; the field itself cuts a longer paste first. */
export function OneTimeCodeInput({ value, onChange, length = 6, autoFocus = true, disabled = false, className }: OneTimeCodeInputProps) {
  return (
    <div className={cn("relative", className)}>
      <KeyRound className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
      <Input
        aria-label="Verification code"
        value={value}
        onChange={(e) => onChange(e.target.value.replace(/\D/g, "").slice(0, length))}
        maxLength={length}
        placeholder={"0".repeat(length)}
        inputMode="numeric"
        autoComplete="one-time-code"
        autoFocus={autoFocus}
        disabled={disabled}
        className="h-12 pl-10 font-mono text-lg tracking-[0.5em]"
      />
    </div>
  );
}
