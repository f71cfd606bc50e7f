import { useEffect, useRef, type RefObject } from "react";
import { useLocation } from "react-router";

const APP_NAME = "Pendro";

/** A window title for a page that names its item: "Weekly sync — Pendro". */
export const itemDocumentTitle = (name: string) => `${name} — ${APP_NAME}`;

/** The window's title, while `title` isn't null (null leaves it to whoever names the page). */
export function useDocumentTitle(title: string | null): void {
  useEffect(() => {
    if (title !== null) document.title = title;
  }, [title]);
}

/**
 * The window's title names the page (null leaves it to whoever names it); when `place` changes, focus goes to
 * the page's heading so a reader announces where the move led. The first place shown leaves focus alone, unless
 * the page was `arrived` at by a move within the app. A null place is a page whose heading isn't shown yet.
 */
export function usePageArrival(place: string | null, documentTitle: string | null, heading: RefObject<HTMLElement | null>, arrived = false): void {
  useDocumentTitle(documentTitle);

  const shown = useRef<string | null>(arrived ? "" : null);
  useEffect(() => {
    if (place === null || place === shown.current) return;
    const first = shown.current === null;
    shown.current = place;
    // A move that lands behind an open modal dialog (the guided tour, say) leaves its focus there.
    if (!first && !document.activeElement?.closest("[aria-modal=true]")) heading.current?.focus({ preventScroll: true });
  }, [place, heading]);
}

/**
 * A page of one item outside the frame (a meeting's): titled by the item, and its heading focused once `shown`
 * when a move within the app led here (the router's first entry is keyed "default": a fresh load, not a move).
 */
export function useItemPageArrival(name: string | null, heading: RefObject<HTMLElement | null>, shown: boolean): void {
  const { key } = useLocation();
  usePageArrival(shown ? key : null, name === null ? null : itemDocumentTitle(name), heading, key !== "default");
}
