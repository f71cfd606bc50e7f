import { useEffect, useRef, type RefObject } from "react";

export const CONTENT_ID = "content";

/** The window's title names the page; after a move to another page, focus goes to its heading so it is announced. */
export function usePageArrival(pathname: string, documentTitle: string, heading: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    document.title = documentTitle;
  }, [documentTitle]);

  const shown = useRef<string | null>(null);
  useEffect(() => {
    const first = shown.current === null;
    shown.current = pathname;
    // A move that lands behind an open modal dialog (the guided tour, say) leaves its focus there.
    if (!first && !document.activeElement?.closest("[aria-modal=true]")) heading.current?.focus({ preventScroll: true });
  }, [pathname, heading]);
}

/** The first Tab stop of the frame: past the sidebar and the top bar, into the page itself. */
export function SkipToContent() {
  return (
    <a
      href={`#${CONTENT_ID}`}
      onClick={(event) => {
        event.preventDefault();
        document.getElementById(CONTENT_ID)?.focus();
      }}
      className="sr-only rounded-md bg-primary px-3 py-2 text-sm font-medium text-primary-foreground focus:not-sr-only focus:fixed focus:left-3 focus:top-3 focus:z-[100]"
    >
      Skip to content
    </a>
  );
}
