import { useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { CircleCheck, CircleX, Info, TriangleAlert, X, type LucideIcon } from "lucide-react";
import { cn } from "../lib/cn";
import { useToastStore, type Toast, type ToastVariant } from "./store";
import { toastPlacementOverDialog } from "./placement";

export const TOAST_STYLES: Record<ToastVariant, { icon: LucideIcon; border: string; iconColor: string }> = {
  info: { icon: Info, border: "border-border", iconColor: "text-muted-foreground" },
  success: { icon: CircleCheck, border: "border-pendro-moss/40", iconColor: "text-pendro-spring" },
  warning: { icon: TriangleAlert, border: "border-amber-500/40", iconColor: "text-amber-500" },
  error: { icon: CircleX, border: "border-destructive/40", iconColor: "text-destructive" },
};

function ToastCard({ toast }: { toast: Toast }) {
  const dismiss = useToastStore((s) => s.dismiss);
  const style = TOAST_STYLES[toast.variant];
  const Icon = style.icon;
  return (
    <div
      role="status"
      data-toast-id={toast.id}
      data-variant={toast.variant}
      className={cn(
        "pointer-events-auto flex items-start gap-3 rounded-xl border bg-pendro-surface p-3.5 shadow-lg",
        "animate-in fade-in-0 slide-in-from-right-[5%] duration-150",
        style.border,
      )}
    >
      <Icon className={cn("mt-0.5 size-4 shrink-0", style.iconColor)} aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <div className="text-sm font-medium">{toast.title}</div>
        {toast.description !== undefined && <div className="text-xs text-muted-foreground">{toast.description}</div>}
        {toast.action && (
          <button
            type="button"
            className="mt-1 self-start text-xs text-pendro-spring hover:underline"
            onClick={() => {
              toast.action?.onClick();
              dismiss(toast.id);
            }}
          >
            {toast.action.label}
          </button>
        )}
      </div>
      <button type="button" aria-label="dismiss" className="rounded-md p-0.5 text-muted-foreground hover:text-foreground" onClick={() => dismiss(toast.id)}>
        <X className="size-3.5" />
      </button>
    </div>
  );
}

type Spot = { top: number; left: number } | null;

/** While a dialog is open and toasts show, where the stack keeps clear of the dialog's header and footer. */
function useSpotOverDialog(stack: React.RefObject<HTMLDivElement | null>, showing: boolean): Spot {
  const [spot, setSpot] = useState<Spot>(null);
  useLayoutEffect(() => {
    if (!showing) {
      setSpot(null);
      return;
    }
    const place = () => {
      const dialog = document.querySelector<HTMLElement>('[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"]');
      const header = dialog?.firstElementChild;
      const own = stack.current;
      if (!dialog || !header || !own) return setSpot(null);
      const box = (el: Element) => el.getBoundingClientRect();
      const next = toastPlacementOverDialog(box(dialog), box(header), { width: own.offsetWidth, height: own.offsetHeight });
      setSpot((was) => (was && was.top === next.top && was.left === next.left ? was : next));
    };
    place();
    // A dialog opening or closing, or the window's size, moves the spot.
    const watch = new MutationObserver(place);
    watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-state"] });
    window.addEventListener("resize", place);
    return () => {
      watch.disconnect();
      window.removeEventListener("resize", place);
    };
  }, [stack, showing]);
  return spot;
}

/** The current window's toasts, oldest on top, newest nearest the corner. */
/** `clearance`: the height of the window's bottom band that holds the corner's floating controls; the stack sits above it. */
export function Toaster({ clearance = "1rem" }: { clearance?: string }) {
  const toasts = useToastStore((s) => s.toasts);
  const stack = useRef<HTMLDivElement>(null);
  const spot = useSpotOverDialog(stack, toasts.length > 0);
  return (
    <div
      ref={stack}
      className="pointer-events-none fixed right-6 bottom-[calc(var(--toast-clearance)+0.5rem)] z-[100] flex w-[calc(100vw-3rem)] max-w-sm flex-col gap-2"
      style={
        {
          "--toast-clearance": clearance,
          ...(spot ? { top: spot.top, left: spot.left, right: "auto", bottom: "auto", translate: "none" } : {}),
        } as CSSProperties
      }
      data-over-dialog={spot ? "" : undefined}
      aria-live="polite"
      data-toaster
    >
      {toasts.map((t) => (
        <ToastCard key={t.id} toast={t} />
      ))}
    </div>
  );
}
