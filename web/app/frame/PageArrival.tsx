export { usePageArrival } from "../../core/lib/page-arrival";

export const CONTENT_ID = "content";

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
