import { forwardRef, useLayoutEffect, useRef, useState, type ComponentPropsWithoutRef, type RefObject, type ComponentRef, type HTMLAttributes } from "react";
import * as DialogPrimitive from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { cn } from "../lib/cn";

export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

const panelSides = {
  center:
    "left-1/2 top-1/2 w-full max-w-lg -translate-x-1/2 -translate-y-1/2 rounded-xl p-6 data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=open]:fade-in-0 data-[state=closed]:fade-out-0 data-[state=open]:zoom-in-95 data-[state=closed]:zoom-out-95",
  right:
    "inset-y-0 right-0 h-full w-full max-w-md content-start rounded-l-2xl p-6 data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=open]:slide-in-from-right data-[state=closed]:slide-out-to-right",
} as const;

export interface DialogContentProps extends ComponentPropsWithoutRef<typeof DialogPrimitive.Content> {
  side?: keyof typeof panelSides;
}

export const DialogContent = forwardRef<ComponentRef<typeof DialogPrimitive.Content>, DialogContentProps>(
  ({ className, children, side = "center", onCloseAutoFocus, ...props }, ref) => {
    // Most dialogs open from app state (a shortcut, a store), not from a trigger, so Radix has nothing to give focus
    // back to; the element focused at the moment of opening is the opener.
    const opener = useRef<Opener | null>(null);
    return (
      <DialogPrimitive.Portal>
        <DialogPrimitive.Overlay className="fixed inset-0 z-50 bg-black/60 backdrop-blur-sm data-[state=open]:animate-in data-[state=closed]:animate-out data-[state=open]:fade-in-0 data-[state=closed]:fade-out-0" />
        <DialogPrimitive.Content
          ref={ref}
          data-side={side}
          className={cn("fixed z-50 grid gap-4 border border-border bg-pendro-surface shadow-xl", panelSides[side], className)}
          onCloseAutoFocus={(event) => {
            onCloseAutoFocus?.(event);
            if (event.defaultPrevented) return;
            // An item of a popover (a row's menu) that opened the dialog closed with its popover: its trigger takes focus.
            const target = opener.current?.element.isConnected ? opener.current.element : opener.current?.trigger;
            opener.current = null;
            // The hand-back runs on a timer after the close: focus that something else took meanwhile (a dialog
            // opened since, and the text typed into it) stays where it is.
            const current = document.activeElement;
            if (current && current !== document.body && current.isConnected) {
              event.preventDefault();
              return;
            }
            if (!target?.isConnected) return;
            event.preventDefault();
            target.focus({ preventScroll: true });
          }}
          {...props}
        >
          <RememberOpener into={opener} />
          {children}
          <DialogPrimitive.Close className="absolute right-4 top-4 rounded-md p-1 text-muted-foreground opacity-70 transition-opacity hover:bg-pendro-surface-2 hover:opacity-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
            <X className="size-4" />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    );
  },
);
DialogContent.displayName = "DialogContent";

interface Opener {
  element: HTMLElement;
  /** The trigger of the popover that holds the element, if one does. */
  trigger: HTMLElement | null;
}

/** The trigger that controls the open popover holding `element` (Radix gives the trigger the content's id). */
function popoverTriggerOf(element: HTMLElement): HTMLElement | null {
  const content = element.closest<HTMLElement>("[data-radix-popper-content-wrapper] > [id]");
  if (!content) return null;
  return [...document.querySelectorAll<HTMLElement>("[aria-controls]")].find((e) => e.getAttribute("aria-controls") === content.id) ?? null;
}

/**
 * The element that last took focus, with its popover's trigger: an item of a popover (a row's menu) that opens a
 * dialog is gone with its popover by the time the dialog's content renders (a pass after the caller's).
 */
let lastFocus: Opener | null = null;
if (typeof document !== "undefined")
  document.addEventListener(
    "focusin",
    (event) => {
      if (event.target instanceof HTMLElement) lastFocus = { element: event.target, trigger: popoverTriggerOf(event.target) };
    },
    true,
  );

/** The opener as a dialog opens: what has focus, else the element that had it and went just before. */
function openerNow(): Opener | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return { element: active, trigger: lastFocus?.element === active ? lastFocus.trigger : null };
  return lastFocus && !lastFocus.element.isConnected ? lastFocus : null;
}

/** Mounted with each opening; reads the focus while rendering, before a field of the dialog takes it (autoFocus). */
function RememberOpener({ into }: { into: RefObject<Opener | null> }) {
  const [opener] = useState(openerNow);
  useLayoutEffect(() => {
    into.current = opener;
  }, [opener, into]);
  return null;
}

export function DialogHeader({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return <div className={cn("flex flex-col gap-1.5", className)} {...props} />;
}
DialogHeader.displayName = "DialogHeader";

export const DialogTitle = forwardRef<ComponentRef<typeof DialogPrimitive.Title>, ComponentPropsWithoutRef<typeof DialogPrimitive.Title>>(
  ({ className, ...props }, ref) => <DialogPrimitive.Title ref={ref} className={cn("text-base font-semibold leading-none", className)} {...props} />,
);
DialogTitle.displayName = "DialogTitle";

export const DialogDescription = forwardRef<ComponentRef<typeof DialogPrimitive.Description>, ComponentPropsWithoutRef<typeof DialogPrimitive.Description>>(
  ({ className, ...props }, ref) => <DialogPrimitive.Description ref={ref} className={cn("text-sm text-muted-foreground", className)} {...props} />,
);
DialogDescription.displayName = "DialogDescription";
