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

/** How long the hand-over waits for a windowed list to draw its new rows. */
const HAND_OVER_FRAMES = 30;

const CONTROL = "a[href], button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** The first control of the rows drawn after `index` under `scope` (rows carry `data-index`; a group's heading has none). */
function firstControlAfter(scope: Element, index: number): HTMLElement | null {
  const rows = [...scope.querySelectorAll<HTMLElement>("[data-index]")].filter((row) => Number(row.dataset.index) > index);
  rows.sort((a, b) => Number(a.dataset.index) - Number(b.dataset.index));
  for (const row of rows) {
    const control = row.querySelector<HTMLElement>(CONTROL);
    if (control) return control;
  }
  return null;
}

export function ShowMore({
  more,
  reading,
  disabled = reading,
  shown,
  entries,
  noun,
  onMore,
}: {
  /** Rows are left to read: the button shows. */
  more: boolean;
  reading: boolean;
  disabled?: boolean;
  /** How many rows the list holds, to tell how many a press brought. */
  shown: number;
  /** How many entries the list draws from (its rows and any group headings), to find the first new one. */
  entries: number;
  /** What a row is, one and many: ["meeting", "meetings"]. */
  noun: readonly [string, string];
  onMore: () => void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [said, setSaid] = useState("");
  // The press being answered: the rows and entries held then.
  const asked = useRef<{ shown: number; entries: number } | null>(null);

  useEffect(() => {
    const press = asked.current;
    if (!press || reading) return;
    asked.current = null;
    const came = shown - press.shown;
    if (came > 0) setSaid(moreRowsText(came, noun));
    // The button went with the list's end while it had focus: the first new row takes it, once a windowed
    // list has drawn it (a frame or a few later).
    const scope = box.current?.parentElement;
    if (more || !scope) return;
    let frames = 0;
    let frame = 0;
    const handOver = () => {
      if (document.activeElement !== document.body && document.activeElement !== null) return;
      const control = firstControlAfter(scope, press.entries - 1);
      if (control) control.focus();
      else if (++frames < HAND_OVER_FRAMES) frame = requestAnimationFrame(handOver);
    };
    handOver();
    return () => cancelAnimationFrame(frame);
  }, [reading, shown, more, noun]);

  const press = () => {
    if (disabled) return;
    asked.current = { shown, entries };
    // A windowed list draws what is in view: the list's end (where the new rows come) is brought into it.
    box.current?.scrollIntoView?.({ block: "nearest" });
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
