import { forwardRef, useEffect, useId, useImperativeHandle, useRef, useState, type KeyboardEvent } from "react";
import { X } from "lucide-react";
import { cn } from "../core/lib/cn";
import { createLatestLoad } from "../core/lib/latest-load";
import { suggestRecipients, type RecipientSuggestion } from "../shared/mail/email";
import { commitRecipient, hasRecipient } from "./recipients";

export const SUGGEST_DELAY_MS = 140;
export const BLUR_COMMIT_DELAY_MS = 120;
const SUGGESTION_LIMIT = 8;

export interface RecipientChipsInputProps {
  label: string;
  value: string[];
  onChange(list: string[]): void;
  disabled?: boolean;
  placeholder?: string;
  autoFocus?: boolean;
}

export interface RecipientChipsInputHandle {
  /** Commits the text still being typed by the commit rule; answers the list that results. */
  commitTyped(): string[];
}

export const RecipientChipsInput = forwardRef<RecipientChipsInputHandle, RecipientChipsInputProps>(function RecipientChipsInput(
  { label, value, onChange, disabled = false, placeholder, autoFocus },
  ref,
) {
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  const [typed, setTyped] = useState("");
  const [open, setOpen] = useState(false);
  const [suggestions, setSuggestions] = useState<RecipientSuggestion[]>([]);
  const [highlight, setHighlight] = useState(0);
  // Commits run from timers and from the dialog's send, after renders that may not have happened yet.
  const latest = useRef({ value, typed, onChange });
  latest.current.value = value;
  latest.current.onChange = onChange;
  const blurCommit = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const loads = useRef(createLatestLoad());

  const setTypedText = (text: string) => {
    latest.current.typed = text;
    setTyped(text);
  };

  const change = (next: string[]) => {
    latest.current.value = next;
    latest.current.onChange(next);
  };

  const commit = (text: string): string[] => {
    const next = commitRecipient(latest.current.value, text);
    if (next !== latest.current.value) change(next);
    setTypedText("");
    setSuggestions([]);
    return next;
  };

  useImperativeHandle(ref, () => ({
    commitTyped() {
      clearTimeout(blurCommit.current);
      return commit(latest.current.typed);
    },
  }));

  useEffect(() => {
    const pending = loads.current;
    return () => {
      clearTimeout(blurCommit.current);
      pending.reset();
    };
  }, []);

  // Asked once the text and the list have been still for 140 ms; only the newest request's answer shows.
  useEffect(() => {
    if (!open || disabled) return;
    const timer = setTimeout(() => {
      const isLatest = loads.current.start();
      void suggestRecipients(typed.trim(), SUGGESTION_LIMIT).then((found) => {
        if (!isLatest()) return;
        setSuggestions(found.filter((s) => !hasRecipient(latest.current.value, s.email)));
        setHighlight(0);
      });
    }, SUGGEST_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, value, open, disabled]);

  const showing = open && suggestions.length > 0;

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    if ((event.key === "ArrowDown" || event.key === "ArrowUp") && suggestions.length > 0) {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((h) => Math.min(Math.max(h + step, 0), suggestions.length - 1));
      return;
    }
    if (event.key === "Enter" || event.key === "," || event.key === ";") {
      event.preventDefault();
      const row = suggestions[highlight];
      commit(event.key === "Enter" && showing && row ? row.email : typed);
      return;
    }
    if (event.key === "Backspace" && typed === "" && value.length > 0) {
      event.preventDefault();
      change(value.slice(0, -1));
    }
  };

  const onFocus = () => {
    clearTimeout(blurCommit.current);
    setOpen(true);
  };

  const onBlur = () => {
    clearTimeout(blurCommit.current);
    blurCommit.current = setTimeout(() => {
      commit(latest.current.typed);
      setOpen(false);
      loads.current.reset();
    }, BLUR_COMMIT_DELAY_MS);
  };

  const choose = (suggestion: RecipientSuggestion) => {
    clearTimeout(blurCommit.current);
    commit(suggestion.email);
    input.current?.focus();
  };

  const listId = `${id}-suggestions`;
  return (
    <div className={cn("grid gap-1.5", disabled && "pointer-events-none opacity-50")}>
      <label htmlFor={id} className="text-xs font-medium text-muted-foreground">
        {label}
      </label>
      <div className="relative">
        <div
          className="flex min-h-10 w-full flex-wrap items-center gap-1.5 rounded-lg border border-input px-2 py-1.5 text-sm focus-within:ring-2 focus-within:ring-ring"
          onClick={() => input.current?.focus()}
        >
          {value.map((address, index) => (
            <span
              key={`${address}-${index}`}
              data-testid="recipient-chip"
              className="inline-flex max-w-full items-center gap-1 rounded-full bg-secondary px-2 py-0.5 text-xs"
            >
              <span className="truncate">{address}</span>
              <button
                type="button"
                aria-label={`Remove ${address}`}
                disabled={disabled}
                className="rounded-full p-0.5 text-muted-foreground hover:text-foreground"
                onClick={(e) => {
                  e.stopPropagation();
                  change(value.filter((_, i) => i !== index));
                }}
              >
                <X className="size-3" aria-hidden />
              </button>
            </span>
          ))}
          <input
            ref={input}
            id={id}
            role="combobox"
            aria-expanded={showing}
            aria-controls={listId}
            aria-autocomplete="list"
            autoComplete="off"
            autoFocus={autoFocus}
            disabled={disabled}
            value={typed}
            placeholder={value.length === 0 ? placeholder : undefined}
            onChange={(e) => {
              setTypedText(e.target.value);
              setOpen(true);
            }}
            onKeyDown={onKeyDown}
            onFocus={onFocus}
            onBlur={onBlur}
            className="min-w-32 flex-1 bg-transparent py-0.5 outline-none placeholder:text-muted-foreground"
          />
        </div>
        {showing && (
          <ul
            id={listId}
            role="listbox"
            aria-label={`${label} suggestions`}
            className="absolute top-full right-0 left-0 z-10 mt-1 max-h-56 overflow-y-auto rounded-lg border border-border bg-pendro-surface py-1 shadow-lg"
          >
            {suggestions.map((s, index) => (
              <li
                key={s.email}
                role="option"
                aria-selected={index === highlight}
                className={cn("flex cursor-pointer items-center gap-3 px-3 py-1.5", index === highlight && "bg-secondary")}
                onMouseEnter={() => setHighlight(index)}
                // Pressed before the input would lose focus: the press adds only this address.
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(s);
                }}
              >
                <span className="min-w-0 flex-1">
                  {s.displayName && <span className="block truncate text-sm">{s.displayName}</span>}
                  <span className="block truncate text-xs text-muted-foreground">{s.email}</span>
                </span>
                <span className="shrink-0 text-[10px] text-muted-foreground">{s.source}</span>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
});
