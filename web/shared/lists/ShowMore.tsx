// The end of a paged list: the next read is the user's to ask for. The button keeps focus while it reads
// (busy, never disabled, which would drop focus to the page), a reader hears how many rows came, and when
// the list has ended and the button goes, focus goes to the first row it brought.
import { useEffect, useRef, useState } from "react";
import { Loader2 } from "lucide-react";
import { Button } from "../../core/ui";

/** What a press brought, as a reader hears it: "25 more meetings". */
export function moreRowsText(count: number, [one, many]: readonly [string, string]): string {
  return `${count} more ${count === 1 ? one : many}`;
}

/** The first focusable control of the row drawn at `index` under `scope` (rows carry `data-index`), else the row. */
function firstControlOfRow(scope: Element, index: number): HTMLElement | null {
  const row = scope.querySelector<HTMLElement>(`[data-index="${index}"]`);
  return row?.querySelector<HTMLElement>("a[href], button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex='-1'])") ?? null;
}

/** The largest row index drawn under `scope`: the list's end, when its button is in reach. */
function lastDrawnIndex(scope: Element): number {
  let last = -1;
  for (const row of scope.querySelectorAll<HTMLElement>("[data-index]")) last = Math.max(last, Number(row.dataset.index));
  return last;
}

export function ShowMore({
  more,
  reading,
  disabled = reading,
  shown,
  noun,
  onMore,
}: {
  /** Rows are left to read: the button shows. */
  more: boolean;
  reading: boolean;
  disabled?: boolean;
  /** How many rows the list holds, to tell how many a press brought. */
  shown: number;
  /** What a row is, one and many: ["meeting", "meetings"]. */
  noun: readonly [string, string];
  onMore: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [said, setSaid] = useState("");
  // The press being answered: the rows held then, and the last row drawn.
  const asked = useRef<{ shown: number; lastIndex: number } | null>(null);

  useEffect(() => {
    const press = asked.current;
    if (!press || reading) return;
    asked.current = null;
    const came = shown - press.shown;
    if (came > 0) setSaid(moreRowsText(came, noun));
    // The button went with the list's end while it had focus: the first new row takes it.
    const scope = box.current?.parentElement;
    if (!more && scope && (document.activeElement === document.body || document.activeElement === null)) firstControlOfRow(scope, press.lastIndex + 1)?.focus();
  }, [reading, shown, more, noun]);

  const press = () => {
    if (disabled) return;
    const scope = box.current?.parentElement;
    asked.current = { shown, lastIndex: scope ? lastDrawnIndex(scope) : -1 };
    setSaid("");
    onMore();
  };

  return (
    <div ref={box} className="flex justify-center">
      {more && (
        <Button variant="outline" size="sm" aria-disabled={disabled || undefined} aria-busy={reading || undefined} onClick={press}>
          {reading && <Loader2 className="size-4 animate-spin" aria-hidden />}
          Show more
        </Button>
      )}
      <p role="status" className="sr-only">
        {said}
      </p>
    </div>
  );
}
