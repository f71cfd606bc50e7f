import { useRef, useState } from "react";
import { Download, LoaderCircle, X } from "lucide-react";
import { cn } from "../lib/cn";
import { useUpdateProgressStore, useUpdateStore } from "./store";
import { installUpdate } from "./updates";

/** Offers the version the last check found, above the top bar. */
export function UpdateBanner() {
  const version = useUpdateStore((s) => s.version);
  const dismissed = useUpdateStore((s) => s.dismissed);
  const dismiss = useUpdateStore((s) => s.dismiss);
  const installing = useUpdateProgressStore((s) => s.active);
  const [busy, setBusy] = useState(false);
  // A second click before React re-renders must not start a second installation.
  const running = useRef(false);

  if (version === null || dismissed || installing) return null;

  const update = () => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    void installUpdate().finally(() => {
      running.current = false;
      setBusy(false);
    });
  };

  return (
    <div data-testid="update-banner" className="flex w-full items-center gap-3 border-b border-pendro-moss/30 bg-pendro-moss/15 px-4 py-2">
      <Download className="size-4 shrink-0 text-pendro-spring" aria-hidden />
      <p className="min-w-0 flex-1 truncate text-sm text-pendro-cream">
        Pendro <span className="font-medium">v{version}</span> is available.
      </p>
      <button
        type="button"
        disabled={busy}
        onClick={update}
        className={cn(
          "inline-flex shrink-0 items-center gap-1.5 rounded-md bg-pendro-spring px-3 py-1 text-xs font-medium text-pendro-ink hover:bg-pendro-spring-soft",
          busy && "opacity-70",
        )}
      >
        {busy ? (
          <>
            <LoaderCircle className="size-3.5 animate-spin" aria-hidden />
            Updating…
          </>
        ) : (
          "Update now"
        )}
      </button>
      <button
        type="button"
        title="Dismiss — update later from Settings"
        aria-label="Dismiss — update later from Settings"
        onClick={dismiss}
        className="shrink-0 rounded-md p-1 text-pendro-sage hover:text-pendro-cream"
      >
        <X className="size-4" />
      </button>
    </div>
  );
}
